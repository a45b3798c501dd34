/*
 * Picks a video format from a path's extension, checks the settings against it, and joins an
 * output file to an encoder obtained from a shared module at run time. Construction does all the
 * checking and opening; after that frames go straight to the encoder, and finishing flushes it
 * before the output is committed. Callers add frames first and finish last. The module's entry
 * point and the text of a failed load are static, so all videos of the process share one loading
 * attempt, guarded by a mutex.
 */
#include "videofile.h"

#include "videowriter.h"

#include <algorithm>
#include <cctype>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// Looks for the dot only after the last slash, so "out.d/clip" has no extension and
// "out.d/Clip.MP4" gives "mp4". Without a slash, npos + 1 wraps to 0 and the whole path is the
// name.
std::string lowerExtension(const std::string &path)
{
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char of a non-ASCII name can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

bool fourTwoZero(VideoFile::Format format)
{
    return format == VideoFile::Format::Mp4 || format == VideoFile::Format::WebM;
}

// The folder the running program lies in, with its last slash; empty where it cannot be told.
std::string programFolder()
{
    std::vector<char> path(4096);
    // readlink adds no terminating zero and cuts a long target silently, so a length that fills
    // the buffer counts as failure, and the string is built from the length.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || std::size_t(length) >= path.size())
        return {};
    const std::string program(path.data(), std::size_t(length));
    return program.substr(0, program.find_last_of('/') + 1);
}

// Where the video module may lie: beside the program, as it is installed and as it is built
// (ZARNIK_VIDEO_MODULE_BESIDE, from the program's folder), else where the installation that the
// program was built for puts it.
std::vector<std::string> modulePlaces()
{
    std::vector<std::string> places;
    if (const std::string folder = programFolder(); !folder.empty())
        places.push_back(std::filesystem::path(folder + ZARNIK_VIDEO_MODULE_BESIDE).lexically_normal().string());
    places.emplace_back(ZARNIK_VIDEO_MODULE_INSTALLED);
    return places;
}

// The video module's entry, the module loaded once and kept for as long as the program runs: the
// first one of modulePlaces() that loads and is of the program's version. Throws
// OutputFile::Error (Failed) where none is.
OpenVideoWriter *videoModule()
{
    static std::mutex mutex;
    static OpenVideoWriter *open = nullptr;
    static std::string failure;
    const std::lock_guard lock(mutex);
    // A failure is remembered as well as a success: once every place has failed, later calls throw
    // the same text without trying again.
    if (!open && failure.empty()) {
        std::string why;
        for (const std::string &place : modulePlaces()) {
            // RTLD_NOW makes unresolved symbols fail here, where the next place can still be
            // tried, rather than at a call in the middle of a video.
            void *const module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
            std::string fault;
            if (!module) {
                fault = ::dlerror();
            } else {
                const auto *version = static_cast<const char *>(::dlsym(module, VideoModuleVersionName));
                open = reinterpret_cast<OpenVideoWriter *>(::dlsym(module, OpenVideoWriterName));
                if (!version || !open)
                    fault = place + ": not zarnik1's video module";
                else if (std::string(version) != ZARNIK_VERSION)
                    fault = place + ": of version " + std::string(version) + ", the program " + ZARNIK_VERSION;
                // The fault text must be complete before dlclose, since the version string lies in
                // the module's own memory. The entry is cleared too, or the loop would stop at a
                // rejected module and return a pointer into it.
                if (!fault.empty()) {
                    open = nullptr;
                    ::dlclose(module);
                }
            }
            if (open)
                break;
            why += (why.empty() ? "" : "; ") + fault;
        }
        if (!open)
            failure = "cannot load the module that writes videos through FFmpeg: " + why;
    }
    if (!open)
        throw OutputFile::Error(OutputFile::Error::Failed, failure);
    return open;
}

} // namespace

std::optional<VideoFile::Format> VideoFile::formatOf(const std::string &path)
{
    const std::string extension = lowerExtension(path);
    if (extension == "mp4")
        return Format::Mp4;
    if (extension == "webm")
        return Format::WebM;
    if (extension == "mkv")
        return Format::Matroska;
    if (extension == "apng")
        return Format::AnimatedPng;
    if (extension == "gif")
        return Format::Gif;
    return std::nullopt;
}

const char *VideoFile::codecName(Format format)
{
    switch (format) {
    case Format::Mp4:
        return "H.264";
    case Format::WebM:
        return "VP9";
    case Format::Matroska:
        return "FFV1";
    case Format::AnimatedPng:
        return "APNG";
    case Format::Gif:
        return "GIF";
    }
    return "";
}

// The first rule that fails gives the answer, so settings with several faults report one at a
// time.
std::string VideoFile::refusal(Format format, const Settings &settings)
{
    const std::string codec = codecName(format);
    if (format == Format::Mp4 && settings.alpha)
        return "H.264 takes no alpha; a transparent animation goes into .webm, .mkv or .apng";
    if ((fourTwoZero(format) || format == Format::Gif) && settings.depth != 8)
        return codec + " takes 8 bits a sample; 16 go into .mkv, .apng or PNG frames";
    if (fourTwoZero(format) && (settings.width % 2 != 0 || settings.height % 2 != 0)) {
        // Rounds an odd side up to the next even number and leaves an even one alone: 641x480
        // suggests 642x480.
        const int width = settings.width + settings.width % 2;
        const int height = settings.height + settings.height % 2;
        return codec + " in 4:2:0 takes an even width and height, and " + std::to_string(settings.width) + "x"
               + std::to_string(settings.height) + " is not: give --size " + std::to_string(width) + "x"
               + std::to_string(height) + ", or write .mkv or .apng";
    }
    if (settings.quality && !fourTwoZero(format))
        return std::string(codec) + " takes no --quality: only H.264 and VP9 do";
    // The bound is inclusive and for H.264 alone: 52 is refused for .mp4 but passes here for
    // .webm.
    if (settings.quality && format == Format::Mp4 && *settings.quality > MaxH264Quality)
        return "H.264 takes a --quality from 0 to " + std::to_string(MaxH264Quality);
    return {};
}

VideoFile::VideoFile(const std::string &path, const Settings &settings)
{
    const std::optional<Format> format = formatOf(path);
    if (!format)
        throw OutputFile::Error(OutputFile::Error::BadName, path + ": names no video format");
    if (const std::string refused = refusal(*format, settings); !refused.empty())
        throw OutputFile::Error(OutputFile::Error::BadName, path + ": " + refused);
    // The module is loaded before the output is opened, so refused settings or a missing module
    // throw without touching the output path.
    OpenVideoWriter *const open = videoModule();
    m_output = std::make_unique<OutputFile>(path);
    // The writer takes ownership of the returned encoder. The OutputFile lives on the heap, so the
    // name's address handed over here stays the same when the VideoFile is moved.
    m_writer.reset(open(m_output->descriptor(), &m_output->name(), &settings));
}

// Defaulted here because VideoWriter is only declared in the header, and unique_ptr needs the full
// type to delete it. Members go in reverse order, so the encoder is destroyed before the file it
// writes into.
VideoFile::~VideoFile() = default;
VideoFile::VideoFile(VideoFile &&) noexcept = default;

const std::string &VideoFile::name() const
{
    return m_output->name();
}

void VideoFile::addFrame(const RowSource &rows)
{
    m_writer->addFrame(rows);
}

void VideoFile::finish()
{
    m_writer->finish();
    // Reached only if the encoder finished without throwing, so an incomplete video is not
    // committed.
    m_output->commit();
}
