#pragma once

// The stages after the chains, tied together: accumulator cells -> estimator -> filter to output
// pixels -> tone map -> the samples of PNG rows.
//
// shadeBand() shades any band of rows on its own, reading only the cells within the stages' reach
// of it, and gives the bytes those rows have in the whole picture; shadeRows() shades rows on
// several threads, a band each.

#include "accumulator.h"
#include "estimator.h"
#include "pixelfilter.h"
#include "tonemap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Log shading counts 2 x 2 cells a pixel unless asked otherwise; plain shading one, which is the
// window's picture.
inline constexpr int DefaultLogSupersample = 2;

struct ShadingSettings
{
    Shading shading = Shading::Plain;
    int supersample = 1;
    EstimatorSettings estimator = DefaultKernel;
    // In output pixels; 0 is a box over each pixel's cells.
    double filterRadius = DefaultFilterRadius;
    ToneSettings tone;
};

class PictureShader
{
public:
    // Pixel rows a thread shades at a time.
    static constexpr int BandRows = 64;

    // `cells` is the accumulator of a width x height picture (S x S cells a pixel); `densityScale`
    // turns a pixel's hits into the density the tone map takes. `passes`, the estimate from the
    // maps of those cells, is needed when the settings ask for it, and must outlive the shader.
    PictureShader(const Accumulator &cells, int width, int height, const ShadingSettings &settings,
                  const Palette &palette, double densityScale, const MapPasses *passes = nullptr);

    // How many rows of cells beyond a band's own cells shadeBand() reads, above and below: what
    // the filter and the estimator reach. A band of pixel rows [first, end) of a picture S x S
    // cells a pixel reads cell rows [first S - cellReach, end S + cellReach), within the grid.
    static int cellReach(const ShadingSettings &settings);

    // The bytes a thread's buffers take while it shades a band of `rows` rows of a picture
    // `width` pixels wide, up to BandRows rows at a time, `rowBytes` bytes a row of samples.
    static std::uint64_t bandBytes(const ShadingSettings &settings, CellKind kind, int width, int rows,
                                   std::size_t rowBytes);

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::size_t rowBytes() const { return m_tone.rowBytes(m_width); }
    const ToneMap &toneMap() const { return m_tone; }

    // Shades the pixel rows `pixelRows` into `out`, rowBytes() a row.
    void shadeBand(RowSpan pixelRows, std::uint8_t *out) const;
    // The same, split into bands shaded by up to `threads` threads at once. Each thread keeps its
    // buffers from one band, and one call, to the next: fresh memory costs more to be lent than
    // a band's shading.
    void shadeRows(RowSpan pixelRows, std::uint8_t *out, int threads);

private:
    // What the stages of one band write: the estimated cells, the rows filtered along, and the
    // filtered pixels.
    struct Buffers
    {
        Band cells;
        Band across;
        Band pixels;
    };
    void shadeBand(RowSpan pixelRows, std::uint8_t *out, Buffers &buffers) const;

    std::vector<Buffers> m_buffers;
    const Accumulator &m_cells;
    int m_width;
    int m_height;
    ShadingSettings m_settings;
    Estimator m_estimator;
    PixelFilter m_filter;
    ToneMap m_tone;
};
