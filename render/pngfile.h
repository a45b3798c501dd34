#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A PNG file that appears whole or not at all.
//
// The constructor creates a temporary file beside the target, so that a missing or unwritable
// directory is found before any drawing starts. write() streams the picture into it row by row
// (8-bit RGB or RGBA, never a second full-size copy in memory) and renames it over the target. Until
// then the target is untouched, and the temporary file is removed on every way out: an
// exception, the destructor, or SIGINT, SIGTERM or SIGHUP.
class PngFile
{
public:
    struct Text
    {
        std::string key;
        // UTF-8.
        std::string text;
    };

    // Bytes a pixel: red, green, blue, and with Rgba an alpha.
    enum Format { Rgb = 3, Rgba = 4 };

    // Fills `pixels` (format · width bytes) with row `row` of the picture.
    using RowSource = std::function<void(int row, std::uint8_t *pixels)>;

    // Throws RenderError (bad input) when the temporary file cannot be created.
    explicit PngFile(std::string path, Format format = Rgb);
    ~PngFile();
    PngFile(const PngFile &) = delete;
    PngFile &operator=(const PngFile &) = delete;

    // Throws RenderError (run time) when writing or renaming fails. `progress`, when set, is called
    // after each row with the number of rows written.
    void write(int width, int height, const std::vector<Text> &texts, const RowSource &rows,
               const std::function<void(int)> &progress = {});

private:
    void discard();

    std::string m_path;
    Format m_format;
    std::string m_temporary;
    int m_descriptor = -1;
};
