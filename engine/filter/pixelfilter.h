#pragma once

// The third stage: from cells down to output pixels.
//
// Each pixel takes its value from the cells around it, weighted by a Gaussian whose radius is
// given in output pixels: e^(-2 (d / R)^2) for a cell whose centre is d pixels from the pixel's
// centre, up to d = R, and never less than the pixel's own cells. A radius of 0 is a box over each
// pixel's own cells, and plain shading always takes the box: its pixels are the share of their
// cells that were hit. The weights add up to the number of a pixel's cells, so a pixel holds
// the hits of one pixel's area, whatever the supersampling.
//
// The filter is separable: along rows first, then down the columns, each sum in a fixed order.

#include "cellband.h"

#include <vector>

// The default radius, chosen by measurement (bench/quality.cpp).
inline constexpr double DefaultFilterRadius = 1;

class PixelFilter
{
public:
    static constexpr double MaxRadius = 10;

    PixelFilter(double radius, int supersample);

    int supersample() const { return m_supersample; }
    // How many rows of cells beyond a pixel's own the filter reads, above and below.
    int reach() const { return m_reach; }
    // The same for a filter of this radius and supersampling, without making its weights.
    static int reachOf(double radius, int supersample);

    // The rows of cells the pixel rows `pixelRows` read, within a grid of `cellRows` rows.
    RowSpan cellRowsRead(RowSpan pixelRows, int cellRows) const;

    // Fills `out` with the pixel rows `pixelRows` from `cells`, which holds at least the rows of
    // cells they read, of a grid of `cellRows` rows.
    void filter(const Band &cells, int cellRows, RowSpan pixelRows, Band &out) const;
    // The same, with `across` to hold the rows filtered along the way: a band's worth, which a
    // caller that filters band after band keeps rather than has the system lend it anew.
    void filter(const Band &cells, int cellRows, RowSpan pixelRows, Band &out, Band &across) const;

    // The weights of the cells of one pixel along one axis, from the cell `reach()` before its
    // first to the cell `reach()` after its last.
    const std::vector<float> &weights() const { return m_weights; }

private:
    int m_supersample;
    int m_reach = 0;
    std::vector<float> m_weights;
};
