#pragma once

// The memory a picture takes, and the bands and threads it is drawn in within the memory a run may
// take. None of it changes a byte of the picture.

#include "picture.h"
#include "picturedescription.h"
#include "runplan.h"

#include <cstdint>
#include <string>

// The memory the picture's buffers may take: --memory, else half of the machine's, or of the
// address space or data the process may have (ulimit -v, -d) where that is less.
std::uint64_t memoryOf(const RunPlan &plan);

// The bytes of memory a band of `rows` rows of the picture needs while it is drawn and
// written: its cells (or the window's pixels), with the rows its shading reads beyond it, one
// shading thread's buffers and the PNG file's rows. The bands are planned on these, so that they
// do not depend on the number of threads: a drawing may go on from its checkpoint with another.
std::uint64_t bandBytes(const PictureDescription &picture, int rows);
// The rows of cells the accumulator holds for a band of `rows` rows: the band's own, and those its
// shading reads beyond it on either side, within the grid.
std::uint64_t heldCellRows(const PictureDescription &picture, int rows);
// The same for the whole picture in one band.
std::uint64_t pictureBytes(const PictureDescription &picture);

// The fewest bands whose buffers fit memoryOf(plan), all but the last of the same rows, each
// with fewer than 2^32 cells. Throws RenderError (bad input) when not even a band of one row
// fits.
BandPlan planBands(const PictureDescription &picture, const RunPlan &plan);

// The threads that shade the bands of `bands`: as many as draw, as far as the buffers of those
// beyond the first fit the memory the band leaves; at least one.
int shadingThreads(const PictureDescription &picture, const RunPlan &plan, const BandPlan &bands);

// Whether each drawing thread counts into cells of its own: when the picture is drawn in one band,
// with many points a cell, in cells small enough, and a copy of its cells for every thread beyond
// the first fits memoryOf(plan) beside it. No hit then passes between threads, which is faster
// there; the picture is the same.
bool cellsPerThread(const PictureDescription &picture, const RunPlan &plan, const BandPlan &bands);
// The bytes those copies take.
std::uint64_t threadCopyBytes(const PictureDescription &picture, const RunPlan &plan);

// The hits each drawing thread gathers and sorts into bins of cells before it adds them, or 0 for
// none: where the cells a band holds are too large for the processor's caches, and the lists
// (threadBinBytes()) fit memoryOf(plan) beside the band. The picture is the same.
std::size_t binnedHits(const PictureDescription &picture, const RunPlan &plan, const BandPlan &bands);
// The bytes those lists take, for all drawing threads.
std::uint64_t threadBinBytes(const PictureDescription &picture, const RunPlan &plan);

// All a band's drawing takes at once: the band's buffers, and the threads' copies of the cells and
// their lists of hits where the drawing has them.
std::uint64_t drawingBytes(const PictureDescription &picture, const RunPlan &plan, const BandPlan &bands);

// The threads that work on a picture: those asked for, at most one for each processor the program
// may run on.
int drawingThreads(const RunPlan &plan);
// Of those, the threads its chains are drawn on: at most one for each group of chains drawn
// together (chainUnits()).
int chainThreads(const PictureDescription &picture, const RunPlan &plan);

// A number of bytes in the binary unit that suits it: 512 B, 3.5 MiB, 1.0 GiB.
std::string byteSize(std::uint64_t bytes);
// The picture's size as --size takes it: 1920x1080.
std::string sizeOf(const PictureDescription &picture);
// The message of a picture whose buffers could not be had.
std::string notEnoughMemory(const PictureDescription &picture, std::uint64_t bytes);
