/*
 * Spells out the text of a recipe from its parts. Each function that writes options starts them
 * with a space, so the pieces can be joined straight after the program's name. Numbers that are
 * doubles go through shortestNumber() and free words through shellWord(), which keeps the line
 * readable by a shell and exact when read back. windowRecipe() joins the pieces into a whole
 * recipe, with the command on the first line and the maps below it.
 */
#include "recipe.h"

#include "presetcatalogue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

std::string shellWord(std::string_view word)
{
    // An empty word counts as not plain and becomes '', since otherwise the argument would vanish
    // from the command line.
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789_-+=.,:/@%") == std::string_view::npos;
    if (plain)
        return std::string(word);
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string shortestNumber(double value)
{
    char text[32];
    // to_chars ignores the locale and writes no terminating null, so result.ptr marks the end; the
    // shortest form of a double fits well within 32 characters.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string subjectArguments(const RecipeSubject &subject)
{
    // A preset wins over the file fields, and below an entry number wins over the name.
    if (subject.preset)
        return std::string(" --preset ") + presetAlias(*subject.preset);
    return " --ifs " + shellWord(subject.file)
           + (subject.entryNumber ? " --entry " + std::to_string(*subject.entryNumber)
                                  : " --name " + shellWord(subject.name));
}

std::string mapsRecipe(const std::string &name, const IfsMaps &maps)
{
    std::string text = name + ": " + std::to_string(maps.maps.size())
                       + " maps (x, y) -> (a x + b y + e, c x + d y + f), one a line: a b c d e f probability\n";
    // Probabilities are matched to maps by index, so there must be at least as many of them as
    // maps. A map that halves both coordinates, with probability 0.25, gives "0.5 0 0 0.5 0 0
    // 0.25".
    for (std::size_t k = 0; k < maps.maps.size(); ++k) {
        const AffineMap &map = maps.maps[k];
        for (double value : {map.a, map.b, map.c, map.d, map.e, map.f})
            text += shortestNumber(value) + " ";
        text += shortestNumber(maps.probabilities[k]) + "\n";
    }
    return text;
}

std::string shadingArguments(const ShadingSettings &settings, const std::string *palette)
{
    const EstimatorSettings &estimator = settings.estimator;
    const ToneSettings &tone = settings.tone;
    std::string text = " --supersample " + std::to_string(settings.supersample);
    if (settings.shading == Shading::Log) {
        text += " --estimator " + shortestNumber(estimator.radius) + "," + shortestNumber(estimator.minimum) + ","
                + shortestNumber(estimator.curve);
        text += " --filter " + shortestNumber(settings.filterRadius);
        text += " --brightness " + shortestNumber(tone.brightness) + " --gamma " + shortestNumber(tone.gamma);
        text += " --gamma-threshold " + shortestNumber(tone.gammaThreshold) + " --vibrancy "
                + shortestNumber(tone.vibrancy);
    }
    if (palette)
        text += " --palette " + shellWord(*palette);
    // "#" starts a comment in a shell: a colour without a name is quoted.
    text += " --background " + shellWord(colourText(tone.background));
    if (tone.transparent)
        text += " --transparent";
    return text + " --depth " + std::to_string(tone.depth);
}

std::string windowRecipe(const RecipeSubject &subject, const IfsMaps &maps, std::uint64_t points, int width,
                         int height, std::uint64_t seed)
{
    // The supersample, background and depth written here come from the defaults of
    // ShadingSettings, so changing those defaults changes this text. subject.name heads the maps
    // even when a preset is drawn.
    return "zarnik1-render" + subjectArguments(subject) + " --points " + std::to_string(points) + " --size "
           + std::to_string(width) + "x" + std::to_string(height) + " --shade plain --colour green" + shadingArguments(ShadingSettings{}, nullptr)
           + " --chains 1 --seed " + std::to_string(seed) + "\n" + mapsRecipe(subject.name, maps);
}
