#pragma once

// The second stage, by another route: density estimation from the maps themselves
// (`--estimator maps`).
//
// The chains' points sample the attractor's invariant measure mu, which the maps carry onto
// itself: mu = sum_i p_i f_i(mu). Pushing the counted cells through every map, weighted by the
// map's probability, gives an estimate with the same mean and less noise: where map i's image
// lies, its variance is p_i^2 times the counts' (a pass takes the noise down by about
// sum_i p_i^2: 0.125 for a carpet of eight maps, 0.5 for a dragon of two). So a picture at 10^6
// points looks like one of many times as many, without the blur a kernel lays over it.
//
// Each cell's hits travel as one particle at their centroid, which an affine map carries exactly,
// so that a line stays a line through the passes; the particles that land in one cell merge at
// their mass-weighted centroid. A cell's particle starts at the cell's centre. Between passes the
// cells merge what lies close, which blurs a little; so where many points fell the estimate leans
// on the cell's own count instead: a cell takes a / (a + L) of the passes' estimate and the rest
// of its own count, L being the hits per output pixel of the 5 x 5 cells around it. With few hits
// the passes carry the picture; as the points grow the counts take over, and the picture converges
// to the one without an estimator.
//
// The passes read cells anywhere in the picture, so they run once on the whole picture's cells;
// the mixing works on any band of rows and gives the bytes of the whole picture. Mass that a map
// would bring in from outside the picture was never counted, so the view must hold the whole
// attractor. The sums are in single precision, and each cell adds what a pass brings it in one
// order, map by map and the particles of each map in raster order, whichever thread fills the
// cell's rows: the same estimate on every machine and for any number of threads. Where the drawing
// threads counted into copies of the cells with map colours, the grid and the particles of a pass
// take over that memory (cellmemory.h: sixteen bytes a cell, as a cell's count and colour sum), so
// that the system need not lend them fresh pages.

#include "accumulator.h"
#include "cellband.h"
#include "cellmemory.h"
#include "ifs.h"
#include "mapchoice.h"
#include "planeview.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class MapPasses
{
public:
    // Passes through the maps, at most. A map that carries a part of the attractor onto another
    // without adding to it (the fern's likeliest, carrying each frond up to the next) leaves the
    // raw hits in place until enough passes have brought mass in by other routes: too few passes
    // leave the fronds beyond their reach grainy, with a seam where the smooth ones end. The fern
    // needs 23.
    static constexpr int Passes = 24;
    // The passes stop earlier once they have taken the variance of the counts' noise down to this
    // share, a pass taking it down by about the sum of the squared probabilities of the maps:
    // the carpet's eight maps of 1/8 get there in 4 passes (1/4096), the dragon's two maps of 1/2
    // in 10.
    static constexpr double NoiseLeft = 1.0 / 1000;

    // The passes run for maps drawn with these shares of the draws.
    static int passesFor(const std::vector<double> &probabilities);
    // a above: the hits per output pixel at which the passes and the counts weigh alike.
    static constexpr double Lean = 30;
    // Half the side of the square of cells L is counted in.
    static constexpr int Around = 2;

    // Bytes the passes need for a grid of `columns` x `rows` cells and `maps` maps, at most: the
    // estimate (four floats a cell), the particles of a pass (four floats each, one per hit cell),
    // the bits of the cells the last pass reached, and the bounds of the particles' runs.
    static std::uint64_t bytesFor(std::uint64_t columns, std::uint64_t rows, std::size_t maps);

    // Runs the passes on `cells`, which must hold the whole grid of a picture `supersample` x
    // `supersample` cells a pixel, on `threads` threads. `cellView` places the plane on the cells;
    // each map weighs the share of the draws `choice` gives it, as the chains do.
    MapPasses(const Accumulator &cells, const IfsMaps &maps, const MapChoice &choice, const PixelView &cellView,
              int supersample, int threads = 1);

    // Fills `out` with the estimated cells of the rows `cellRows`: the passes mixed with the
    // counts of `cells`, the accumulator they ran on. Reads Around rows of counts beyond the band
    // on either side.
    void estimate(const Accumulator &cells, RowSpan cellRows, Band &out) const;

    // The passes' own estimate of a cell, before the mixing: its hits and colour sum.
    double passedHits(int row, int column) const { return m_passed[index(row, column)].weight.mass; }
    double passedShade(int row, int column) const { return m_passed[index(row, column)].weight.shade; }

private:
    class Work;

    // What the passes bring into a cell. All bits zero is a cell that nothing reached.
    struct Weight
    {
        float mass;
        // Mass-weighted colour coordinate.
        float shade;
    };
    // Mass-weighted position, in cells.
    struct Centroid
    {
        float x;
        float y;
    };

    std::size_t index(int row, int column) const
    {
        return std::size_t(row) * std::size_t(m_columns) + std::size_t(column);
    }

    int m_columns;
    int m_rows;
    int m_supersample;
    // A cell's weight and centroid side by side: a pass touches one cache line for each particle
    // it carries.
    struct Passed
    {
        Weight weight;
        Centroid centroid;
    };
    CellMemory::Array<Passed> m_passed;
    // A bit a cell: whether the last pass reached it, in whole words a row, so that the threads that
    // fill rows of the grid never share a word.
    std::vector<std::uint64_t> m_reached;
    std::size_t m_wordsPerRow;

    bool reached(int row, int column) const
    {
        return (m_reached[std::size_t(row) * m_wordsPerRow + std::size_t(column >> 6)] >> (column & 63)) & 1;
    }
};
