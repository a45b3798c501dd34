#pragma once

// A video file written a frame at a time through FFmpeg's libraries, whole or not at all: its
// bytes go into an OutputFile, which puts them in place only once the last frame and the file's
// index are written.
//
// By the file's extension:
//   .mp4   H.264 in MP4, 4:2:0 (yuv420p) in BT.709's limited range, tagged so
//   .webm  VP9 in WebM, the same, with an alpha plane for transparent frames (yuva420p)
//   .mkv   FFV1 in Matroska: lossless, the frames' RGB(A) samples of 8 or 16 bits exactly
//   .apng  an animated PNG that repeats for ever: lossless, as the PNG frames
//   .gif   a GIF that repeats for ever, each frame in a palette of its own 256 colours (FFmpeg's
//          palettegen and paletteuse, dithered), its alpha cut at half
// H.264 and VP9 take frames of an even width and height only (4:2:0 halves the colour planes) and
// of 8 bits, as GIF does, and H.264 no alpha. The encoders run on a fixed number of threads, so that the bytes
// do not depend on the machine's.
//
// The encoding is done by a module the program loads once it opens its first video
// (videowriter.h), installed in the library folder's zarnik1/ beside the program's.

#include "outputfile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class VideoWriter;

class VideoFile
{
public:
    enum class Format { Mp4, WebM, Matroska, AnimatedPng, Gif };

    struct Settings
    {
        int width = 0;
        int height = 0;
        double framesPerSecond = 30;
        // The encoder's constant rate factor for H.264 and VP9 (lower is better and larger); unset:
        // DefaultQuality's. Lossless formats take none.
        std::optional<int> quality;
        // Whether the frames carry alpha, and their bits a sample.
        bool alpha = false;
        int depth = 8;
    };

    // The quality of H.264 and VP9 by default: about what the eye cannot tell from the frames.
    static int defaultQuality(Format format) { return format == Format::Mp4 ? 18 : 24; }
    // VP9's rate factors go to 63, H.264's to 51.
    static constexpr int MaxQuality = 63;
    static constexpr int MaxH264Quality = 51;

    // The format a file name's extension names, in any case; nullopt for any other.
    static std::optional<Format> formatOf(const std::string &path);
    // The format's name in messages: "H.264", "VP9", "FFV1", "APNG", "GIF".
    static const char *codecName(Format format);
    // What the format cannot take of the settings, in words that follow the file's name and ": "
    // ("H.264 takes no alpha; ..."); empty where it takes them.
    static std::string refusal(Format format, const Settings &settings);

    // Opens the file and its encoder. Throws OutputFile::Error: BadName for a file that cannot be
    // written or settings the format or its encoder refuse, Failed for a system failure or a video
    // module that cannot be loaded.
    VideoFile(const std::string &path, const Settings &settings);
    // Discards what was written, unless finished.
    ~VideoFile();
    VideoFile(VideoFile &&) noexcept;
    VideoFile &operator=(VideoFile &&) = delete;

    // Fills `samples` with row `row` of the frame, as PngFile's rows: RGB or RGBA, 8-bit samples
    // or 16-bit ones most significant byte first.
    using RowSource = std::function<void(int row, std::uint8_t *samples)>;
    // Encodes the next frame. Throws OutputFile::Error (Failed) when writing fails.
    void addFrame(const RowSource &rows);
    // Writes what the encoder holds back and the file's index, and puts the file in place. Throws
    // OutputFile::Error (Failed); nothing is left behind then.
    void finish();

    // The name for messages.
    const std::string &name() const;

private:
    // The file, which the program opens and puts in place, and the module's encoder, which writes
    // into it.
    std::unique_ptr<OutputFile> m_output;
    std::unique_ptr<VideoWriter> m_writer;
};
