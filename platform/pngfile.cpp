#include "pngfile.h"

#include "keptthread.h"
#include "pngfailure.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <future>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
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

// Adds bytes to what goes to the file; false once writing has failed.
bool put(WriteState &state, const std::uint8_t *data, std::size_t length)
{
    while (length > 0) {
        if (state.writeError != 0)
            return false;
        const std::size_t part = std::min(length, WriteBufferSize - state.buffered);
        std::memcpy(state.buffer + state.buffered, data, part);
        state.buffered += part;
        data += part;
        length -= part;
        if (state.buffered == WriteBufferSize && !drain(state))
            return false;
    }
    return state.writeError == 0;
}

extern "C" void onPngWrite(png_structp png, png_bytep data, png_size_t length)
{
    if (!put(*static_cast<WriteState *>(png_get_io_ptr(png)), data, length))
        png_error(png, "write failed");
}

// Everything before the rows, through libpng: the signature, the header, the texts and the
// background.
bool writeHeader(WriteState &state)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_write_fn(state.png, &state, onPngWrite, onPngFlush);
    png_set_IHDR(state.png, state.info, png_uint_32(state.width), png_uint_32(state.height), state.depth,
                 state.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_text(state.png, state.info, state.texts, state.textCount);
    if (state.background)
        png_set_bKGD(state.png, state.info, state.background);
    png_write_info(state.png, state.info);
    return true;
}

void bigEndian(std::uint32_t value, std::uint8_t *bytes)
{
    bytes[0] = std::uint8_t(value >> 24);
    bytes[1] = std::uint8_t(value >> 16);
    bytes[2] = std::uint8_t(value >> 8);
    bytes[3] = std::uint8_t(value);
}

// A chunk of `type` whose data are the `pieces` one after another.
bool putChunk(WriteState &state, const char *type, std::initializer_list<std::span<const std::uint8_t>> pieces)
{
    std::size_t length = 0;
    for (const std::span<const std::uint8_t> piece : pieces)
        length += piece.size();
    std::uint8_t head[8];
    bigEndian(std::uint32_t(length), head);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    bool written = put(state, head, sizeof head);
    for (const std::span<const std::uint8_t> piece : pieces) {
        crc = crc32_z(crc, piece.data(), piece.size());
        written = written && put(state, piece.data(), piece.size());
    }
    std::uint8_t tail[4];
    bigEndian(std::uint32_t(crc), tail);
    return written && put(state, tail, sizeof tail);
}

// The filters a row's bytes can be stored through, as numbered in the file.
enum Filter : std::uint8_t { None, Sub, Up, Average, Paeth };

