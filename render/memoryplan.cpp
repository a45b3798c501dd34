#include "memoryplan.h"

#include "accumulator.h"
#include "chainrender.h"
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

int chainThreads(const PictureDescription &description, const RunPlan &plan)
{
    const CellKind kind = Accumulator::kindFor(description.shading.shading, description.colouring);
    return int(std::min<std::uint64_t>(
        std::uint64_t(drawingThreads(plan)),
        chainUnits(description.chains, plan.simd, kind, description.maps.maps.size())));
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

std::string sizeOf(const PictureDescription &description)
{
    return std::to_string(description.width) + "x" + std::to_string(description.height);
}

std::string notEnoughMemory(const PictureDescription &description, std::uint64_t bytes)
{
    const std::string what = "not enough memory for a " + sizeOf(description) + " picture (" + byteSize(bytes) + "); ";
    // The estimate from the maps is never drawn in bands.
    if (description.estimatesFromMaps())
        return what
               + "the estimate from the maps needs the whole picture at once: give a --memory the program can "
                 "have, or --estimator 4, which draws it in bands";
    return what + "give a --memory the program can have, and it is drawn in bands";
}

std::uint64_t memoryOf(const RunPlan &plan)
{
    return plan.memory.value_or(availableMemory() / 2);
}

std::uint64_t heldCellRows(const PictureDescription &description, int rows)
{
    const std::uint64_t supersample = std::uint64_t(description.shading.supersample);
    const std::uint64_t gridRows = std::uint64_t(description.height) * supersample;
    if (rows >= description.height)
        return gridRows;
    const std::uint64_t reach = std::uint64_t(PictureShader::cellReach(description.shading));
    return std::min(gridRows, std::uint64_t(std::max(rows, 1)) * supersample + 2 * reach);
}

namespace {

// The buffers of one thread shading a band of `rows` rows; the window's renderer needs none.
std::uint64_t shaderBytes(const PictureDescription &description, int rows)
{
    if (description.windowWay)
        return 0;
    return PictureShader::bandBytes(description.shading,
                                    Accumulator::kindFor(description.shading.shading, description.colouring),
                                    description.width, rows, description.rowBytes());
}

} // namespace

std::uint64_t bandBytes(const PictureDescription &description, int rows)
{
    rows = std::clamp(rows, 1, description.height);
    const std::uint64_t width = std::uint64_t(description.width);
    // The PNG writer's row and the one it is filled from.
    const std::uint64_t pngRows = 2 * description.rowBytes();
    if (description.windowWay) {
        // The band's pixels, and a row of hits for the tone map.
        return std::uint64_t(rows) * width * sizeof(std::uint32_t) + width * sizeof(float) + pngRows;
    }
    const std::uint64_t columns = width * std::uint64_t(description.shading.supersample);
    const CellKind kind = Accumulator::kindFor(description.shading.shading, description.colouring);
    const std::uint64_t cells = heldCellRows(description, rows) * columns * Accumulator::bytesPerCell(kind)
                                + (rows < description.height ? columns * sizeof(std::uint64_t) : 0);
    // The passes through the maps.
    const std::uint64_t passes
        = description.estimatesFromMaps()
              ? MapPasses::bytesFor(columns, heldCellRows(description, rows), description.maps.maps.size())
              : 0;
    return cells + passes + shaderBytes(description, rows) + pngRows;
}

int shadingThreads(const PictureDescription &description, const RunPlan &plan, const BandPlan &bands)
{
    const int wanted
        = std::min(drawingThreads(plan), (bands.rows + PictureShader::BandRows - 1) / PictureShader::BandRows);
    const std::uint64_t used = bandBytes(description, bands.rows);
    const std::uint64_t each = shaderBytes(description, bands.rows);
    const std::uint64_t memory = memoryOf(plan);
    if (wanted <= 1 || each == 0 || used >= memory)
        return 1;
    return int(std::min<std::uint64_t>(std::uint64_t(wanted), 1 + (memory - used) / each));
}

std::uint64_t threadCopyBytes(const PictureDescription &description, const RunPlan &plan)
{
    if (description.windowWay)
        return 0;
    const std::uint64_t columns = std::uint64_t(description.width) * std::uint64_t(description.shading.supersample);
    const CellKind kind = Accumulator::kindFor(description.shading.shading, description.colouring);
    return std::uint64_t(chainThreads(description, plan) - 1) * heldCellRows(description, description.height) * columns
           * Accumulator::bytesPerCell(kind);
}

// A copy of the cells for each drawing thread pays only where the drawing is long beside the work
// of a copy, clearing it and adding it up at the end, and where the copies are small. Measured
// with map colours in 2 x 2 cells on two threads: at 1920x1080 (a copy of 127 MiB), copies take
// 0.74 times as long as passing hits at 12 points a cell, and as long at 3.6; at 4096x4096 (1 GiB),
// 1.3 times as long at 3 points a cell and at 15, the two copies waiting on memory and the system
// clearing a gigabyte more.
constexpr std::uint64_t MinCopyPointsPerCell = 8;
constexpr std::uint64_t MaxCopyBytes = std::uint64_t(256) << 20;

bool cellsPerThread(const PictureDescription &description, const RunPlan &plan, const BandPlan &bands)
{
    if (bands.count != 1 || chainThreads(description, plan) <= 1 || description.windowWay)
        return false;
    const std::uint64_t copies = threadCopyBytes(description, plan);
    const std::uint64_t cells = heldCellRows(description, description.height) * std::uint64_t(description.width)
                                * std::uint64_t(description.shading.supersample);
    const std::uint64_t shaders
        = std::uint64_t(shadingThreads(description, plan, bands) - 1) * shaderBytes(description, description.height);
    return description.points / cells >= MinCopyPointsPerCell
           && copies / std::uint64_t(chainThreads(description, plan) - 1) <= MaxCopyBytes
           && bandBytes(description, description.height) + shaders + copies <= memoryOf(plan);
}

// Binning pays where the cells are far beyond the caches, and costs where they are not: with map
// colours on one thread, at 2896x2896 in 2 x 2 cells (512 MiB of cells) the drawing takes 0.80 times
// as long with it, at 4096x4096 (1 GiB) 0.67 times, and at 1920x1080 (127 MiB) 1.5 times. Lists of
// 4 M hits do as well as any longer (16 M: 1.1 times as long), 2 M slightly worse (1.06 times).
constexpr std::uint64_t MinBinnedCellBytes = std::uint64_t(256) << 20;
constexpr std::size_t BinnedHits = std::size_t(4) << 20;

std::uint64_t threadBinBytes(const PictureDescription &description, const RunPlan &plan)
{
    // A list gathered into and a sorted list added from.
    return std::uint64_t(chainThreads(description, plan)) * 2 * BinnedHits * sizeof(Hit);
}

std::uint64_t drawingBytes(const PictureDescription &picture, const RunPlan &plan, const BandPlan &bands)
{
    return bandBytes(picture, bands.rows) + (cellsPerThread(picture, plan, bands) ? threadCopyBytes(picture, plan) : 0)
           + (binnedHits(picture, plan, bands) != 0 ? threadBinBytes(picture, plan) : 0);
}

std::size_t binnedHits(const PictureDescription &description, const RunPlan &plan, const BandPlan &bands)
{
    if (description.windowWay)
        return 0;
    const std::uint64_t columns = std::uint64_t(description.width) * std::uint64_t(description.shading.supersample);
    const CellKind kind = Accumulator::kindFor(description.shading.shading, description.colouring);
    const std::uint64_t cellBytes = heldCellRows(description, bands.rows) * columns * Accumulator::bytesPerCell(kind);
    if (cellBytes <= MinBinnedCellBytes)
        return 0;
    return bandBytes(description, bands.rows) + threadBinBytes(description, plan) <= memoryOf(plan) ? BinnedHits : 0;
}

std::uint64_t pictureBytes(const PictureDescription &description)
{
    return bandBytes(description, description.height);
}

BandPlan planBands(const PictureDescription &description, const RunPlan &plan)
{
    const std::uint64_t memory = memoryOf(plan);
    const std::uint64_t columns = std::uint64_t(description.width) * std::uint64_t(description.shading.supersample);
    // A band's cells are indexed in 32 bits, however much memory there is.
    const auto fits = [&](int rows) {
        return bandBytes(description, rows) <= memory
               && (description.windowWay || heldCellRows(description, rows) * columns <= Accumulator::MaxCells);
    };
    if (fits(description.height))
        return {description.height, 1};
    if (description.estimatesFromMaps()
        && heldCellRows(description, description.height) * columns > Accumulator::MaxCells)
        throw RenderError(RenderError::BadInput, "--estimator maps draws the whole picture at once, and a "
                                                     + sizeOf(description) + " picture with --supersample "
                                                     + std::to_string(description.shading.supersample)
                                                     + " has more than 2^32 cells; choose a smaller --size or "
                                                       "--supersample, or the kernel estimator (--estimator R)");
    if (description.estimatesFromMaps())
        throw RenderError(RenderError::BadInput,
                          "the estimate from the maps (--estimator maps, the default for a "
                          "picture of up to 2^26 cells, such as 5120x2880 with "
                          "--supersample 2) needs the whole picture in memory at once: a "
                              + sizeOf(description) + " picture with --supersample "
                              + std::to_string(description.shading.supersample) + " needs a --memory of "
                              + byteSize(bandBytes(description, description.height))
                              + "; the kernel estimator (--estimator 4) draws it in bands within less");
    if (!fits(1)) {
        if (bandBytes(description, 1) <= memory)
            throw RenderError(RenderError::BadInput,
                              "--size " + sizeOf(description) + " with --supersample "
                                  + std::to_string(description.shading.supersample)
                                  + " makes rows of more than 2^32 cells; choose a smaller --supersample");
        throw RenderError(RenderError::BadInput, "--memory: " + byteSize(memory) + " is too small for a "
                                                     + sizeOf(description) + " picture, whose thinnest band needs "
                                                     + byteSize(bandBytes(description, 1)));
    }
    // The most rows that fit: fits(low) holds, fits(high) does not.
    int low = 1;
    int high = description.height;
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    // As few bands, of rows as even as can be.
    const int count = (description.height + low - 1) / low;
    const int rows = (description.height + count - 1) / count;
    return {rows, (description.height + rows - 1) / rows};
}
