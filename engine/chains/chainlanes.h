#pragma once

// Chains advanced several at a time, one in each lane of a vector register.
//
// A processor starts several independent multiplications a cycle, but one chain's points wait on
// one another: each is made from the last. With many chains there is independent work, so a path
// with vector registers runs four (AVX2) or eight (AVX-512) chains side by side: the generators'
// 64-bit multiplications, the map choices, the maps and the hits, lane by lane. Each lane does
// exactly what one chain does alone, operation for operation and in the same order, without fused
// multiply-adds, so the chains' points are the same on every path; and since counting adds whole
// numbers, so is the picture.

#include "accumulator.h"
#include "mapchoice.h"
#include "simdpath.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The colour coordinate while a chain runs, in fixed point with 2^30 for 1, so that the sum of
// two fits in 32 bits; hits carry it in ShadeOne units.
inline constexpr int ChainShadeBits = 30;

// The most lanes a path has.
inline constexpr int MaxLanes = 8;

// The maps as the lanes read them: each coefficient in a table of its own, the colour coordinate
// each map pulls points towards, and the map choice's bounds and guide. The tables are padded to a
// multiple of 16 entries, so that a path can load 8 or 16 of them into a register whole.
struct LaneMaps
{
    std::vector<double> a, b, c, d, e, f;
    std::vector<std::uint32_t> shade;
    // The map choice's bounds and guide table (MapChoice).
    const std::uint32_t *bounds = nullptr;
    const std::uint32_t *guide = nullptr;
    std::uint32_t count = 0;
};

// The chains of a group of lanes: lane k holds one chain's point, colour coordinate and generator.
struct alignas(64) LaneChains
{
    double x[MaxLanes] = {};
    double y[MaxLanes] = {};
    std::uint64_t state[MaxLanes] = {};
    std::uint32_t shade[MaxLanes] = {};
};

// Where the hits go: the view on the picture's grid of cells, and the rows of it the accumulator
// holds, from firstRow on.
struct LaneTarget
{
    double left;
    double top;
    double perUnitX;
    double perUnitY;
    double columns;
    double rowStart;
    double rowEnd;
    std::uint32_t width;
    std::uint32_t firstRow;
};

// How far ahead of the hit it adds a kernel asks for the cell of a pending hit: the cells are
// scattered over far more memory than the processor's caches hold, and a kernel that waited for
// each would wait more than it draws.
inline constexpr std::ptrdiff_t PrefetchAhead = 64;

// Hits waiting to be added to the accumulator.
struct PendingHits
{
    const Hit *next;
    const Hit *end;
};

// Moves every lane's chain on by `steps` points and writes the hits that fall in the target to
// `hits`, which must have room for steps · lanes + MaxLanes; returns how many it wrote. Along the
// way it adds up to one pending hit a lane and step to the accumulator. A point that is no longer
// a finite number is dropped, and its chain starts again from (0, 0).
using LaneKernel
    = std::size_t (*)(LaneChains &chains, std::size_t steps, const LaneMaps &maps, const LaneTarget &target, Hit *hits,
                      PendingHits &pending, const AccumulatorCells &cells);

// The number of chains a path advances at once: 1 for SimdPath::None.
int laneCount(SimdPath path);

// The kernel of a path with lanes for `maps` maps, adding hits to cells of that kind.
LaneKernel laneKernel(SimdPath path, CellKind kind, std::uint32_t maps);

// Those of each path, in files of their own, where only the kernels use its instructions.
LaneKernel avx2LaneKernel(CellKind kind, std::uint32_t maps);
LaneKernel avx512LaneKernel(CellKind kind, std::uint32_t maps);