// The sum the filters are chosen by: each byte taken as a signed number, its magnitude.
std::size_t magnitudes(const std::uint8_t *bytes, std::size_t count)
{
    std::size_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

int paethOf(int left, int up, int upLeft)
{
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    return toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
}

// The row's bytes after `filter`, given the row above (zeros above the first), into `out`, its
// filter's byte first; returns their magnitudes(). Each filter in a loop of its own, the bytes of
// the first pixel, which have none to their left, apart.
std::size_t filtered(Filter filter, const std::uint8_t *row, const std::uint8_t *above, std::size_t bytes,
                     std::size_t pixelBytes, std::uint8_t *out)
{
    out[0] = filter;
    std::uint8_t *const to = out + 1;
    const std::size_t head = std::min(pixelBytes, bytes);
    switch (filter) {
    case None:
        std::memcpy(to, row, bytes);
        break;
    case Sub:
        std::memcpy(to, row, head);
        for (std::size_t i = head; i < bytes; ++i)
            to[i] = std::uint8_t(row[i] - row[i - pixelBytes]);
        break;
    case Up:
        for (std::size_t i = 0; i < bytes; ++i)
            to[i] = std::uint8_t(row[i] - above[i]);
        break;
    case Average:
        for (std::size_t i = 0; i < head; ++i)
            to[i] = std::uint8_t(row[i] - (above[i] >> 1));
        for (std::size_t i = head; i < bytes; ++i)
            to[i] = std::uint8_t(row[i] - ((unsigned(row[i - pixelBytes]) + unsigned(above[i])) >> 1));
        break;
    case Paeth:
        // With nothing to the left, the prediction is the byte above.
        for (std::size_t i = 0; i < head; ++i)
            to[i] = std::uint8_t(row[i] - above[i]);
        for (std::size_t i = head; i < bytes; ++i)
            to[i] = std::uint8_t(row[i] - paethOf(row[i - pixelBytes], above[i], above[i - pixelBytes]));
        break;
    }
    return magnitudes(to, bytes);
}

// The filters libpng tries after None for a picture of that size: a picture one row high has no row
// above its row, and one a pixel wide no pixel to the left, and libpng leaves out the filters
// that would look there.
std::vector<Filter> filtersTried(int width, int height)
{
    std::vector<Filter> tried;
    for (const Filter filter : {Sub, Up, Average, Paeth}) {
        const bool looksUp = filter != Sub;
        const bool looksLeft = filter != Up;
        if (!(height == 1 && looksUp) && !(width == 1 && looksLeft))
            tried.push_back(filter);
    }
    return tried;
}

// The row through libpng's own choice of filter, of None and those `tried`, the one whose bytes
// sum least (the first of equals, in the order of the numbers), into `out`; `trial` is room for
// another such row.
void filterRow(const std::uint8_t *row, const std::uint8_t *above, std::size_t bytes, std::size_t pixelBytes,
               const std::vector<Filter> &tried, std::uint8_t *out, std::uint8_t *trial)
{
    std::size_t least = filtered(None, row, above, bytes, pixelBytes, out);
    // Nothing sums less than nothing; and a row that repeats the one above is all zeros "up".
    if (least == 0)
        return;
    if (std::memcmp(row, above, bytes) == 0 && std::find(tried.begin(), tried.end(), Up) != tried.end()) {
        filtered(Up, row, above, bytes, pixelBytes, out);
        return;
    }
    for (const Filter filter : tried) {
        const std::size_t sum = filtered(filter, row, above, bytes, pixelBytes, trial);
        if (sum < least) {
            least = sum;
            std::memcpy(out, trial, bytes + 1);
        }
    }
}

// The picture's rows are filtered and compressed in parts of whole rows, of about PartBytes, each
// on a thread of its own and in a deflate stream that goes on from the last 32 KiB of the filtered
// bytes before it, as one stream would; the parts' streams end on a byte (a sync flush), so that
// they join into one. The parts depend on the picture only: the file is the same for any number
// of threads.
constexpr std::size_t PartBytes = std::size_t(256) << 10;
constexpr std::size_t Window = std::size_t(1) << 15;

// The raw rows of a part, with the rows before it that its stream goes on from: rows [from, end) of
// the picture, of which [first, end) are the part's.
struct Part
{
    int from = 0;
    int first = 0;
    int end = 0;
    std::vector<std::uint8_t> rows;
};

// What zlib said when it would not compress, for the message.
class CompressionFailed : public std::runtime_error
{
public:
    explicit CompressionFailed(int status)
        : std::runtime_error(std::string("zlib could not compress the rows (") + zError(status) + ")")
    {
    }
};

struct CompressedPart
{
    std::vector<std::uint8_t> bytes;
    // The Adler-32 of the part's filtered bytes, and their number.
    uLong adler = 0;
    std::size_t length = 0;
};

CompressedPart compress(const Part &part, std::size_t rowBytes, std::size_t pixelBytes, const std::vector<Filter> &tried,
                        bool last)
{
    const std::size_t lineBytes = rowBytes + 1;
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    std::vector<std::uint8_t> trial(lineBytes);
    // The first row of a part that does not start the picture is there only as the row above.
    const int firstFiltered = part.from == 0 ? 0 : part.from + 1;
    std::vector<std::uint8_t> lines(std::size_t(part.end - firstFiltered) * lineBytes);
    for (int y = firstFiltered; y < part.end; ++y) {
        const std::uint8_t *const row = part.rows.data() + std::size_t(y - part.from) * rowBytes;
        filterRow(row, y == 0 ? zeros.data() : row - rowBytes, rowBytes, pixelBytes, tried,
                  lines.data() + std::size_t(y - firstFiltered) * lineBytes, trial.data());
    }
    const std::size_t before = std::size_t(part.first - firstFiltered) * lineBytes;
    CompressedPart result;
    result.length = lines.size() - before;
    result.adler = adler32_z(adler32(0, nullptr, 0), lines.data() + before, result.length);

    z_stream stream{};
    // libpng's settings for filtered rows.
    const int started = deflateInit2(&stream, PngFile::CompressionLevel, Z_DEFLATED, -15, 8, Z_FILTERED);
    if (started == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (started != Z_OK)
        throw CompressionFailed(started);
    const std::size_t window = std::min(before, Window);
    if (window > 0)
        deflateSetDictionary(&stream, lines.data() + before - window, uInt(window));
    result.bytes.resize(deflateBound(&stream, uLong(result.length)) + 16);
    stream.next_in = lines.data() + before;
    stream.avail_in = uInt(result.length);
    stream.next_out = result.bytes.data();
    stream.avail_out = uInt(result.bytes.size());
    for (;;) {
        const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (status == Z_STREAM_END || (!last && status == Z_OK && stream.avail_in == 0 && stream.avail_out > 0))
            break;
        if (status != Z_OK && status != Z_BUF_ERROR) {
            deflateEnd(&stream);
            throw CompressionFailed(status);
        }
        const std::size_t used = result.bytes.size() - stream.avail_out;
        result.bytes.resize(result.bytes.size() * 2);
        stream.next_out = result.bytes.data() + used;
        stream.avail_out = uInt(result.bytes.size() - used);
    }
    result.bytes.resize(result.bytes.size() - stream.avail_out);
    deflateEnd(&stream);
    return result;
}

// The rows, filtered and compressed into IDAT chunks, and the end of the file; false when writing
// failed. The rows are asked for in order, on this thread.
bool writeRows(WriteState &state, int threads)
{
    const std::size_t rowBytes = state.rowBytes;
    const std::size_t lineBytes = rowBytes + 1;
    const std::size_t pixelBytes = rowBytes / std::size_t(state.width);
    const int partRows = int(std::clamp<std::size_t>(PartBytes / lineBytes, 1, std::size_t(state.height)));
    // The rows a part's stream goes on from, and the one above the first of them.
    const int context = int(std::min<std::size_t>((Window + lineBytes - 1) / lineBytes, std::size_t(state.height))) + 1;

    // zlib's header for a window of 32 KiB at a level from 2 to 5, and the Adler-32 of all parts.
    static_assert(PngFile::CompressionLevel >= 2 && PngFile::CompressionLevel <= 5);
    const std::uint8_t header[2] = {0x78, 0x5e};
    const int parts = (state.height + partRows - 1) / partRows;
    const std::vector<Filter> tried = filtersTried(state.width, state.height);
    uLong adler = adler32(0, nullptr, 0);
    bool written = true;
    int put = 0;
    const auto putPart = [&](const CompressedPart &part) {
        const bool first = put == 0;
        const bool last = ++put == parts;
        adler = adler32_combine(adler, part.adler, z_off_t(part.length));
        std::uint8_t trailer[4];
        bigEndian(std::uint32_t(adler), trailer);
        written = written
                  && putChunk(state, "IDAT",
                              {std::span<const std::uint8_t>(header, first ? 2 : 0), part.bytes,
                               std::span<const std::uint8_t>(trailer, last ? 4 : 0)});
    };

    // The parts being compressed, in order; this thread asks for the rows of the next meanwhile.
    struct Compressing
    {
        std::future<CompressedPart> part;
        // Joined first as it goes.
        KeptThread thread;
    };
    std::deque<Compressing> compressing;
    // The last rows read, which the next part's stream goes on from.
    std::vector<std::uint8_t> tail;
    for (int first = 0; first < state.height && written; first += partRows) {
        Part part;
        part.first = first;
        part.end = std::min(state.height, first + partRows);
        part.from = std::max(0, first - context);
        part.rows.resize(std::size_t(part.end - part.from) * rowBytes);
        std::copy(tail.begin(), tail.end(), part.rows.begin());
        for (int y = first; y < part.end; ++y) {
            (*state.rows)(y, part.rows.data() + std::size_t(y - part.from) * rowBytes);
            if (*state.progress)
                (*state.progress)(y + 1);
        }
        const int tailFrom = std::max(part.from, part.end - context);
        tail.assign(part.rows.begin() + std::ptrdiff_t(std::size_t(tailFrom - part.from) * rowBytes), part.rows.end());
        const bool last = part.end == state.height;
        if (int(compressing.size()) >= threads) {
            putPart(compressing.front().part.get());
            compressing.pop_front();
        }
        const auto task = std::make_shared<std::packaged_task<CompressedPart()>>(
            [part = std::move(part), rowBytes, pixelBytes, &tried, last] {
                return compress(part, rowBytes, pixelBytes, tried, last);
            });
        std::future<CompressedPart> compressed = task->get_future();
        if (threads > 1) {
            std::optional<KeptThread> thread;
            try {
                thread.emplace([task] { (*task)(); });
            } catch (const std::system_error &) {
                // No thread to be had: this one compresses the part, after those before it.
                for (; !compressing.empty(); compressing.pop_front())
                    putPart(compressing.front().part.get());
            }
            if (thread) {
                compressing.push_back({std::move(compressed), std::move(*thread)});
                continue;
            }
        }
        (*task)();
        putPart(compressed.get());
    }
    for (; !compressing.empty(); compressing.pop_front())
        putPart(compressing.front().part.get());
    return written && putChunk(state, "IEND", {}) && drain(state);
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

void PngFile::encodeToNowhere(int width, int height, Format format, int depth, const RowSource &rows, int threads)
{
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0)
        throw OutputFile::Error(OutputFile::Error::Failed, std::string("/dev/null: ") + std::strerror(errno));
    PngFile encoder(format, depth);
    encoder.setThreads(threads);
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
    state.rowBytes = rowBytes;
    state.buffer = buffer.data();
    state.png
        = png_create_write_struct(PNG_LIBPNG_VER_STRING, static_cast<PngFailure *>(&state), onPngError, onPngWarning);
    if (state.png)
        state.info = png_create_info_struct(state.png);

    bool written = false;
    try {
        if (state.info)
            written = writeHeader(state) && writeRows(state, m_threads);
        else
            std::snprintf(state.message, sizeof state.message, "out of memory");
    } catch (const CompressionFailed &failure) {
        png_destroy_write_struct(&state.png, &state.info);
        return failure.what();
    } catch (...) {
        png_destroy_write_struct(&state.png, &state.info);
        throw;
    }
    png_destroy_write_struct(&state.png, &state.info);
    if (!written)
        return state.writeError != 0 ? std::strerror(state.writeError) : state.message;
    return {};
}
