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
    // Writes what the encoder holds back and the file's index. Throws as VideoFile's, and leaves
    // putting the file in place to the program.
    virtual void finish() = 0;
};

// The module's entries, by these names. The first opens the encoder of a video of the format that
// `name`'s extension names, which writes to `descriptor`, an output file that the program opened
// and puts in place; it throws OutputFile::Error, naming the file by `name`. The module writes
// nothing but through the descriptor, and uses none of the program's state, the output files'
// among them (it has copies of its own). The second is the version of the program the module was
// built with: only a module of the program's own version is loaded.
extern "C" {
using OpenVideoWriter = VideoWriter *(int descriptor, const std::string *name, const VideoFile::Settings *settings);
}
inline constexpr const char *OpenVideoWriterName = "zarnik1_open_video_writer";
inline constexpr const char *VideoModuleVersionName = "zarnik1_video_module_version";
