#pragma once

#include "accumulator.h"
#include "ifs.h"
#include "palette.h"
#include "pictureshader.h"
#include "planeview.h"
#include "recipe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A picture, described once: everything that decides its bytes, with every choice settled (the
// estimator, the supersampling, the chains, the seed, the way it is drawn), and nothing that only
// decides how the work is done (threads, memory, instruction set, checkpoints), which never changes
// a byte. The program's options settle into one, the window's saved picture is one, and it writes
// the recipe a picture's PNG file carries and the identity its checkpoint is kept under.
struct PictureDescription
{
    // What is drawn: a preset of the window's list, or an entry of an IFS file, and its maps.
    RecipeSubject subject;
    IfsMaps maps;
    // A frame of an animation blurred by its motion: the maps at each instant within its shutter,
    // which share the points (the first instants one more each, where they do not share them
    // evenly). Empty: one instant, `maps`. The frame's own `maps`, at its time, place its view and
    // its density.
    std::vector<IfsMaps> instants;

    std::uint64_t points = 10000;
    int width = 293;
    int height = 229;
    // How the hits become pixels: the shading, the supersampling, the estimator, the filter and the
    // tone settings (brightness, gamma, vibrancy, background, transparency and depth).
    ShadingSettings shading;
    Colouring colouring = Colouring::Green;
    // The --palette word (a palette's name or a GIMP palette file, and the part of it taken), and
    // the colours of a palette file, which go with the picture.
    std::string palette = "viridis";
    std::optional<std::vector<ColourF>> paletteColours;

    // XMIN, YMIN, XMAX, YMAX of the plane, else the subject's own view.
    std::optional<std::array<double, 4>> view;
    // Whether the view fills the picture, each axis with its own scale.
    bool stretch = false;
    // Whether a preset is framed as IFS entries are, rather than in the window's own view of it.
    bool fit = false;

    std::uint32_t chains = 1;
    std::uint64_t seed = 0;
    // Whether it is drawn by the window's own renderer, as the window draws it: plain green, one
    // chain, no view of its own.
    bool windowWay = false;

    // The picture the window shows after drawing `points` points of `subject` on a surface of
    // `width` x `height` pixels from `seed`.
    static PictureDescription window(const RecipeSubject &subject, const IfsMaps &maps, std::uint64_t points, int width,
                                     int height, std::uint64_t seed);

    // The bytes of one row of samples as the PNG file keeps them.
    std::size_t rowBytes() const;
    // The plane's part the picture shows: the view asked for, a preset's own, or the attractor
    // fitted.
    PixelView pixelView() const;
    // Whether `pixels` holds the whole attractor. A fitted view does, unless the attractor's box
    // could not be measured (a map that does not shrink), when it shows a unit square about its
    // start.
    bool holdsAttractor(const PixelView &pixels) const;
    // Whether the cells are estimated from the maps: with log shading, when the estimator says so.
    bool estimatesFromMaps() const { return shading.shading == Shading::Log && shading.estimator.fromMaps; }
    // Whether the colours come from a palette file (and so go into the recipe).
    bool namesPaletteFile() const;

    // The command line that draws the picture again, every value spelled out, without its line feed.
    std::string commandLine() const;
    // The text that goes into the PNG file: the command line, then the maps and their
    // probabilities, the colours of a palette file, and the recipe's version.
    std::string recipe() const;
    // What a checkpoint is kept under: the recipe of the picture with no points, which a drawing
    // that goes on with more points shares.
    std::string checkpointIdentity() const;
};
