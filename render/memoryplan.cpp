#include "memoryplan.h"

#include "accumulator.h"
#include "mappasses.h"
#include "options.h"
#include "pictureshader.h"
#include "systemfacts.h"

#include <algorithm>
#include <cstdio>

// Threads beyond the processors the program may run on would only take turns on them, adding the
// work of handing hits between them to the drawing's: under taskset -c 0, two threads take 1.3
// times as long as one.
int drawingThreads(const RunPlan &plan)
{
    return std::min(plan.threads, processorsAvailable());
}

std::string byteSize(std::uint64_t bytes)
{
    static constexpr const char *Units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(Units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, Units[unit]);
    return text;
}

std::string sizeOf(const PictureSpec &spec)
{
    return std::to_string(spec.width) + "x" + std::to_string(spec.height);
}

std::string notEnoughMemory(const PictureSpec &spec, std::uint64_t bytes)
{
    return "not enough memory for a " + sizeOf(spec) + " picture (" + byteSize(bytes)
           + "); give a --memory the program can have, and it is drawn in bands";
}

std::uint64_t memoryOf(const RunPlan &plan)
{
    return plan.memory.value_or(availableMemory() / 2);
}

std::uint64_t heldCellRows(const PictureSpec &spec, int rows)
{
    const std::uint64_t supersample = std::uint64_t(spec.shading.supersample);
    const std::uint64_t gridRows = std::uint64_t(spec.height) * supersample;
    if (rows >= spec.height)
        return gridRows;
    const std::uint64_t reach = std::uint64_t(PictureShader::cellReach(spec.shading));
    return std::min(gridRows, std::uint64_t(std::max(rows, 1)) * supersample + 2 * reach);
}

namespace {

// The buffers of one thread shading a band of `rows` rows, up to BandRows rows at a time: their
// cells estimated, with the rows the filter reads beyond them, and the estimator's mask of the
// cells a kernel may spread onto, a few rows wider still; the filter's sums along those rows, a
// float a pixel; the pixels; and their samples. A float for the hits, and one for the colour with
// --colour maps.
std::uint64_t shaderBytes(const PictureSpec &spec, int rows)
{
    if (spec.windowWay)
        return 0;
    const std::uint64_t width = std::uint64_t(spec.width);
    const std::uint64_t supersample = std::uint64_t(spec.shading.supersample);
    const std::uint64_t columns = width * supersample;
    const CellKind kind = Accumulator::kindFor(spec.shading.shading, spec.colouring);
    const std::uint64_t reach = std::uint64_t(PictureShader::cellReach(spec.shading));
    const std::uint64_t floats = kind == CellKind::CountsAndShades ? 2 : 1;
    const std::uint64_t shadedRows = std::uint64_t(std::min(rows, PictureShader::BandRows));
    const std::uint64_t cellRows = shadedRows * supersample + 2 * reach;
    const std::uint64_t mask = spec.shading.shading == Shading::Log ? (cellRows + 2 * reach) * columns : 0;
    return (cellRows * columns * floats + mask + cellRows * width * floats + shadedRows * width * floats)
               * sizeof(float)
           + shadedRows * spec.rowBytes();
}

} // namespace

std::uint64_t bandBytes(const PictureSpec &spec, int rows)
{
    rows = std::clamp(rows, 1, spec.height);
    const std::uint64_t width = std::uint64_t(spec.width);
    // The PNG writer's row and the one it is filled from.
    const std::uint64_t pngRows = 2 * spec.rowBytes();
    if (spec.windowWay) {
        // The band's pixels, and a row of hits for the tone map.
        return std::uint64_t(rows) * width * sizeof(std::uint32_t) + width * sizeof(float) + pngRows;
    }
    const std::uint64_t columns = width * std::uint64_t(spec.shading.supersample);
    const CellKind kind = Accumulator::kindFor(spec.shading.shading, spec.colouring);
    const std::uint64_t cells = heldCellRows(spec, rows) * columns * Accumulator::bytesPerCell(kind)
                                + (rows < spec.height ? columns * sizeof(std::uint64_t) : 0);
    // The passes through the maps, and the bits of the cells each reached.
    const std::uint64_t passes = spec.estimatesFromMaps() ? heldCellRows(spec, rows) * columns * MapPasses::BytesPerCell
                                                                + heldCellRows(spec, rows) * columns / 8
                                                          : 0;
    return cells + passes + shaderBytes(spec, rows) + pngRows;
}

