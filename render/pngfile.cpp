/*
 * Writes a picture into a hidden temporary file beside its target and renames it into place once
 * the bytes are flushed. The constructor makes that file and sets the signal handlers; write()
 * hands the descriptor to a FILE, sets up libpng and lets writeImage() pull the rows one by one.
 * Errors from libpng come back by longjmp, and write() turns them into exceptions after freeing
 * what it holds. The temporary file's name is kept twice, in the object for discard() and in a
 * global for the signal handler.
 */
#include "pngfile.h"

#include "options.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file to remove when a signal ends the program. Only one PngFile is open at a time.
char g_temporary[4096];
volatile std::sig_atomic_t g_haveTemporary = 0;

extern "C" void removeTemporaryAndDie(int signal)
{
    // Just a flag and a fixed buffer are read here, as a handler may not allocate or take locks.
    // Putting the default action back and raising the signal again makes the process end by that
    // signal, so its parent sees the real cause.
    if (g_haveTemporary)
        unlink(g_temporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A slash at the very start is the root itself; cutting before it would give an empty name.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What libpng needs while it writes, kept in one plain struct: between setjmp() and a longjmp()
// from libpng's error handler nothing may need destroying.
struct WriteState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0;
    int height = 0;
    int colourType = PNG_COLOR_TYPE_RGB;
    png_text *texts = nullptr;
    int textCount = 0;
    const PngFile::RowSource *rows = nullptr;
    const std::function<void(int)> *progress = nullptr;
    std::uint8_t *row = nullptr;
    char message[256] = "";
};

extern "C" [[noreturn]] void onPngError(png_structp png, png_const_charp message)
{
    // The error pointer is the WriteState given to png_create_write_struct(). The message is
    // copied, cut to 255 characters, before the jump back to the setjmp() in writeImage().
    auto *state = static_cast<WriteState *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void onPngWarning(png_structp, png_const_charp) {}

bool writeImage(WriteState &state)
{
    // Returns 0 when first passed; an error in any libpng call below lands here again with 1, and
    // the reason is then in state.message.
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_IHDR(state.png, state.info, png_uint_32(state.width), png_uint_32(state.height), 8, state.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_text(state.png, state.info, state.texts, state.textCount);
    png_write_info(state.png, state.info);
    for (int y = 0; y < state.height; ++y) {
        (*state.rows)(y, state.row);
        // Without interlacing one pass is enough, so each row is asked for once, from the top
        // down, and the one buffer serves them all.
        png_write_row(state.png, state.row);
        if (*state.progress)
            (*state.progress)(y + 1);
    }
    png_write_end(state.png, state.info);
    return true;
}

bool isAscii(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

} // namespace

PngFile::PngFile(std::string path, Format format)
    : m_path(std::move(path))
    , m_format(format)
{
    struct stat target;
    if (stat(m_path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        throw RenderError(RenderError::BadInput, m_path + ": is a directory");
    // In the target's own directory, so that the later rename() stays within one file system. The
    // target out/a.png gives out/.a.png.XXXXXX.
    std::string name = directoryOf(m_path) + "/." + baseNameOf(m_path) + ".XXXXXX";
    // The handler's buffer must also hold the terminating null, so 4095 bytes is the longest name
    // that passes.
    if (name.size() >= sizeof g_temporary)
        throw RenderError(RenderError::BadInput, m_path + ": the path is too long");

    m_descriptor = mkstemp(name.data());
    if (m_descriptor < 0)
        throw RenderError(RenderError::BadInput,
                          "cannot write in " + directoryOf(m_path) + ": " + std::strerror(errno));
    m_temporary = name;
    // The name is complete before the flag is raised, since the handler goes by the flag.
    std::memcpy(g_temporary, m_temporary.c_str(), m_temporary.size() + 1);
    g_haveTemporary = 1;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, removeTemporaryAndDie);

    // mkstemp makes the file private; the picture gets the permissions of any new file.
    const mode_t mask = umask(0);
    // umask() can be read just by setting it, so the old value is put straight back. With a mask
    // of 022 the file gets 0644.
    umask(mask);
    fchmod(m_descriptor, 0666 & ~mask);
}

PngFile::~PngFile()
{
    discard();
}

void PngFile::discard()
{
    // Each step leaves its member empty, so a second call, such as the destructor's after a failed
    // write(), does nothing. After a successful write() both are empty already and the finished
    // picture stays.
    if (m_descriptor >= 0)
        close(m_descriptor);
    m_descriptor = -1;
    if (!m_temporary.empty())
        unlink(m_temporary.c_str());
    m_temporary.clear();
    g_haveTemporary = 0;
}

void PngFile::write(int width, int height, const std::vector<Text> &texts, const RowSource &rows,
                    const std::function<void(int)> &progress)
{
    std::FILE *file = fdopen(m_descriptor, "wb");
    if (!file) {
        const std::string reason = std::strerror(errno);
        discard();
        throw RenderError(RenderError::RunTime, m_path + ": " + reason);
    }
    m_descriptor = -1; // the FILE owns it now

    WriteState state;
    // The format's value is its bytes a pixel: a row of 1920 pixels in Rgba takes 7680 bytes.
    std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(m_format));
    std::vector<png_text> pngTexts;
    for (const Text &text : texts) {
        png_text entry{};
        // A plain PNG text chunk is Latin-1, so text beyond ASCII goes into an international
        // chunk, which holds UTF-8.
        entry.compression = isAscii(text.text) ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        entry.key = const_cast<char *>(text.key.c_str());
        entry.text = const_cast<char *>(text.text.c_str());
        entry.text_length = text.text.size();
        pngTexts.push_back(entry);
    }
    state.width = width;
    state.height = height;
    state.colourType = m_format == Rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    state.texts = pngTexts.data();
    state.textCount = int(pngTexts.size());
    state.rows = &rows;
    state.progress = &progress;
    state.row = row.data();
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    if (state.png)
        state.info = png_create_info_struct(state.png);

    bool written = false;
    try {
        if (state.info) {
            png_init_io(state.png, file);
            written = writeImage(state);
        } else {
            std::snprintf(state.message, sizeof state.message, "out of memory");
        }
    } catch (...) {
        // A row source or progress function that throws ends up here. The FILE has to be closed by
        // hand, as discard() no longer has the descriptor.
        png_destroy_write_struct(&state.png, &state.info);
        std::fclose(file);
        discard();
        throw;
    }
    png_destroy_write_struct(&state.png, &state.info);

    std::string failure;
    if (!written)
        failure = state.message;
    // The data reaches the disk before the rename, so that the target's name does not come to
    // stand for a half-stored file. The file is flushed and closed even after a failure, and the
    // first reason is the one kept.
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0)
        failure = failure.empty() ? std::strerror(errno) : failure;
    if (std::fclose(file) != 0 && failure.empty())
        failure = std::strerror(errno);
    if (failure.empty() && std::rename(m_temporary.c_str(), m_path.c_str()) != 0)
        failure = std::strerror(errno);
    if (!failure.empty()) {
        discard();
        throw RenderError(RenderError::RunTime, m_path + ": " + failure);
    }
    // The temporary name no longer exists, so neither the destructor nor the handler is to remove
    // it.
    m_temporary.clear();
    g_haveTemporary = 0;
}
