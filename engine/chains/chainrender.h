#pragma once

// Pictures of any IFS at any size, drawn by many independent chains on several threads.
//
// A chain is one run of random iteration from (0, 0) with a generator of its own: chain j starts
// the program's generator j · 2^40 draws on from the seed. The points are split evenly over the
// chains; every point that falls in the picture is counted in one shared Accumulator. Threads take
// whole chains, and counting is addition of whole numbers, so the picture depends on the maps,
// the view, the point count, the number of chains and the seed, never on the threads or their
// timing.

#include "accumulator.h"
#include "ifs.h"
#include "mapchoice.h"
#include "planeview.h"
#include "simdpath.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

struct ChainPlan
{
    const IfsMaps &maps;
    const MapChoice &choice;
    // The view on the accumulator's cells, and their grid.
    PixelView view;
    int width = 0;
    int height = 0;
    std::uint64_t points = 0;
    std::uint32_t chains = 1;
    // The generator's state before the first draw of chain 0.
    std::uint64_t seed = 0;
    int threads = 1;
    // The accumulator holds the rows [firstRow, firstRow + height) of the view's grid: a band of
    // a taller picture, drawn with the whole picture's view so that its cells are the same.
    int firstRow = 0;
    // The instructions the chains are drawn with; every path draws the same picture.
    SimdPath simd = widestSimdPath();
    // Whether each thread counts into a copy of the cells of its own, the copies added up at the
    // end: no hit passes between threads then, at the cost of a copy of the cells for every thread
    // beyond the first. Otherwise threads share the cells, each adding the hits of its own part.
    bool cellsPerThread = false;
    // Hits each thread gathers before it adds them, sorted into bins of neighbouring cells; 0
    // adds each block's hits as they come. Hits all over a grid far larger than the caches each
    // wait for memory; in the order of the bins, the cells they fall in are near one another. The
    // thread keeps two lists of that many hits (8 bytes each): the one it gathers into, and the
    // sorted one it adds from while it draws.
    std::size_t binnedHits = 0;
    // The cells of a bin, 2^binShift: by default 2 MiB of them with colour sums, one large page,
    // which measured faster than bins of 512 KiB or 8 MiB.
    int binShift = 17;
};

// The points a chain draws before the first it counts, when there is more than one chain: the
// first points of a chain lie off the attractor, between (0, 0) and it.
inline constexpr std::uint64_t ChainWarmUp = 20;
// The draws between the starts of two chains.
inline constexpr std::uint64_t ChainStride = std::uint64_t(1) << 40;

// Where a chain stands: its generator, point and colour coordinate (in units of 2^-30), and how many
// of its points it has drawn. A chain that has not started has drawn none, and still has its first
// points to drop.
struct ChainState
{
    bool started = false;
    std::uint64_t generator = 0;
    double x = 0;
    double y = 0;
    std::uint32_t shade = 0;
    std::uint64_t drawn = 0;

    friend bool operator==(const ChainState &, const ChainState &) = default;
};

// The points chain `chain` draws of the plan's: an even share, the first points % chains chains one
// more.
inline std::uint64_t chainShare(const ChainPlan &plan, std::uint32_t chain)
{
    return plan.points / plan.chains + (chain < plan.points % plan.chains ? 1 : 0);
}

// The parts the chains are drawn in, each by one thread at a time: groups of as many chains as
// `simd` has lanes, advanced together, and the chains left over alone. A drawing takes at most
// this many threads: 64 chains on AVX-512 are 8 groups, and a ninth thread would have none to draw.
std::uint32_t chainUnits(std::uint32_t chains, SimdPath simd, CellKind kind, std::size_t maps);

// Draws the plan's points into `accumulator`, whose grid is the plan's width x height. `progress`, when set, is
// called on the calling thread about ten times a second with the number of points drawn so far,
// and once at the end. Draws on at most chainUnits() of the plan's threads. Throws
// std::system_error when no thread can be started.
void drawChains(const ChainPlan &plan, Accumulator &accumulator,
                const std::function<void(std::uint64_t)> &progress = {});

// The same, as a drawing that can stop and go on later. `chains` holds a state for each of the
// plan's chains: each chain goes on from its own (all unstarted at first) until it has drawn its
// share of the plan's points, and `chains` is left holding where each stands. `stop`, when it turns
// true, stops every chain at its next block, with all its hits so far added to the accumulator:
// a later call with the same accumulator and states draws the rest, and the cells end as one
// uninterrupted drawing leaves them. The plan's points may have grown in between; a chain that
// has drawn more than its share is an error (std::invalid_argument). Returns whether every chain
// has drawn its share.
bool drawChains(const ChainPlan &plan, Accumulator &accumulator, std::vector<ChainState> &chains,
                const std::atomic<bool> &stop, const std::function<void(std::uint64_t)> &progress = {});
