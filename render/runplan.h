#pragma once

#include "simdpath.h"

#include <cstdint>
#include <optional>
#include <string>

// How a picture's work is done: where it goes, on how many threads, with which instructions, within
// how much memory, and whether it keeps checkpoints. Nothing here changes a byte of the picture,
// which the PictureDescription alone decides.
struct RunPlan
{
    // The PNG file, or "-" for standard output.
    std::string output;
    // As asked; drawing uses at most processorsAvailable() of them.
    int threads = 1;
    SimdPath simd = SimdPath::None;
    // The bytes the picture's buffers may take; a picture that needs more is drawn in bands.
    // Unset: half of the memory the program may have.
    std::optional<std::uint64_t> memory;
    // Where the drawing keeps its state, and how often, in seconds.
    std::string checkpoint;
    double checkpointEvery = 300;
    bool quiet = false;
    // Whether the memory of the cells is kept for a next picture of the same size, as the frames
    // of an animation are: the drawing threads' copies stay after the drawing, and the next frame
    // takes them cleared rather than new from the system, page by page.
    bool keepsMemory = false;
    // Whether the estimate from the maps and the shading wait until the first row is asked for,
    // rather than follow the drawing at once: a sequence draws the next frame meanwhile.
    bool shadesWhenRead = false;
};
