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
#include <optional>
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
    // The finished rows of the bands before `band`, kept in the rows file beside the checkpoint
    // (rowsFileOf) as the PNG file takes them, and the CRC-32 of their bytes.
    std::uint64_t rows = 0;
    std::uint32_t rowsCrc = 0;
    std::vector<ChainState> chains;
};

// Writes `checkpoint` and the cells of `accumulator` to `path`. Throws RenderError: exit status 2
// for a name that cannot be written, 1 for a failure of the system (a full disk).
void saveCheckpoint(const std::string &path, const Checkpoint &checkpoint, const Accumulator &accumulator);

// Reads the checkpoint at `path`, every byte of it, without its cells; nullopt when there is no
// file. Throws RenderError (exit status 2) for a file that cannot be read, is not a checkpoint, is
// another version's or another picture's (not `identity`), or is damaged.
std::optional<Checkpoint> readCheckpoint(const std::string &path, const std::string &identity);

// Reads the cells of the checkpoint into `accumulator`, which must be of the kind and band they
// were saved from. Throws as readCheckpoint does, and for cells of another band; the accumulator
// must then not be used.
void readCheckpointCells(const std::string &path, const std::string &identity, Accumulator &accumulator);

// What tells the picture a file of this program's was drawn for (`there`) from the one `here`, by
// their recipes or identities: the first option that differs, as " (--size 300x900 there, 300x901
// here)", or " (other maps)"; empty when one cannot be read. `thereIs` and `hereIs` say where
// each is, where "there" and "here" would not tell (two files): " (--size 300x900 in a.part,
// 300x901 in b.part)".
std::string whatDiffers(const std::string &there, const std::string &here, const std::string &thereIs = "there",
                        const std::string &hereIs = "here");

// The file beside a checkpoint that holds the finished rows.
std::string rowsFileOf(const std::string &path);

// Removes a checkpoint and its rows file, if they are there.
void removeCheckpoint(const std::string &path);
