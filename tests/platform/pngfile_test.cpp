// The PNG writer's bytes are libpng's own: whatever it does to write repeated rows faster, the file
// is the one libpng writes with its defaults, byte for byte, so that pictures stay the same.

#include "pngfile.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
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

const Case Cases[] = {
    {"SparseRgb8", PngFile::Rgb, 8, 23, 17, sparse},      {"SparseRgba16", PngFile::Rgba, 16, 23, 17, sparse},
    {"RepeatedStripes", PngFile::Rgb, 8, 64, 9, stripes}, {"AllZero", PngFile::Rgba, 8, 31, 6, allZero},
    {"OnePixelWide", PngFile::Rgb, 8, 1, 12, sparse},     {"OneRow", PngFile::Rgb, 16, 40, 1, sparse},
    {"NoRowRepeats", PngFile::Rgb, 8, 50, 20, changing},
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

    fs::path dir;
};

TEST_P(PngFileTest, WritesTheBytesOfLibpngsOwnChoiceOfFilters)
{
    const Case &c = GetParam();
    {
        PngFile file((dir / "ours.png").string(), c.format, c.depth);
        file.write(c.width, c.height, {}, [&c](int y, std::uint8_t *pixels) {
            const std::vector<std::uint8_t> row = rowOf(c, y);
            std::copy(row.begin(), row.end(), pixels);
        });
    }
    std::ifstream in(dir / "ours.png", std::ios::binary);
    std::ostringstream ours;
    ours << in.rdbuf();
    const std::string theirs = libpngsOwn(c, dir / "theirs.png");
    ASSERT_FALSE(theirs.empty());
    EXPECT_TRUE(ours.str() == theirs) << "the files differ: " << ours.str().size() << " and " << theirs.size()
                                      << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngFileTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
