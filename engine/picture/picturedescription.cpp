/*
 * Settles where a described picture lies in the plane and writes it down as text. The text grows
 * in layers: commandLine() spells the options, recipe() puts the maps, instants, palette colours
 * and format line after it, and checkpointIdentity() is that recipe with the points set to 0. A
 * change to the wording or order of one layer therefore changes the ones above it, and with them
 * the identity a checkpoint is kept under.
 */
#include "picturedescription.h"

#include <algorithm>

PictureDescription PictureDescription::window(const RecipeSubject &subject, const IfsMaps &maps, std::uint64_t points,
                                              int width, int height, std::uint64_t seed)
{
    PictureDescription picture;
    picture.subject = subject;
    picture.maps = maps;
    picture.points = points;
    picture.width = width;
    picture.height = height;
    picture.seed = seed;
    picture.windowWay = true;
    return picture;
}

std::size_t PictureDescription::rowBytes() const
{
    // Four samples a pixel with transparency, else three, of depth / 8 bytes each: 293 pixels at
    // depth 16 with transparency take 293 x 4 x 2 = 2344 bytes.
    return std::size_t(width) * (shading.tone.transparent ? 4 : 3) * std::size_t(shading.tone.depth / 8);
}

PixelView PictureDescription::pixelView() const
{
    // An explicit view wins over both the preset's own view and `fit`.
    if (view) {
        const auto &[xMin, yMin, xMax, yMax] = *view;
        return stretch ? stretchedView(xMin, yMin, xMax, yMax, width, height)
                       : centredView(xMin, yMin, xMax, yMax, width, height);
    }
    if (subject.preset && !fit)
        return presetView(*subject.preset, width, height);
    return fittedView(maps, seed, width, height);
}

bool PictureDescription::holdsAttractor(const PixelView &pixels) const
{
    const PlaneBox box = attractorBox(maps, seed);
    // The attractor's box in pixels from the picture's top left corner. Rows count downwards while
    // y grows upwards, so yMax gives the top edge.
    const double left = (box.xMin - pixels.left) * pixels.perUnitX;
    const double right = (box.xMax - pixels.left) * pixels.perUnitX;
    const double top = (pixels.top - box.yMax) * pixels.perUnitY;
    const double bottom = (pixels.top - box.yMin) * pixels.perUnitY;
    return left >= 0 && right <= width && top >= 0 && bottom <= height;
}

bool PictureDescription::namesPaletteFile() const
{
    if (colouring != Colouring::ByMap)
        return false;
    // A word that does not parse counts as no file.
    const std::optional<PalettePart> part = parsePalettePart(palette);
    return part && !Palette::named(part->name);
}

std::string PictureDescription::commandLine() const
{
    std::string text = "zarnik1-render" + subjectArguments(subject);
    text += " --points " + std::to_string(points);
    text += " --size " + std::to_string(width) + "x" + std::to_string(height);
    text += shading.shading == Shading::Log ? " --shade log" : " --shade plain";
    text += colouring == Colouring::ByMap ? " --colour maps" : " --colour green";
    if (view) {
        const auto &[xMin, yMin, xMax, yMax] = *view;
        text += " --view " + shortestNumber(xMin) + "," + shortestNumber(yMin) + "," + shortestNumber(xMax) + ","
                + shortestNumber(yMax);
        if (stretch)
            text += " --stretch";
    }
    if (fit)
        text += " --fit";
    // The palette is passed on for colouring by the maps alone, so a green picture's command has
    // no --palette.
    text += shadingArguments(shading, colouring == Colouring::ByMap ? &palette : nullptr);
    text += " --chains " + std::to_string(chains);
    text += " --seed " + std::to_string(seed);
    return text;
}

std::string PictureDescription::recipe() const
{
    std::string text = commandLine() + "\n" + mapsRecipe(subject.name, maps);
    for (std::size_t k = 0; k < instants.size(); ++k)
        text += mapsRecipe(instantName(k, instants.size()), instants[k]);
    const bool colours = std::any_of(instants.begin(), instants.end(),
                                     [](const IfsMaps &instant) { return !instant.colours.empty(); });
    // Colour coordinates and instants need the later format. The palette below may raise the
    // version but, through std::max, never lowers it.
    const int version
        = !maps.colours.empty() || colours || !instants.empty() ? RecipeVersionWithColours : RecipeVersion;
    // A palette file's colours go with the picture, which is drawn again from its own file alone.
    if (namesPaletteFile() && paletteColours)
        return text + paletteRecipe(*paletteColours) + recipeVersionLine(std::max(version, RecipeVersionWithPalette));
    return text + recipeVersionLine(version);
}

std::string PictureDescription::checkpointIdentity() const
{
    PictureDescription pointless = *this;
    // The size, the seed and the other settings stay in the text, so pictures that differ in them
    // keep separate checkpoints.
    pointless.points = 0;
    return pointless.recipe();
}
