// Draws the program's icon with the program's own engine: the fern in the window's green.
//
//   make_icon ico OUTPUT.ico        the window's icon: green on white, one Windows icon file with
//                                   three images (32 x 32 in 2 colours, 32 x 32 and 16 x 16 in 16)
//   make_icon png SIZE OUTPUT.png   the desktop's icon: SIZE x SIZE, green on transparent
//
// The PNG icons are drawn four times larger and reduced, each pixel as opaque as the share of its
// 16 samples that a point hit, so their edges are smooth; the larger sizes show more points.

#include "imagesurface.h"
#include "lcgrandom.h"
#include "pngfile.h"
#include "presetcatalogue.h"
#include "renderer.h"
#include "updown.h"
#include "windowservices.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace {

class NoWindow : public WindowServices
{
public:
    void Refresh() override { }
    bool DoEvents() override { return true; }
};

class Steps : public UpDownControl
{
public:
    std::int32_t Value() const override { return 0; }
    std::int32_t Increment() const override { return 1000; }
};

ImageSurface fern(int size, int points)
{
    ImageSurface surface(size, size);
    MapSet maps;
    applyPreset(1, maps, surface);
    // A square window around the fern, so that it fills the icon.
    surface.setScaleLeft(-2.9f);
    surface.setScaleTop(-0.2f);
    surface.setScaleWidth(5.6f);
    surface.setScaleHeight(11.2f);
    RenderState state;
    NoWindow window;
    Steps steps;
    LcgRandom random;
    renderRun(points, {maps, state, surface, window, steps, random});
    return surface;
}

void put16(std::vector<std::uint8_t> &out, unsigned value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// One icon image: a bottom-up device-independent bitmap of `bits` per pixel with its palette,
// then the all-opaque 1-bit mask. Palette index 0 is white, index 1 green.
std::vector<std::uint8_t> iconImage(const ImageSurface &surface, int bits)
{
    const int size = surface.width();
    const int colours = 1 << bits;
    const int rowBytes = ((size * bits + 31) / 32) * 4;
    const int maskRowBytes = ((size + 31) / 32) * 4;
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, std::uint32_t(size));
    put32(out, std::uint32_t(size * 2)); // colour image and mask together
    put16(out, 1);
    put16(out, unsigned(bits));
    put32(out, 0);
    put32(out, std::uint32_t((rowBytes + maskRowBytes) * size));
    put32(out, 0);
    put32(out, 0);
    put32(out, std::uint32_t(colours));
    put32(out, 0);
    for (int i = 0; i < colours; ++i) {
        const Rgb colour = i == 1 ? PlotColour : Rgb{255, 255, 255};
        out.insert(out.end(), {colour.blue, colour.green, colour.red, 0});
    }
    for (int row = size - 1; row >= 0; --row) {
        std::vector<std::uint8_t> line(std::size_t(rowBytes), 0);
        for (int column = 0; column < size; ++column) {
            if (!(surface.pixel(column, row) == PlotColour))
                continue;
            const int bit = column * bits;
            line[std::size_t(bit / 8)] |= std::uint8_t(1 << (8 - bits - bit % 8));
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    out.insert(out.end(), std::size_t(maskRowBytes * size), 0);
    return out;
}

int writeIco(const char *path)
{
    const ImageSurface large = fern(32, 20000);
    const ImageSurface small = fern(16, 20000);
    const std::vector<std::vector<std::uint8_t>> images{iconImage(large, 1), iconImage(large, 4), iconImage(small, 4)};
    const int colourCounts[] = {2, 16, 16};
    const int sizes[] = {32, 32, 16};

    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1); // an icon
    put16(out, unsigned(images.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(std::uint8_t(sizes[i]));
        out.push_back(std::uint8_t(sizes[i]));
        out.push_back(std::uint8_t(colourCounts[i]));
        out.push_back(0);
        put16(out, 1);
        put16(out, i == 0 ? 1 : 4);
        put32(out, std::uint32_t(images[i].size()));
        put32(out, offset);
        offset += std::uint32_t(images[i].size());
    }
    for (const auto &image : images)
        out.insert(out.end(), image.begin(), image.end());

    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
    return file ? 0 : 1;
}

int writePng(int size, const char *path)
{
    constexpr int Samples = 4;
    // As many points as samples: the fern's body is filled at every size and its finest parts
    // are lighter.
    const int side = size * Samples;
    const ImageSurface samples = fern(side, side * side);
    PngFile file(path, PngFile::Rgba);
    file.write(size, size, {{"Software", "zarnik1 make_icon"}}, [&](int row, std::uint8_t *pixels) {
        for (int column = 0; column < size; ++column) {
            int hits = 0;
            for (int dy = 0; dy < Samples; ++dy)
                for (int dx = 0; dx < Samples; ++dx)
                    hits += samples.pixel(column * Samples + dx, row * Samples + dy) == PlotColour;
            std::uint8_t *pixel = pixels + 4 * column;
            pixel[0] = PlotColour.red;
            pixel[1] = PlotColour.green;
            pixel[2] = PlotColour.blue;
            pixel[3] = std::uint8_t((hits * 255 + Samples * Samples / 2) / (Samples * Samples));
        }
    });
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    try {
        if (argc == 3 && std::string(argv[1]) == "ico")
            return writeIco(argv[2]);
        const int size = argc == 4 ? std::atoi(argv[2]) : 0;
        if (argc == 4 && std::string(argv[1]) == "png" && size >= 16 && size <= 1024)
            return writePng(size, argv[3]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s ico OUTPUT.ico | %s png SIZE OUTPUT.png\n", argv[0], argv[0]);
    return 2;
}
