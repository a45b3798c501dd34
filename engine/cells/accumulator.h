#pragma once

// The first stage of a picture: the hits of the chains' points, counted in a grid of cells.
//
// The grid is the picture's pixels divided S x S (supersampling), so that the later stages can
// place a point within its pixel. A cell keeps only what the shading needs: a flag (plain green),
// a 64-bit hit count, or the count and the sum of the hits' colour coordinates. The count and the
// sum of a cell sit side by side, so that adding a hit touches one cache line, not two: the
// adding waits on memory far more than on arithmetic.
//
// Sums of whole numbers do not depend on the order of the hits, so the grid is the same whatever
// order the chains' points arrive in.
//
// An accumulator may hold a band of the grid's rows only, for a picture too large to keep whole:
// the chains then draw all their points for each band, and keep the hits that fall in it. Rows
// are still numbered in the whole grid, and those outside the band read as never hit. A count
// cannot overflow: 10^12 points, each with a colour coordinate of at most 2^20, stay far below
// 2^64.

#include "cellmemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

// How the points of a picture become colours.
enum class Shading {
    Plain, // a pixel takes the colour in proportion to the share of its cells that were hit
    Log, // the colour fades in with the logarithm of the density of the hits
};
enum class Colouring {
    Green, // the window's green
    ByMap, // the palette, at the mean colour coordinate of the points that hit the pixel
};

// A colour coordinate in fixed point: ShadeOne stands for 1.
inline constexpr std::uint32_t ShadeBits = 20;
inline constexpr std::uint32_t ShadeOne = 1u << ShadeBits;

// One hit of a cell: its index (row · columns + column) and the colour coordinate of the point,
// in ShadeOne units.
struct Hit
{
    std::uint32_t cell;
    std::uint32_t shade;
};

// What the accumulator keeps of each cell.
enum class CellKind {
    Flags, // hit or not, a byte
    Counts, // the number of hits, 64 bits
    CountsAndShades, // that, and the sum of the hits' colour coordinates, 64 bits
};

// Calls `code` with `kind` as a constant it can instantiate templates with, as
// `std::integral_constant<CellKind, K>`, and returns what it returns.
template<typename Code> decltype(auto) withCellKind(CellKind kind, Code &&code)
{
    switch (kind) {
    case CellKind::Flags:
        return code(std::integral_constant<CellKind, CellKind::Flags>{});
    case CellKind::Counts:
        return code(std::integral_constant<CellKind, CellKind::Counts>{});
    case CellKind::CountsAndShades:
        break;
    }
    return code(std::integral_constant<CellKind, CellKind::CountsAndShades>{});
}

// The cells of an accumulator, for adding hits where every cycle counts. With colour sums, `counts`
// holds two numbers a cell: its count, then its colour sum.
struct AccumulatorCells
{
    std::uint8_t *flags = nullptr;
    std::uint64_t *counts = nullptr;

    // Asks the processor to fetch a hit's cell, to be added a little later without waiting.
    template<CellKind Kind> void prefetch(const Hit &hit) const
    {
        if constexpr (Kind == CellKind::Flags)
            __builtin_prefetch(flags + hit.cell, 1);
        else
            __builtin_prefetch(counts + std::size_t(hit.cell) * numbersPerCell(Kind), 1);
    }

    template<CellKind Kind> void add(const Hit &hit) const
    {
        if constexpr (Kind == CellKind::Flags) {
            flags[hit.cell] = 1;
        } else if constexpr (Kind == CellKind::Counts) {
            ++counts[hit.cell];
        } else {
            std::uint64_t *cell = counts + 2 * std::size_t(hit.cell);
            cell[0] += 1;
            cell[1] += hit.shade;
        }
    }

    // The 64-bit numbers a cell of the kind takes: none for a flag.
    static constexpr std::size_t numbersPerCell(CellKind kind)
    {
        return kind == CellKind::Flags ? 0 : kind == CellKind::Counts ? 1 : 2;
    }
};

// A row of the cells' counts, or of their colour sums: every `step`-th number from `first`.
class CellNumbers
{
public:
    CellNumbers() = default;
    CellNumbers(const std::uint64_t *first, std::size_t step)
        : m_first(first)
        , m_step(step)
    {
    }

    std::uint64_t operator[](std::size_t column) const { return m_first[column * m_step]; }
    // Whether the kind keeps these numbers.
    explicit operator bool() const { return m_first != nullptr; }

private:
    const std::uint64_t *m_first = nullptr;
    std::size_t m_step = 1;
};

