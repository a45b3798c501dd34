#include "pngfile.h"

#include "pngfailure.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Bytes gathered before they go to the file in one write().
constexpr std::size_t WriteBufferSize = std::size_t(1) << 16;

// What libpng needs while it writes, kept in one plain struct: between setjmp() and a longjmp()
// from libpng's error handler nothing may need destroying.
struct WriteState : PngFailure
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    int descriptor = -1;
    int width = 0;
    int height = 0;
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    const png_color_16 *background = nullptr;
    png_text *texts = nullptr;
    int textCount = 0;
    const PngFile::RowSource *rows = nullptr;
    const std::function<void(int)> *progress = nullptr;
    std::uint8_t *row = nullptr;
    // The row written before `row`, for rows that repeat it.
    std::uint8_t *previous = nullptr;
    std::size_t rowBytes = 0;
    std::uint8_t *buffer = nullptr;
    std::size_t buffered = 0;
    // The errno of a failed write, else 0 with libpng's own message.
    int writeError = 0;
};

// Writes out what is buffered; on failure keeps the cause for the message.
bool drain(WriteState &state)
{
    const std::uint8_t *next = state.buffer;
    while (state.buffered > 0) {
        const ssize_t written = ::write(state.descriptor, next, state.buffered);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            state.writeError = written < 0 ? errno : EIO;
            return false;
        }
        next += written;
        state.buffered -= std::size_t(written);
    }
    return true;
}

extern "C" void onPngFlush(png_structp png)
{
    auto *state = static_cast<WriteState *>(png_get_io_ptr(png));
    if (!drain(*state))
        png_error(png, "write failed");
}

extern "C" void onPngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto *state = static_cast<WriteState *>(png_get_io_ptr(png));
    while (length > 0) {
        const std::size_t part = std::min(length, WriteBufferSize - state->buffered);
        std::memcpy(state->buffer + state->buffered, data, part);
        state->buffered += part;
        data += part;
        length -= part;
        if (state->buffered == WriteBufferSize)
            onPngFlush(png);
    }
}

bool writeImage(WriteState &state)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_write_fn(state.png, &state, onPngWrite, onPngFlush);
    png_set_IHDR(state.png, state.info, png_uint_32(state.width), png_uint_32(state.height), state.depth,
                 state.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_text(state.png, state.info, state.texts, state.textCount);
    if (state.background)
        png_set_bKGD(state.png, state.info, state.background);
    png_set_compression_level(state.png, PngFile::CompressionLevel);
    png_write_info(state.png, state.info);
    bool repeating = false;
    for (int y = 0; y < state.height; ++y) {
        (*state.rows)(y, state.row);
        // libpng tries every filter on every row and keeps the one whose bytes sum least. For a row
        // that repeats the one before, that is "up" (all zeros), or "none" where the row itself is
        // all zeros and sums nothing first: it is told so, and the bytes are the same for a fifth
        // of the work. The rows of a large sparse picture mostly repeat the empty row.
        const bool repeats = y > 0 && std::memcmp(state.row, state.previous, state.rowBytes) == 0;
        if (repeats) {
            const bool zeros = state.row[0] == 0 && std::memcmp(state.row, state.row + 1, state.rowBytes - 1) == 0;
            png_set_filter(state.png, PNG_FILTER_TYPE_BASE, zeros ? PNG_FILTER_NONE : PNG_FILTER_UP);
        } else if (repeating) {
            png_set_filter(state.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        }
        repeating = repeats;
        png_write_row(state.png, state.row);
        std::swap(state.row, state.previous);
        if (*state.progress)
            (*state.progress)(y + 1);
    }
    png_write_end(state.png, state.info);
    onPngFlush(state.png);
    return true;
}

bool isAscii(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

int compressionOf(const PngFile::Text &text)
{
    if (text.compressed)
        return PNG_ITXT_COMPRESSION_zTXt;
    // tEXt holds Latin-1, so anything beyond ASCII goes into iTXt as UTF-8.
    return isAscii(text.text) ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
}

} // namespace

PngFile::PngFile(const std::string &path, Format format, int depth)
    : m_output(std::in_place, path)
    , m_format(format)
    , m_depth(depth == 16 ? 16 : 8)
{
}

void PngFile::setBackground(std::uint16_t red, std::uint16_t green, std::uint16_t blue)
{
    m_hasBackground = true;
    m_background[0] = red;
    m_background[1] = green;
    m_background[2] = blue;
}

void PngFile::write(int width, int height, const std::vector<Text> &texts, const RowSource &rows,
                    const std::function<void(int)> &progress)
{
    const std::string failure = encode(m_output->descriptor(), width, height, texts, rows, progress);
    if (!failure.empty())
        throw OutputFile::Error(OutputFile::Error::Failed, name() + ": " + failure);
    m_output->commit();
}

void PngFile::encodeToNowhere(int width, int height, Format format, int depth, const RowSource &rows)
{
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0)
        throw OutputFile::Error(OutputFile::Error::Failed, std::string("/dev/null: ") + std::strerror(errno));
    PngFile encoder(format, depth);
    const std::string failure = encoder.encode(nowhere, width, height, {}, rows, {});
    ::close(nowhere);
    if (!failure.empty())
        throw OutputFile::Error(OutputFile::Error::Failed, "/dev/null: " + failure);
}

PngFile::PngFile(Format format, int depth)
    : m_format(format)
    , m_depth(depth == 16 ? 16 : 8)
{
}

std::string PngFile::encode(int descriptor, int width, int height, const std::vector<Text> &texts,
                            const RowSource &rows, const std::function<void(int)> &progress) const
{
    WriteState state;
    const std::size_t rowBytes = std::size_t(width) * std::size_t(m_format) * std::size_t(m_depth / 8);
    std::vector<std::uint8_t> row(rowBytes);
    std::vector<std::uint8_t> previous(rowBytes);
    png_color_16 background{};
    background.red = m_background[0];
    background.green = m_background[1];
    background.blue = m_background[2];
    std::vector<std::uint8_t> buffer(WriteBufferSize);
    std::vector<png_text> pngTexts;
    for (const Text &text : texts) {
        png_text entry{};
        entry.compression = compressionOf(text);
        entry.key = const_cast<char *>(text.key.c_str());
        entry.text = const_cast<char *>(text.text.c_str());
        entry.text_length = text.text.size();
        pngTexts.push_back(entry);
    }
    state.descriptor = descriptor;
    state.width = width;
    state.height = height;
    state.colourType = m_format == Rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    state.depth = m_depth;
    state.background = m_hasBackground ? &background : nullptr;
    state.texts = pngTexts.data();
    state.textCount = int(pngTexts.size());
    state.rows = &rows;
    state.progress = &progress;
    state.row = row.data();
    state.previous = previous.data();
    state.rowBytes = rowBytes;
    state.buffer = buffer.data();
    state.png
        = png_create_write_struct(PNG_LIBPNG_VER_STRING, static_cast<PngFailure *>(&state), onPngError, onPngWarning);
    if (state.png)
        state.info = png_create_info_struct(state.png);

    bool written = false;
    try {
        if (state.info)
            written = writeImage(state);
        else
            std::snprintf(state.message, sizeof state.message, "out of memory");
    } catch (...) {
        png_destroy_write_struct(&state.png, &state.info);
        throw;
    }
    png_destroy_write_struct(&state.png, &state.info);
    if (!written)
        return state.writeError != 0 ? std::strerror(state.writeError) : state.message;
    return {};
}
