#pragma once

// The pictures zarnik1-render draws. A preset or an entry in plain green with one chain and no view
// of its own is drawn by the window's own renderer (renderRun) on an in-memory surface of the
// picture's size, so it is the window's picture pixel for pixel (an entry in the view fitted to
// it, as the window shows one). Everything else is drawn by the chain renderer into the
// accumulator's cells, and shaded by the stages after it (estimator, filter, tone map) a few bands
// at a time, as the PNG file takes the rows. A picture whose buffers do not fit the memory is drawn
// in horizontal bands either way: every band runs the whole drawing again and keeps only its own
// rows, with those its shading reaches beyond them, and its rows stream into the PNG file before
// the next band is drawn.

#include "accumulator.h"
#include "chainrender.h"
#include "ifs.h"
#include "mapchoice.h"
#include "palette.h"
#include "picture.h"
#include "picturedescription.h"
#include "runplan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What a drawing tells as it goes, for a progress bar. Every function may be called from the
// thread that asked for the picture or its rows; pointsDrawn() from any drawing thread.
class DrawingObserver
{
public:
    virtual ~DrawingObserver() = default;
    // Once the picture is set up (its memory had, its view found) and the first point is about
    // to be drawn.
    virtual void drawingStarts() { }
    // As each band of a picture of several starts: its number from 1, and the number of bands.
    virtual void bandStarts(int /*band*/, int /*count*/) { }
    // From time to time: the points of the band drawn so far.
    virtual void pointsDrawn(std::uint64_t /*done*/) { }
    // Once every point is drawn and the estimate from the maps starts.
    virtual void estimatingStarts() { }
};

// Draws the picture, in `palette`, in the bands planBands() gives, telling `observer` (when
// given) how it goes; the observer must outlive the picture, whose later bands are drawn as their
// first rows are asked for. The first band is drawn before this returns. Throws RenderError: bad
// input when the memory allows no band, run time when it cannot be had.
std::unique_ptr<Picture> drawPicture(const PictureDescription &picture, const RunPlan &plan, const Palette &palette,
                                     DrawingObserver *observer = nullptr);

// The cells a band of the picture is drawn into, none hit: the whole grid for a picture of one
// band, else the band's rows with those its shading reaches beyond them. Throws std::bad_alloc.
std::unique_ptr<Accumulator> bandCells(const PictureDescription &picture, const BandPlan &bands, int band);

// The chains [first, end) of a picture's.
struct ChainRange
{
    std::uint32_t first = 0;
    std::uint32_t end = 0;

    friend bool operator==(const ChainRange &, const ChainRange &) = default;
};

class CheckpointKeeper;

// Draws a picture's chains into the cells of its bands, at each instant of a frame blurred by its
// motion (every instant with its share of the points and its own seed), as the plan says: on its
// threads and instructions, with the threads' own cells or binned hits where the memory allows,
// keeping checkpoints where it has a keeper. Any subset of the chains may be drawn into cells of
// their own: the cells of all the subsets added up are the cells of the whole drawing.
class CellDrawer
{
public:
    CellDrawer(const PictureDescription &picture, const RunPlan &plan, const BandPlan &bands, DrawingObserver &observer,
               std::shared_ptr<CheckpointKeeper> keeper = nullptr);

    // Draws the chains of `chains` into `cells`, band `band`'s; the observer is told the points
    // drawn of them.
    void draw(Accumulator &cells, int band, ChainRange chains) const;

    // The plan of the chains for `cells`, of a picture of one instant: for a caller that draws
    // them on its own, with drawChains().
    ChainPlan plan(const Accumulator &cells) const;
    // The states the chains start from to draw only those of `chains`: the others stand as if they
    // had drawn their shares. Sets `others` to the points of those.
    static std::vector<ChainState> statesFor(const ChainPlan &plan, ChainRange chains, std::uint64_t &others);

private:
    // An instant a picture is drawn at: its maps and how they are chosen, its share of the points
    // and the seed its chains start from.
    struct Instant
    {
        IfsMaps maps;
        MapChoice choice;
        std::uint64_t points;
        std::uint64_t seed;
    };

    ChainPlan planOf(const Instant &instant, const Accumulator &cells) const;

    std::vector<Instant> m_instants;
    PixelView m_view;
    int m_columns;
    std::uint32_t m_chains;
    SimdPath m_simd;
    int m_threads;
    bool m_copies;
    std::size_t m_binned;
    std::shared_ptr<CheckpointKeeper> m_keeper;
    DrawingObserver &m_observer;
};

// Fills the cells of band `band` (from 0) of a picture: draws them, or reads them.
using CellsFill = std::function<void(Accumulator &cells, int band)>;

// The picture shaded from cells that `fill` fills for each band as its first row is asked for,
// in the bands of `bands`, from band `first` on, which is filled before this returns. A picture's
// rows are asked for in order. Throws RenderError for an estimate from the maps whose view cuts
// the attractor.
std::unique_ptr<Picture> shadedPicture(const PictureDescription &picture, const RunPlan &plan, const Palette &palette,
                                       const BandPlan &bands, CellsFill fill, DrawingObserver &observer, int first = 0);
