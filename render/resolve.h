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

// Why a log picture's estimator is, by default, the kernel and not the estimate from the maps, in
// words that follow "because"; empty where it is the estimate from the maps. The picture's own
// estimator plays no part.
std::string kernelByDefaultBecause(const PictureDescription &picture);

// The picture the options describe, with every choice settled from the options and the subject:
// - the estimator: the one given, else, with log shading, the estimate from the maps for a picture
//   of up to MapsByDefaultCells cells whose maps all shrink and whose view holds the whole
//   attractor, and the kernel's defaults for any other (a poster, which may be drawn in bands; a
//   view into a part of the attractor; maps whose points may wander). It depends on nothing but
//   the options and the subject, never on the memory or the threads, so the picture's bytes don't
//   either; and the recipe names it;
// - the supersampling, the chains, the seed and whether it is drawn as the window draws it;
// - the colours of a --palette file, read here once (unless the recipe held them), so that the
//   picture is coloured with what its recipe holds.
// Throws RenderError for a palette file that cannot be read.
PictureDescription pictureOf(const RenderOptions &options, const Subject &subject);
// How the options ask for the picture's work to be done, with the threads' default filled in.
RunPlan runPlanOf(const RenderOptions &options);

// Whether the picture is drawn by the window's own renderer: plain green, one chain, no view nor
// supersampling of its own, few enough points. It needs no subject, so it is known before one is
// loaded.
bool drawsAsWindow(const RenderOptions &options);

// The colours of --colour maps, or the window's green: what the picture is coloured with.
Palette loadPalette(const PictureDescription &description);
