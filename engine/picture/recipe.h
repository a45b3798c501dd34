#pragma once

// The recipe a PNG file carries in its Description: the zarnik1-render command line that draws
// the picture again, then the maps with their probabilities, then the line that names the
// recipe's format. zarnik1-render writes it for every picture it draws, and the window for a
// picture that one run of one fractal drew; the pieces here are what both spell the same way.
// readRecipe() reads one back, so that zarnik1-render --recipe can draw the picture again from
// its PNG file alone: every number is written as the shortest text that reads back as the same
// double, so the maps drawn again are the maps drawn first, bit for bit.

#include "ifs.h"
#include "pictureshader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The format of the recipe this program writes and reads. Its last line says it:
// "zarnik1-render recipe 1". A later format that this version cannot read has a larger number.
// Format 2 is format 1 with the colours of a palette file after the maps, so that the picture
// needs no file but its own to be drawn again; it is written only for such a picture.
inline constexpr int RecipeVersion = 1;
inline constexpr int RecipeVersionWithPalette = 2;
// Format 3 is format 2 whose maps may each end with their own colour coordinate, which may hold
// the maps of each instant of a frame blurred by its motion after the frame's own, and whose
// palette's colours are there only where the picture is coloured from a palette file; it is
// written only for the frames of an animation that need it.
inline constexpr int RecipeVersionWithColours = 3;

// The name of instant `k` (from 0) of `count` in a recipe: "instant 1 of 4".
std::string instantName(std::size_t k, std::size_t count);

// What the command line names to draw: a catalogue preset, or an entry of an IFS file by its name,
// or by its number (from 1, as --list numbers them) when another entry of the file has the name;
// or a frame of an animation, by the arguments that name it (" --scene FILE --fps F --frame K").
struct RecipeSubject
{
    std::optional<int> preset;
    std::string file;
    std::string name;
    std::optional<std::size_t> entryNumber;
    std::string frame = {};
};

// A word as a POSIX shell reads it back: as it is when that is safe, else in single quotes.
std::string shellWord(std::string_view word);

// The shortest text that reads back as the same double.
std::string shortestNumber(double value);

// " --preset ALIAS", " --ifs FILE --name NAME", " --ifs FILE --entry K", or a frame's arguments.
std::string subjectArguments(const RecipeSubject &subject);

// How the hits become the picture, every value spelled out: " --supersample S [--estimator
// R,MIN,CURVE|maps --filter F --brightness B --gamma G --gamma-threshold T --vibrancy V] [--palette P]
// --background COLOUR [--transparent] --depth D", the bracketed options of log shading with log
// shading only. `palette` is the --palette word when the picture is coloured by the maps, else null.
std::string shadingArguments(const ShadingSettings &settings, const std::string *palette);

// The lines after the command line: "NAME: N maps ..." and one line a map, "a b c d e f p", or
// "a b c d e f p colour" where the maps have colour coordinates of their own.
std::string mapsRecipe(const std::string &name, const IfsMaps &maps);

// The lines of a palette file's colours, after the maps: "palette: N colours ..." and one line a
// colour, "red green blue" from 0 to 255. The colours are a GIMP palette's, whole eighths of 255.
std::string paletteRecipe(const std::vector<ColourF> &colours);

// The recipe's last line, with its line feed: "zarnik1-render recipe 1\n", or of another format.
std::string recipeVersionLine(int version = RecipeVersion);

// A recipe read back: the words of its command line, the program's name first, and the maps.
struct RecordedRecipe
{
    std::vector<std::string> command;
    // The name before the maps: the entry's name, or the preset's list text.
    std::string name;
    IfsMaps maps;
    // The maps of each instant of a frame blurred by its motion, where the recipe holds them.
    std::vector<IfsMaps> instants;
    // The colours of the palette file the picture was coloured with, where the recipe holds them.
    std::optional<std::vector<ColourF>> palette;
};

// A text that is no recipe this version can read. what() is a message without the file's name.
class RecipeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads a recipe as the two programs write it. Throws RecipeError for a text without the format
// line ("has no zarnik1-render recipe"), for a later format, for a command that is not
// zarnik1-render's, and for maps that are missing, malformed or not finite, or probabilities
// below 0 or summing to 0. The command's words are not checked as options here.
RecordedRecipe readRecipe(std::string_view text);

// The words of a command line that shellWord() wrote: plain words, and words in single quotes
// whose own quotes are written '\''. Nullopt for anything a shell would read otherwise (double
// quotes, a "$", a backslash before anything but a quote, an unclosed quote): such a line was not
// written by this program, and it is never handed to a shell.
std::optional<std::vector<std::string>> shellWords(std::string_view line);
