#include "pngtext.h"

#include "pngfailure.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t SignatureBytes = 8;

// What libpng needs while it reads, kept in one plain struct: between setjmp() and a longjmp()
// from libpng's error handler nothing may need destroying.
struct ReadState : PngFailure
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    int descriptor = -1;
    // The errno of a failed read, else 0.
    int readError = 0;
    bool endedEarly = false;
};

// Reads exactly `length` bytes, or fails with what stopped it.
bool readFully(ReadState &state, std::uint8_t *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t got = ::read(state.descriptor, data, length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            state.readError = errno;
            return false;
        }
        if (got == 0) {
            state.endedEarly = true;
            return false;
        }
        data += got;
        length -= std::size_t(got);
    }
    return true;
}

extern "C" void onPngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto *state = static_cast<ReadState *>(png_get_io_ptr(png));
    if (!readFully(*state, data, length))
        png_error(png, "read failed");
}

// Reads the chunks up to the image data; false when libpng stopped with an error.
bool readInfo(ReadState &state)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_read_info(state.png, state.info);
    return true;
}

// Closes the descriptor however the reading ends.
struct Descriptor
{
    int value = -1;
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
};

} // namespace

std::optional<std::string> readPngText(const std::string &path, const std::string &key, std::size_t maxTextBytes)
{
    // Not blocking, so that a FIFO with no writer is refused rather than waited on.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.value < 0)
        throw PngTextError(path + ": " + std::strerror(errno));
    struct stat status;
    if (fstat(file.value, &status) != 0)
        throw PngTextError(path + ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        throw PngTextError(path + ": is a directory");
    if (!S_ISREG(status.st_mode))
        throw PngTextError(path + ": not a regular file");

    ReadState state;
    state.descriptor = file.value;
    std::uint8_t signature[SignatureBytes];
    if (!readFully(state, signature, sizeof signature) || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        if (state.readError != 0)
            throw PngTextError(path + ": cannot be read: " + std::strerror(state.readError));
        throw PngTextError(path + ": not a PNG file");
    }

    state.png
        = png_create_read_struct(PNG_LIBPNG_VER_STRING, static_cast<PngFailure *>(&state), onPngError, onPngWarning);
    if (state.png)
        state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        throw PngTextError(path + ": out of memory");
    }
    png_set_read_fn(state.png, &state, onPngRead);
    png_set_sig_bytes(state.png, int(SignatureBytes));
    // A damaged text is an error, not a chunk quietly left out, and so is every fault libpng would
    // otherwise only warn of: what is read back must be what was written.
    png_set_crc_action(state.png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(state.png, 0);
    // The pixels are never decoded: the picture's size does not matter.
    png_set_user_limits(state.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // The largest block libpng allocates for a chunk (a text decompressed), and how many text
    // chunks it keeps: the two bound the memory a file can make it take.
    png_set_chunk_malloc_max(state.png, png_alloc_size_t(maxTextBytes) + 1);
    // libpng refuses the chunk that brings its count down to 1.
    png_set_chunk_cache_max(state.png, png_uint_32(MaxTextChunks + 2));

    const bool read = readInfo(state);
    std::optional<std::string> text;
    if (read) {
        png_textp texts = nullptr;
        int count = 0;
        png_get_text(state.png, state.info, &texts, &count);
        for (int k = 0; k < count && !text; ++k)
            if (texts[k].key == key)
                text.emplace(texts[k].text);
    }
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    if (!read) {
        if (state.readError != 0)
            throw PngTextError(path + ": cannot be read: " + std::strerror(state.readError));
        if (state.endedEarly)
            throw PngTextError(path + ": the PNG file ends early");
        // libpng stops a text at the bound as it stops one whose compressed stream is cut short.
        const std::string message = state.message;
        if (message.ends_with(": no space in chunk cache"))
            throw PngTextError(path + ": holds more than " + std::to_string(MaxTextChunks) + " texts");
        if (message == "iTXt: truncated" || message == "zTXt: truncated")
            throw PngTextError(path + ": a text in it is damaged, or longer than " + std::to_string(maxTextBytes)
                               + " bytes");
        throw PngTextError(path + ": a damaged PNG file: " + message);
    }
    if (text && text->size() > maxTextBytes)
        throw PngTextError(path + ": its " + key + " text is longer than " + std::to_string(maxTextBytes) + " bytes");
    return text;
}
