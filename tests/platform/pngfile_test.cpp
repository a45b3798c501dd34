// The PNG writer's rows are libpng's own: each row through the filter libpng chooses for it, so
// that the files compress as libpng's do, and the parts compressed on several threads join into
// one stream that libpng reads back as the rows given. The file is the same on any number of
// threads.

#include "pngfile.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Case
{
    const char *name;
    PngFile::Format format;
    int depth;
    int width;
    int height;
    // The sample at (x, y, channel byte), from which rows that repeat are made.
    std::uint8_t (*sample)(int x, int y, int byte);
};

// Rows that repeat the one before in runs, among rows that differ: white, black (all zero bytes),
// a colour, and rows with a few pixels set.
std::uint8_t sparse(int x, int y, int byte)
{
    if (y % 7 == 3 && x == y % 5)
        return std::uint8_t(40 + byte);
    return y < 4 ? 255 : y < 9 ? 0 : 200;
}

std::uint8_t stripes(int x, int, int byte)
{
    return std::uint8_t((x * 37 + byte * 11) & 0xff);
}

std::uint8_t allZero(int, int, int)
{
    return 0;
}

std::uint8_t changing(int x, int y, int byte)
{
    return std::uint8_t((x * 3 + y * 5 + byte) & 0xff);
}

// Rows where the average of the neighbours predicts best: libpng never tries it on a picture a
// pixel wide or a row high.
std::uint8_t alternating(int, int y, int)
{
    return y % 2 ? 100 : 200;
}

// Each pixel half the one to its left.
std::uint8_t halving(int x, int, int)
{
    return std::uint8_t(200 >> std::min(x, 7));
}

// Noise repeated every other row: all of the picture's redundancy lies between its rows, the
// parts' among them.
std::uint8_t noiseEveryOtherRow(int x, int y, int byte)
{
    std::uint32_t h = std::uint32_t(x * 3 + byte) * 2654435761u ^ std::uint32_t(y % 2) * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    return std::uint8_t(h >> 24);
}

const Case Cases[] = {
    {"SparseRgb8", PngFile::Rgb, 8, 23, 17, sparse},      {"SparseRgba16", PngFile::Rgba, 16, 23, 17, sparse},
    {"RepeatedStripes", PngFile::Rgb, 8, 64, 9, stripes}, {"AllZero", PngFile::Rgba, 8, 31, 6, allZero},
    {"OnePixelWide", PngFile::Rgb, 8, 1, 12, sparse},     {"OneRow", PngFile::Rgb, 16, 40, 1, sparse},
    {"NoRowRepeats", PngFile::Rgb, 8, 50, 20, changing},
    // Compressed in four parts, each going on from the rows before it.
    {"ManyParts", PngFile::Rgb, 8, 700, 400, changing},
    // Rows longer than deflate's window: a part goes on from one row.
    {"RowsBeyondTheWindow", PngFile::Rgba, 16, 5000, 20, changing},
    {"OnePixelWideAlternating", PngFile::Rgb, 8, 1, 12, alternating},
    {"OneRowHalving", PngFile::Rgb, 8, 6, 1, halving},
    // A part compressed without the rows before it would hold its first rows' noise again.
    {"NoiseAcrossParts", PngFile::Rgb, 8, 700, 400, noiseEveryOtherRow},
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<std::uint8_t> rowOf(const Case &c, int y)
{
    const int bytes = int(c.format) * c.depth / 8;
    std::vector<std::uint8_t> row(std::size_t(c.width * bytes));
    for (int x = 0; x < c.width; ++x)
        for (int b = 0; b < bytes; ++b)
            row[std::size_t(x * bytes + b)] = c.sample(x, y, b);
    return row;
}

// The same picture written by libpng with its own choice of filters for every row, at the
// program's deflate level.
std::string libpngsOwn(const Case &c, const fs::path &path)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng failed";
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return {};
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(c.width), png_uint_32(c.height), c.depth,
                 c.format == PngFile::Rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, PngFile::CompressionLevel);
    png_write_info(png, info);
    for (int y = 0; y < c.height; ++y) {
        std::vector<std::uint8_t> row = rowOf(c, y);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string fileBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct Chunk
{
    std::string type;
    std::string data;
    friend bool operator==(const Chunk &, const Chunk &) = default;
};

// The file's chunks, each checked against its CRC; the IDAT chunks' data joined into one, and
// inflated.
struct Chunks
{
    std::vector<Chunk> chunks;
    std::string rows;
};

Chunks chunksOf(const std::string &file)
{
    Chunks result;
    std::string idat;
    const auto number = [&file](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k)
            value = value << 8 | std::uint8_t(file[at + k]);
        return value;
    };
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = number(at);
        Chunk chunk{file.substr(at + 4, 4), file.substr(at + 8, length)};
        const std::string typed = chunk.type + chunk.data;
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef *>(typed.data()), uInt(typed.size())), number(at + 8 + length))
            << chunk.type << " at " << at;
        if (chunk.type == "IDAT")
            idat += chunk.data;
        else
            result.chunks.push_back(chunk);
        at += 12 + length;
    }
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = reinterpret_cast<Bytef *>(idat.data());
    stream.avail_in = uInt(idat.size());
    char out[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(out);
        stream.avail_out = sizeof out;
        status = inflate(&stream, Z_NO_FLUSH);
        result.rows.append(out, sizeof out - stream.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END) << "the rows are not one whole zlib stream (its check included)";
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the rows' stream";
    inflateEnd(&stream);
    return result;
}

