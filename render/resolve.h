#pragma once

// What the user typed, and the subject, settled into the description of a picture and the plan of
// its work: the estimator chosen for the picture, every default filled in, the palette's colours.

#include "options.h"
#include "palette.h"
#include "picturedescription.h"
#include "runplan.h"
#include "subject.h"

#include <cstdint>
#include <string>
#include <vector>

// The most cells a picture may have for its estimator to be, by default, the estimate from the
// maps: 5120x2880 with --supersample 2 has fewer. That estimate needs the whole picture in memory
// at once, about 50 bytes a cell.
inline constexpr std::uint64_t MapsByDefaultCells = std::uint64_t(1) << 26;

// The options with the estimator settled: the one given, else, with log shading, the estimate from
// the maps for a picture of up to MapsByDefaultCells cells whose maps all shrink and whose view
// holds the whole attractor, and the kernel's defaults for any other (a poster, which may be drawn
// in bands; a view into a part of the attractor; maps whose points may wander). The choice
// depends on nothing but the options and the subject, never on the memory or the threads, so the
// picture's bytes don't either; and the recipe names it.
RenderOptions settleEstimator(RenderOptions options, const Subject &subject);

// Why a log picture's estimator is, by default, the kernel and not the estimate from the maps, in
// words that follow "because"; empty where it is the estimate from the maps. The picture's own
// estimator plays no part.
std::string kernelByDefaultBecause(const PictureDescription &picture);

// The picture the options describe, with the estimator and every default settled, and how the
// options ask for its work to be done.
PictureDescription pictureOf(const RenderOptions &options, const Subject &subject);
RunPlan runPlanOf(const RenderOptions &options);

// The number of chains the options ask for, with the default filled in.
std::uint32_t chainCount(const RenderOptions &options);
// Whether the picture is drawn by the window's own renderer.
bool drawsAsWindow(const RenderOptions &options);
// The generator state the drawing starts from.
std::uint64_t seedOf(const RenderOptions &options);

// The colours of --colour maps, or the window's green. Throws RenderError for a palette that
// cannot be read.
Palette loadPalette(const RenderOptions &options);

// The colours of the --palette file. Throws RenderError, bad input, where it is no palette file
// or cannot be read.
std::vector<ColourF> readPaletteFile(const RenderOptions &options);
// Whether the options colour the picture from a palette file rather than a named palette.
bool namesPaletteFile(const RenderOptions &options);
