#pragma once

// Zeroed memory for the grids of cells, handed on from a grid that is done with to the next.
//
// A large picture's grid takes hundreds of megabytes. The system lends a new block its pages one at
// a time, as each is first touched, and a page can cost more to lend than the work done in it,
// many times what clearing memory the program already has costs. So a block given back is kept,
// and the next block asked for of the same size is that one, cleared. The drawing threads' copies
// of the cells become the passes' grid so, and a band's cells the next band's.
//
// A kept block goes back to the system when a block of a size that no kept block has is asked for
// (then every kept block goes, since the program's memory has moved on), when release() is called,
// as the picture does once its passes have taken what they can, or when the program ends. The
// memory plan counts the blocks that are handed on this way beside what follows them.

#include <algorithm>
#include <cstddef>
#include <memory>

namespace CellMemory {

// A block of `bytes` (at least one), all zero: a kept one of that size, cleared, or a new one.
// Throws std::bad_alloc when the memory cannot be had.
void *zeroed(std::size_t bytes);

// The threads a large kept block is cleared on, at most (1 until set; never more than the
// processors): the threads the program's picture may take.
void setClearingThreads(int threads);

// A block of `bytes` (at least one) for a caller that writes it before it reads it, or clears it
// on threads of its own: a kept one of that size as it was left, or a new one, all zero; `zero`
// says which. Throws std::bad_alloc when the memory cannot be had.
void *taken(std::size_t bytes, bool &zero);

// Takes back a block that zeroed() or taken() gave, with the size it was asked for, to keep it.
void giveBack(void *block, std::size_t bytes) noexcept;

// Lets every kept block go back to the system.
void release() noexcept;

// The bytes of the blocks kept.
std::size_t keptBytes();

// A deleter for a block zeroed() gave, which gives it back.
struct GiveBack
{
    std::size_t bytes = 0;
    void operator()(void *block) const noexcept { giveBack(block, bytes); }
};

// An array of `count` cells (at least one) on a block from zeroed(), given back when it goes.
template<typename Cell> using Array = std::unique_ptr<Cell[], GiveBack>;

template<typename Cell> Array<Cell> zeroedArray(std::size_t count)
{
    const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(Cell);
    return Array<Cell>(static_cast<Cell *>(zeroed(bytes)), GiveBack{bytes});
}

// An array of `count` cells of a trivial type on a block from taken().
template<typename Cell> Array<Cell> takenArray(std::size_t count, bool &zero)
{
    const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(Cell);
    return Array<Cell>(static_cast<Cell *>(taken(bytes, zero)), GiveBack{bytes});
}

} // namespace CellMemory