// The rows libpng reads back from the file.
std::vector<std::vector<std::uint8_t>> readRows(const fs::path &path, int height, std::size_t rowBytes)
{
    std::vector<std::vector<std::uint8_t>> rows;
    FILE *file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng cannot read the file";
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return {};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    for (int y = 0; y < height; ++y) {
        rows.emplace_back(rowBytes);
        png_read_row(png, rows.back().data(), nullptr);
    }
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return rows;
}

class PngFileTest : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zarnik1-png-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The case's picture, written by the program's writer on `threads` threads; the file's bytes.
    std::string written(const Case &c, int threads)
    {
        const fs::path path = dir / ("ours-" + std::to_string(threads) + ".png");
        {
            PngFile file(path.string(), c.format, c.depth);
            file.setThreads(threads);
            file.write(c.width, c.height, {{"Title", "rows"}}, [&c](int y, std::uint8_t *pixels) {
                const std::vector<std::uint8_t> row = rowOf(c, y);
                std::copy(row.begin(), row.end(), pixels);
            });
        }
        return fileBytes(path);
    }

    fs::path dir;
};

TEST_P(PngFileTest, StoresTheRowsAsLibpngFiltersThem)
{
    const Case &c = GetParam();
    const std::string ourFile = written(c, 3);
    const Chunks ours = chunksOf(ourFile);
    const std::string theirs = libpngsOwn(c, dir / "theirs.png");
    ASSERT_FALSE(theirs.empty());
    const Chunks libpngs = chunksOf(theirs);
    // The header, and the rows with every row's filter, are libpng's; the text is ours alone.
    ASSERT_FALSE(ours.chunks.empty());
    EXPECT_EQ(ours.chunks.front(), libpngs.chunks.front());
    EXPECT_EQ(ours.chunks.back(), (Chunk{"IEND", ""}));
    EXPECT_TRUE(ours.rows == libpngs.rows) << "the filtered rows differ";
    // Each part goes on from the bytes before it, as libpng's one stream does.
    EXPECT_LE(double(ourFile.size()), 1.1 * double(theirs.size()) + 64)
        << "libpng's file: " << theirs.size() << " bytes";

    const std::size_t rowBytes = std::size_t(c.width) * std::size_t(c.format) * std::size_t(c.depth / 8);
    const std::vector<std::vector<std::uint8_t>> rows = readRows(dir / "ours-3.png", c.height, rowBytes);
    ASSERT_EQ(rows.size(), std::size_t(c.height));
    for (int y = 0; y < c.height; ++y)
        ASSERT_EQ(rows[std::size_t(y)], rowOf(c, y)) << "row " << y;
}

TEST_P(PngFileTest, IsTheSameFileOnAnyNumberOfThreads)
{
    const Case &c = GetParam();
    const std::string one = written(c, 1);
    for (const int threads : {2, 3, 8})
        EXPECT_TRUE(written(c, threads) == one) << threads << " threads";
}

// A device that is full fails the parts' writing, whichever thread compressed them: the failure is
// told, with its cause.
class PngFileFullTest : public testing::TestWithParam<int>
{
};

TEST_P(PngFileFullTest, SaysTheDeviceIsFull)
{
    const Case &c = Cases[std::size(Cases) - 1];
    PngFile file("/dev/full", c.format, c.depth);
    file.setThreads(GetParam());
    try {
        file.write(c.width, c.height, {}, [&c](int y, std::uint8_t *pixels) {
            const std::vector<std::uint8_t> row = rowOf(c, y);
            std::copy(row.begin(), row.end(), pixels);
        });
        ADD_FAILURE() << "written to a full device";
    } catch (const OutputFile::Error &error) {
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, PngFileFullTest, testing::Values(1, 4));

INSTANTIATE_TEST_SUITE_P(Pictures, PngFileTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
