/*
 * Picks the cell layout a picture needs, allocates the grid or a band of it, and counts hits into
 * it. The constructors and uncleared() all end in the one private constructor, which fixes the
 * band before it sizes memory. A grid from uncleared() needs clear() before its first add(), since
 * clearing later would wipe hits already counted.
 */
#include "accumulator.h"

#include <algorithm>
#include <new>
#include <stdexcept>

CellKind Accumulator::kindFor(Shading shading, Colouring colouring)
{
    // Tested first, as the mean colour needs both sum and count, even with plain shading.
    if (colouring == Colouring::ByMap)
        return CellKind::CountsAndShades;
    return shading == Shading::Plain ? CellKind::Flags : CellKind::Counts;
}

std::size_t Accumulator::bytesPerCell(CellKind kind)
{
    switch (kind) {
    case CellKind::Flags:
        return sizeof(std::uint8_t);
    case CellKind::Counts:
        return sizeof(std::uint64_t);
    case CellKind::CountsAndShades:
        break;
    }
    return AccumulatorCells::numbersPerCell(kind) * sizeof(std::uint64_t);
}

Accumulator::Accumulator(int columns, int rows, CellKind kind)
    : Accumulator(columns, rows, kind, 0, rows)
{
}

Accumulator::Accumulator(int columns, int rows, CellKind kind, int firstRow, int heldRows)
    : Accumulator(columns, rows, kind, firstRow, heldRows, Clearing::Now)
{
}

std::unique_ptr<Accumulator> Accumulator::uncleared(int columns, int rows, CellKind kind, int firstRow, int heldRows)
{
    // std::make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<Accumulator>(new Accumulator(columns, rows, kind, firstRow, heldRows, Clearing::Later));
}

void Accumulator::clear()
{
    // A second call, or one on a grid that began zeroed, costs nothing and keeps its hits.
    if (!m_uncleared)
        return;
    if (m_flags)
        std::fill_n(m_flags.get(), std::max<std::size_t>(cellCount(), 1), std::uint8_t(0));
    else
        std::fill_n(m_counts.get(), std::max<std::size_t>(cellCount() * numbers(), 1), std::uint64_t(0));
    m_uncleared = false;
}

// The band's end is clamped from the unclipped firstRow, in 64 bits so the sum cannot overflow:
// with 10 rows, firstRow -2 and heldRows 5 keep rows 0 to 2.
Accumulator::Accumulator(int columns, int rows, CellKind kind, int firstRow, int heldRows, Clearing clearing)
    : m_columns(std::max(columns, 0))
    , m_rows(std::max(rows, 0))
    , m_kind(kind)
    , m_firstRow(std::clamp(firstRow, 0, m_rows))
    , m_heldRows(int(std::clamp<std::int64_t>(std::int64_t(firstRow) + std::max(heldRows, 0), m_firstRow, m_rows))
                 - m_firstRow)
{
    // Exactly MaxCells passes, its last index being 2^32 - 1.
    if (cellCount() > MaxCells)
        throw std::length_error("more cells than 32-bit indices reach");
    // Every cell starts with no hits: now, or once clear() is called.
    bool zero = true;
    if (clearing == Clearing::Later) {
        if (kind == CellKind::Flags)
            m_flags = CellMemory::takenArray<std::uint8_t>(cellCount(), zero);
        else
            m_counts = CellMemory::takenArray<std::uint64_t>(cellCount() * numbers(), zero);
    } else if (kind == CellKind::Flags) {
        m_flags = CellMemory::zeroedArray<std::uint8_t>(cellCount());
    } else {
        m_counts = CellMemory::zeroedArray<std::uint64_t>(cellCount() * numbers());
    }
    m_uncleared = !zero;
    // Zeroed by make_unique; flagRow() reads the same row as bytes.
    if (m_heldRows < m_rows)
        m_empty = std::make_unique<std::uint64_t[]>(std::size_t(m_columns));
}

void Accumulator::add(std::span<const Hit> hits)
{
    const AccumulatorCells target = cells();
    // The kind is chosen once per call, so the loop has no branch on it.
    const auto addAll = [&]<CellKind Kind>() {
        for (const Hit &hit : hits)
            target.add<Kind>(hit);
    };
    switch (m_kind) {
    case CellKind::Flags:
        addAll.template operator()<CellKind::Flags>();
        break;
    case CellKind::Counts:
        addAll.template operator()<CellKind::Counts>();
        break;
    case CellKind::CountsAndShades:
        addAll.template operator()<CellKind::CountsAndShades>();
        break;
    }
}

std::uint64_t Accumulator::hits(std::size_t cell) const
{
    // With colour sums numbers() is 2: cell 3 has its count at 6, its sum at 7.
    return m_flags ? m_flags[cell] : m_counts[cell * numbers()];
}