int shadingThreads(const PictureSpec &spec, const RunPlan &plan, const BandPlan &bands)
{
    const int wanted
        = std::min(drawingThreads(plan), (bands.rows + PictureShader::BandRows - 1) / PictureShader::BandRows);
    const std::uint64_t used = bandBytes(spec, bands.rows);
    const std::uint64_t each = shaderBytes(spec, bands.rows);
    const std::uint64_t memory = memoryOf(plan);
    if (wanted <= 1 || each == 0 || used >= memory)
        return 1;
    return int(std::min<std::uint64_t>(std::uint64_t(wanted), 1 + (memory - used) / each));
}

std::uint64_t threadCopyBytes(const PictureSpec &spec, const RunPlan &plan)
{
    if (spec.windowWay)
        return 0;
    const std::uint64_t columns = std::uint64_t(spec.width) * std::uint64_t(spec.shading.supersample);
    const CellKind kind = Accumulator::kindFor(spec.shading.shading, spec.colouring);
    return std::uint64_t(drawingThreads(plan) - 1) * heldCellRows(spec, spec.height) * columns
           * Accumulator::bytesPerCell(kind);
}

bool cellsPerThread(const PictureSpec &spec, const RunPlan &plan, const BandPlan &bands)
{
    const std::uint64_t shaders = std::uint64_t(shadingThreads(spec, plan, bands) - 1) * shaderBytes(spec, spec.height);
    return bands.count == 1 && drawingThreads(plan) > 1 && !spec.windowWay
           && bandBytes(spec, spec.height) + shaders + threadCopyBytes(spec, plan) <= memoryOf(plan);
}

std::uint64_t pictureBytes(const PictureSpec &spec)
{
    return bandBytes(spec, spec.height);
}

BandPlan planBands(const PictureSpec &spec, const RunPlan &plan)
{
    const std::uint64_t memory = memoryOf(plan);
    const std::uint64_t columns = std::uint64_t(spec.width) * std::uint64_t(spec.shading.supersample);
    // A band's cells are indexed in 32 bits, however much memory there is.
    const auto fits = [&](int rows) {
        return bandBytes(spec, rows) <= memory
               && (spec.windowWay || heldCellRows(spec, rows) * columns <= Accumulator::MaxCells);
    };
    if (fits(spec.height))
        return {spec.height, 1};
    if (spec.estimatesFromMaps() && heldCellRows(spec, spec.height) * columns > Accumulator::MaxCells)
        throw RenderError(RenderError::BadInput, "--estimator maps draws the whole picture at once, and a "
                                                     + sizeOf(spec) + " picture with --supersample "
                                                     + std::to_string(spec.shading.supersample)
                                                     + " has more than 2^32 cells; choose a smaller --size or "
                                                       "--supersample, or the kernel estimator (--estimator R)");
    if (spec.estimatesFromMaps())
        throw RenderError(RenderError::BadInput,
                          "the estimate from the maps (--estimator maps, the default for a "
                          "picture of up to 2^26 cells, such as 5120x2880 with "
                          "--supersample 2) needs the whole picture in memory at once: a "
                              + sizeOf(spec) + " picture with --supersample " + std::to_string(spec.shading.supersample)
                              + " needs a --memory of " + byteSize(bandBytes(spec, spec.height))
                              + "; the kernel estimator (--estimator 4) draws it in bands within less");
    if (!fits(1)) {
        if (bandBytes(spec, 1) <= memory)
            throw RenderError(RenderError::BadInput,
                              "--size " + sizeOf(spec) + " with --supersample "
                                  + std::to_string(spec.shading.supersample)
                                  + " makes rows of more than 2^32 cells; choose a smaller --supersample");
        throw RenderError(RenderError::BadInput, "--memory: " + byteSize(memory) + " is too small for a " + sizeOf(spec)
                                                     + " picture, whose thinnest band needs "
                                                     + byteSize(bandBytes(spec, 1)));
    }
    // The most rows that fit: fits(low) holds, fits(high) does not.
    int low = 1;
    int high = spec.height;
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    // As few bands, of rows as even as can be.
    const int count = (spec.height + low - 1) / low;
    const int rows = (spec.height + count - 1) / count;
    return {rows, (spec.height + rows - 1) / rows};
}
