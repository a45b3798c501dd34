#pragma once

// The second stage: density estimation on the accumulator's cells.
//
// Where few points fell, a picture is grainy: a cell hit once stands beside cells hit never,
// although the attractor covers both alike. The estimator spreads each cell's hits over a round
// kernel whose radius shrinks as the local count grows, R / count^CURVE output pixels and not
// below MIN, the local count being the most hits of the cell's pixel and its eight neighbours.
// Thin parts, with few hits, are smoothed; dense parts keep their detail; and as the points grow
// the kernels shrink, so the picture converges to the one without the estimator. A kernel spreads
// onto the cells that were hit and, with a quarter of the weight, those beside them: it smooths
// the grain within the outline the points drew and closes pinholes, but draws no halo around it.
// The weights a kernel gives add up to 1: no hit is lost.
//
// Plain shading has no use for densities: each cell hit at all counts as one, the estimator does
// nothing else, and the colour coordinate is the mean of the cell's hits.
//
// The estimator from the maps (MapPasses) takes the kernel's place when asked for.

#include "accumulator.h"
#include "cellband.h"

#include <cstdint>
#include <vector>

class MapPasses;

struct EstimatorSettings
{
    // In output pixels; a radius of 0 turns the estimator off.
    double radius = 0;
    double minimum = 0;
    double curve = 0.4;
    // The estimate from the maps instead of the kernel (the radius and the rest are then unused).
    bool fromMaps = false;

    friend bool operator==(const EstimatorSettings &, const EstimatorSettings &) = default;
};

// The kernel's defaults, chosen by measurement (bench/quality.cpp): what "--estimator R" leaves
// out, and the estimator of a picture that the estimate from the maps cannot take.
inline constexpr EstimatorSettings DefaultKernel{4, 0, 0.7};
// "--estimator 0": no estimate, each cell its own count.
inline constexpr EstimatorSettings NoEstimator{0, DefaultKernel.minimum, DefaultKernel.curve};
// "--estimator maps".
inline constexpr EstimatorSettings FromTheMaps{DefaultKernel.radius, DefaultKernel.minimum, DefaultKernel.curve, true};

class Estimator
{
public:
    // The largest radius taken, in output pixels, and the largest curve.
    static constexpr double MaxRadius = 20;
    static constexpr double MaxCurve = 4;

    // `passes` is the estimate from the maps of the cells estimate() is given, which the
    // estimator needs when the settings ask for it; they must outlive the estimator.
    Estimator(const EstimatorSettings &settings, int supersample, Shading shading, const MapPasses *passes = nullptr);

    // How far a kernel reaches, in rows of cells.
    int reach() const { return m_reach; }
    // How many rows of cells beyond a band's own estimate() reads: the sources whose kernels
    // reach the band, the cells their kernels may spread onto and the hits beside those, and the
    // pixels around each source's own for its local count. None when the estimator is off.
    int rowsRead() const;
    // The same for an estimator of these settings, without making its kernels and tables.
    static int rowsRead(const EstimatorSettings &settings, int supersample, Shading shading);

    // Fills `out` with the estimated cells of the rows `cellRows` of the grid.
    void estimate(const Accumulator &cells, RowSpan cellRows, Band &out) const;

    // The kernel's radius for a pixel hit `count` times, in cells, as it is drawn: in steps of
    // 1/RadiusSteps of a cell.
    double kernelRadius(std::uint64_t count) const;

private:
    static constexpr int RadiusSteps = 4;
    // The share of a kernel's weight on a cell that was not hit but is beside one.
    static constexpr float BesideAHit = 0.25f;
    // Local counts below this have their kernel looked up; counts above are worked out.
    static constexpr std::uint64_t TabledCounts = 1 << 16;

    struct Kernel
    {
        int halfWidth = 0;
        // (2 halfWidth + 1)^2 weights, row by row.
        std::vector<float> weights;
    };

    int kernelIndex(std::uint64_t count) const;
    void copyCells(const Accumulator &cells, RowSpan cellRows, Band &out) const;

    EstimatorSettings m_settings;
    int m_supersample;
    Shading m_shading;
    bool m_fromMaps;
    const MapPasses *m_passes;
    bool m_on;
    int m_reach = 0;
    std::vector<Kernel> m_kernels;
    std::vector<std::uint16_t> m_tabled;
};
