#pragma once

// A long drawing's state on disk, so that it survives a stop: where each chain stands, the cells
// counted so far, the band being drawn and the finished rows of the bands before it.
//
// A checkpoint is written whole or not at all (beside its name, then renamed), and read back only
// by the same version of the program for the same picture: the recipe of the picture, less its
// number of points, which may have grown since, names what it belongs to. A file that is not a
// checkpoint, another version's, another picture's, or one damaged in any byte (a CRC-32 covers
// it all) is refused before any of it is used.

#include "accumulator.h"
#include "chainrender.h"

#include <cstdint>
#include <string>
#include <vector>

struct Checkpoint
{
    // The picture it belongs to: its recipe without the points.
    std::string identity;
    // The points the drawing was going to when it stopped.
    std::uint64_t points = 0;
    // The band being drawn, of how many.
    std::uint32_t band = 0;
    std::uint32_t bands = 1;
    std::vector<ChainState> chains;
    // The samples of the rows of the bands before `band`, as the PNG file takes them.
    std::vector<std::uint8_t> rows;
};

// Writes `checkpoint` and the cells of `accumulator` to `path`. Throws RenderError: exit status 2
// for a name that cannot be written, 1 for a failure of the system (a full disk).
void saveCheckpoint(const std::string &path, const Checkpoint &checkpoint, const Accumulator &accumulator);

// Reads the checkpoint at `path` into `checkpoint` and `accumulator`, whose kind and size must be
// those it was saved with. Returns false, and changes nothing, when there is no file at `path`.
// Throws RenderError (exit status 2) for a file that cannot be read, is not a checkpoint, is
// another version's or another picture's (not `identity`), or is damaged; `checkpoint` is then
// untouched, but the accumulator's cells may hold part of the file and must not be used.
bool loadCheckpoint(const std::string &path, const std::string &identity, Checkpoint &checkpoint,
                    Accumulator &accumulator);
