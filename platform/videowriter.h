#pragma once

// What the video module gives the program: the writer of one video file, through FFmpeg's
// libraries.
//
// FFmpeg's libraries and theirs are many and large: loaded with the program, they would take a
// tenth of a second at every start and a few hundred megabytes of its address space, which a
// limit on it (ulimit -v) counts against the pictures' buffers. So they are linked into a module of
// their own, which the program loads once it writes its first video (videofile.cpp); a program
// that draws pictures never loads them.

#include "videofile.h"

#include <string>

class VideoWriter
{
public:
    virtual ~VideoWriter() = default;
    // As VideoFile's.
    virtual void addFrame(const VideoFile::RowSource &rows) = 0;
    virtual void finish() = 0;
    virtual const std::string &name() const = 0;
};

// The module's one entry, by this name: opens the file and its encoder, as VideoFile's constructor
// says, and throws what it throws.
extern "C" {
using OpenVideoWriter = VideoWriter *(const std::string *path, const VideoFile::Settings *settings);
}
inline constexpr const char *OpenVideoWriterName = "zarnik1_open_video_writer";
