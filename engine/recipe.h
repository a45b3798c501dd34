#pragma once

// The recipe a PNG file carries in its Description: the zarnik1-render command line that draws
// the picture again, then the maps with their probabilities. zarnik1-render writes it for every
// picture it draws, and the window for a picture that one run of one fractal drew; the pieces
// here are what both spell the same way.

#include "ifs.h"
#include "pictureshader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the command line names to draw: a catalogue preset, or an entry of an IFS file by its name,
// or by its number (from 1, as --list numbers them) when another entry of the file has the name.
struct RecipeSubject
{
    std::optional<int> preset;
    std::string file;
    std::string name;
    std::optional<std::size_t> entryNumber;
};

// A word as a POSIX shell reads it back: as it is when that is safe, else in single quotes.
std::string shellWord(std::string_view word);

// The shortest text that reads back as the same double.
std::string shortestNumber(double value);

// " --preset ALIAS", " --ifs FILE --name NAME" or " --ifs FILE --entry K".
std::string subjectArguments(const RecipeSubject &subject);

// How the hits become the picture, every value spelled out: " --supersample S [--estimator
// R,MIN,CURVE --filter F --brightness B --gamma G --gamma-threshold T --vibrancy V] [--palette P]
// --background COLOUR [--transparent] --depth D", the bracketed options of log shading with log
// shading only. `palette` is the --palette word when the picture is coloured by the maps, else null.
std::string shadingArguments(const ShadingSettings &settings, const std::string *palette);

// The lines after the command line: "NAME: N maps ..." and one line a map, "a b c d e f p".
std::string mapsRecipe(const std::string &name, const IfsMaps &maps);

// The whole recipe of a picture drawn the window's way (renderRun on a drawing area of width x
// height, the generator at `seed` when the run starts): plain green, one chain, no view of its own.
std::string windowRecipe(const RecipeSubject &subject, const IfsMaps &maps, std::uint64_t points, int width,
                         int height, std::uint64_t seed);
