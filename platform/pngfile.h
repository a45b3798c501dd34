#pragma once

#include "outputfile.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A PNG file, streamed a row at a time and put in place whole (see OutputFile for where it goes
// and how it replaces what was there).
//
// The constructor opens the output, so that a name that cannot be written is found before any
// drawing starts. write() encodes the picture row by row (RGB or RGBA, 8 or 16 bits a sample,
// never a second full-size copy in memory) and commits the file. Until then the target is untouched.
//
// libpng writes everything but the rows. The rows are filtered as libpng filters them, each
// through the filter libpng would choose, and compressed in parts of about 256 KiB, each part on a
// thread of its own and in a deflate stream that goes on from the 32 KiB before it; the parts'
// streams join into the one zlib stream of the file. The parts depend on the picture only.
class PngFile
{
public:
    struct Text
    {
        std::string key;
        // UTF-8.
        std::string text;
        // Stored zlib-compressed (an iTXt chunk): for long texts such as a picture's recipe.
        bool compressed = false;
    };

    // Bytes a pixel: red, green, blue, and with Rgba an alpha.
    enum Format { Rgb = 3, Rgba = 4 };

    // zlib's level for the image's rows, chosen by measurement against its default 6 (with the rows
    // in one stream, as libpng writes them). In log
    // shading a dense 4096x4096 picture (the Sierpinski carpet in map colours) takes 0.79 times
    // the whole program's time and its file is 3.2% larger; a 1920x1080 dragon 1.6% larger, the
    // fern, a spiral and a 16-bit carpet 0.2 to 0.6%. The window's green dots at 4000x4000 take
    // 0.59 times the time, the file 13% larger (2.3 MB). Levels 1 to 3 were no faster, their
    // files up to 1.7 times as large; 5 a tenth slower than 4 for 2 to 4% less; 9 took 3.6 times
    // as long.
    static constexpr int CompressionLevel = 4;

    // Fills `pixels` (format · width samples, of depth / 8 bytes each, 16-bit samples most
    // significant byte first) with row `row` of the picture.
    using RowSource = std::function<void(int row, std::uint8_t *pixels)>;

    // Throws OutputFile::Error. `depth` is the bits a sample, 8 or 16.
    explicit PngFile(const std::string &path, Format format = Rgb, int depth = 8);

    // The colour a viewer may show behind the picture (a bKGD chunk), in samples of the depth.
    void setBackground(std::uint16_t red, std::uint16_t green, std::uint16_t blue);

    // The threads the rows are compressed on, 1 by default: the file is the same for any number.
    void setThreads(int threads) { m_threads = std::max(threads, 1); }

    // The name for messages.
    const std::string &name() const { return m_output->name(); }

    // Throws OutputFile::Error (Failed) when writing fails, naming the cause ("No space left on
    // device", "File too large"). `progress`, when set, is called after each row with the number
    // of rows written.
    void write(int width, int height, const std::vector<Text> &texts, const RowSource &rows,
               const std::function<void(int)> &progress = {});

    // Encodes rows as write() does on `threads` threads, and throws the bytes away: what writing
    // them costs, measured.
    static void encodeToNowhere(int width, int height, Format format, int depth, const RowSource &rows,
                                int threads = 1);

private:
    // An encoder with no file of its own.
    PngFile(Format format, int depth);
    // Encodes the picture into `descriptor`; returns what failed, else nothing.
    std::string encode(int descriptor, int width, int height, const std::vector<Text> &texts, const RowSource &rows,
                       const std::function<void(int)> &progress) const;

    std::optional<OutputFile> m_output;
    Format m_format;
    int m_depth;
    bool m_hasBackground = false;
    std::uint16_t m_background[3] = {};
    int m_threads = 1;
};