class Accumulator
{
public:
    // Every cell index of the rows held must fit in 32 bits.
    static constexpr std::uint64_t MaxCells = std::uint64_t(1) << 32;

    // What the shading needs of each cell.
    static CellKind kindFor(Shading shading, Colouring colouring);
    static std::size_t bytesPerCell(CellKind kind);

    // A grid of columns x rows cells, none hit. Throws std::bad_alloc when the memory cannot be
    // had, std::length_error when there are more than MaxCells cells.
    Accumulator(int columns, int rows, CellKind kind);
    // The same grid, of which only the rows [firstRow, firstRow + heldRows) are kept; the band is
    // clipped to the grid. Throws as above, counting the cells held.
    Accumulator(int columns, int rows, CellKind kind, int firstRow, int heldRows);

    // The same grid, whose cells may hold the hits of a grid before until clear() is called: for
    // a grid that the thread which is to count into it clears, a drawing thread's copy of the
    // cells, so that the threads clear their copies at once rather than one after the other.
    static std::unique_ptr<Accumulator> uncleared(int columns, int rows, CellKind kind, int firstRow, int heldRows);
    // Clears the cells of a grid made uncleared(), where they may hold hits.
    void clear();

    int columns() const { return m_columns; }
    // The whole grid's rows, and the band of them held.
    int rows() const { return m_rows; }
    int firstRow() const { return m_firstRow; }
    int heldRows() const { return m_heldRows; }
    CellKind kind() const { return m_kind; }
    AccumulatorCells cells() { return {m_flags.get(), m_counts.get()}; }

    // Adds the hits, whose cell indices count from the first row held. Threads may add at the same
    // time as long as no cell is in two of their lists.
    void add(std::span<const Hit> hits);

    // The number of hits of a cell, by its index from the first row held (0 or 1 with flags).
    std::uint64_t hits(std::size_t cell) const;
    // The sum of the colour coordinates of a cell's hits; 0 unless the kind keeps them.
    std::uint64_t shades(std::size_t cell) const
    {
        return m_kind == CellKind::CountsAndShades ? m_counts[2 * cell + 1] : 0;
    }
    // Set a cell's count, or its colour sum where the kind keeps them: what a checkpoint holds.
    void setHits(std::size_t cell, std::uint64_t hits) { m_counts[cell * numbers()] = hits; }
    void setShades(std::size_t cell, std::uint64_t shades) { m_counts[cell * 2 + 1] = shades; }

    // A row of cells of the whole grid: `columns()` values each, all 0 outside the rows held.
    // Those the kind does not keep are null.
    const std::uint8_t *flagRow(int row) const
    {
        return m_flags ? held(row) ? m_flags.get() + offset(row) : reinterpret_cast<const std::uint8_t *>(m_empty.get())
                       : nullptr;
    }
    CellNumbers countRow(int row) const
    {
        if (!m_counts)
            return {};
        return held(row) ? CellNumbers(m_counts.get() + offset(row) * numbers(), numbers())
                         : CellNumbers(m_empty.get(), 1);
    }
    CellNumbers shadeRow(int row) const
    {
        if (m_kind != CellKind::CountsAndShades)
            return {};
        return held(row) ? CellNumbers(m_counts.get() + offset(row) * 2 + 1, 2) : CellNumbers(m_empty.get(), 1);
    }

private:
    enum class Clearing { Now, Later };
    Accumulator(int columns, int rows, CellKind kind, int firstRow, int heldRows, Clearing clearing);

    std::size_t cellCount() const { return std::size_t(m_columns) * std::size_t(m_heldRows); }
    bool held(int row) const { return row >= m_firstRow && row < m_firstRow + m_heldRows; }
    std::size_t offset(int row) const { return std::size_t(row - m_firstRow) * std::size_t(m_columns); }
    std::size_t numbers() const { return AccumulatorCells::numbersPerCell(m_kind); }

    int m_columns;
    int m_rows;
    CellKind m_kind;
    int m_firstRow;
    int m_heldRows;
    // Exactly one of m_flags and m_counts is allocated, m_counts with the colour sums beside the
    // counts for CountsAndShades. The memory is handed on to the next grid of its size when this
    // one is done with.
    CellMemory::Array<std::uint8_t> m_flags;
    CellMemory::Array<std::uint64_t> m_counts;
    // A row of no hits, what the rows outside the band read.
    std::unique_ptr<std::uint64_t[]> m_empty;
    // Whether the cells may hold a grid's before them, till clear().
    bool m_uncleared = false;
};
