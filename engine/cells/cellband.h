#pragma once

// A band of rows of a grid, as the stages after the accumulator pass it on: for each place its
// hits and the sum of their colour coordinates (0 to 1 each), in single precision.
//
// The stages work on bands so that a picture never needs a second copy of its whole grid in
// memory; each computes a place from the same inputs in the same order wherever the band starts,
// so a picture shaded band by band is the picture shaded whole, to the bit.

#include <cstddef>
#include <vector>

// Rows [first, first + count) of a grid: a band of pixel rows, or of cell rows.
struct RowSpan
{
    int first = 0;
    int count = 0;

    int end() const { return first + count; }
};

struct Band
{
    int columns = 0;
    // The band's first row in the whole grid, and its number of rows.
    int firstRow = 0;
    int rows = 0;
    bool hasShades = false;
    std::vector<float> hits;
    // Empty unless hasShades.
    std::vector<float> shades;

    // Sizes the band and sets every value to 0.
    void reset(int columnCount, int first, int rowCount, bool withShades)
    {
        columns = columnCount;
        firstRow = first;
        rows = rowCount;
        hasShades = withShades;
        const std::size_t size = std::size_t(columnCount) * std::size_t(rowCount > 0 ? rowCount : 0);
        hits.assign(size, 0.0f);
        shades.assign(withShades ? size : 0, 0.0f);
    }

    // Row `row` of the whole grid, which must be in the band.
    float *hitRow(int row) { return hits.data() + offset(row); }
    const float *hitRow(int row) const { return hits.data() + offset(row); }
    float *shadeRow(int row) { return hasShades ? shades.data() + offset(row) : nullptr; }
    const float *shadeRow(int row) const { return hasShades ? shades.data() + offset(row) : nullptr; }

private:
    std::size_t offset(int row) const { return std::size_t(row - firstRow) * std::size_t(columns); }
};
