/*
 * Turns the options into the one set of maps to draw, trying a recipe first, then a preset, then
 * an entry of the IFS file. An entry is picked by its number, else by its name, else because it is
 * the only one, and its maps are made only after the 3-D check. An IfsError is rethrown as
 * RenderError, bad input, with its text kept. The helpers for messages cut long lists at
 * ListedNames and say how many were left out.
 */
#include "subject.h"

#include "presetcatalogue.h"
#include "recipe.h"

namespace {

// The most names a message lists.
constexpr std::size_t ListedNames = 20;

// A whole number with its thousands apart: 747,908.
std::string grouped(std::size_t value)
{
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: in 747908 that is at i = 3, with three left. The test i > 0 keeps out a leading
        // comma.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

// The names of `indices` for a message: at most ListedNames of them, and how many more there are.
std::string entryNames(const std::vector<IfsEntry> &entries, const std::vector<std::size_t> &indices)
{
    std::string names;
    for (std::size_t k = 0; k < indices.size() && k < ListedNames; ++k)
        names += (k == 0 ? "" : ", ") + quotedText(entries[indices[k]].name);
    if (indices.size() > ListedNames)
        names += " ... and " + grouped(indices.size() - ListedNames) + " more";
    return names;
}

// Passes every index on, so that the other overload does the cutting and counting.
std::string entryNames(const std::vector<IfsEntry> &entries)
{
    std::vector<std::size_t> all(entries.size());
    for (std::size_t k = 0; k < all.size(); ++k)
        all[k] = k;
    return entryNames(entries, all);
}

// The subject of a recipe: its own maps, never the IFS file its command names, which may be gone.
// A preset's maps are the catalogue's, and must be the recipe's: else the recipe is of another
// version's preset and would not draw the same picture.
Subject recordedSubject(const RenderOptions &options)
{
    Subject subject;
    subject.name = options.recipeName;
    subject.maps = *options.recipeMaps;
    subject.instants = options.recipeInstants;
    if (options.preset) {
        const IfsMaps catalogue = presetIfs(*options.preset);
        // The stored name must equal the list text too, so a preset that was only renamed is
        // refused as well.
        if (subject.maps.maps != catalogue.maps || subject.maps.probabilities != catalogue.probabilities
            || subject.name != PresetListTexts[std::size_t(*options.preset)])
            throw RenderError(RenderError::BadInput, options.recipeFile
                                                         + ": its recipe's maps are not those of --preset "
                                                         + presetAlias(*options.preset) + " in this version");
        subject.preset = options.preset;
    } else {
        // The number is taken as the options give it: the file is not read here, so it cannot be
        // searched for namesakes.
        subject.sharedNameNumber = options.entryNumber;
    }
    return subject;
}

} // namespace

std::vector<IfsEntry> readEntries(const std::string &path)
{
    try {
        return readIfsFile(path);
    } catch (const IfsError &error) {
        throw RenderError(RenderError::BadInput, error.what());
    }
}

std::string entryNumbers(const std::vector<std::size_t> &indices)
{
    std::string numbers;
    // The last number gets "and" only when the whole list fits: indices 1, 4, 8 give "2, 5 and 9",
    // while 25 of them give twenty numbers with commas, then " ... and 5 more".
    for (std::size_t k = 0; k < indices.size() && k < ListedNames; ++k)
        numbers += (k == 0 ? "" : k + 1 == indices.size() ? " and " : ", ") + std::to_string(indices[k] + 1);
    if (indices.size() > ListedNames)
        numbers += " ... and " + grouped(indices.size() - ListedNames) + " more";
    return numbers;
}

std::string listedName(const IfsEntry &entry)
{
    if (!entry.threeD)
        return entry.name;
    return namesThreeD(entry.name) ? entry.name : entry.name + " (3D)";
}

Subject loadSubject(const RenderOptions &options, std::vector<std::string> &warnings)
{
    // This must come before the preset branch: a recipe can have options.preset set as well, and
    // that branch would skip the comparison with the catalogue.
    if (options.recipeMaps)
        return recordedSubject(options);
    Subject subject;
    if (options.preset) {
        subject.preset = options.preset;
        subject.name = PresetListTexts[std::size_t(*options.preset)];
        subject.maps = presetIfs(*options.preset);
        return subject;
    }

    const std::vector<IfsEntry> entries = readEntries(options.ifsFile);
    const IfsEntry *entry = nullptr;
    if (options.entryNumber) {
        if (*options.entryNumber > entries.size())
            throw RenderError(RenderError::BadInput,
                              options.ifsFile + ": has no entry " + std::to_string(*options.entryNumber)
                                  + "; its entries are numbered 1 to " + std::to_string(entries.size()));
        entry = &entries[*options.entryNumber - 1];
    } else if (!options.entryName.empty()) {
        const std::vector<std::size_t> found = findEntries(entries, options.entryName);
        if (found.empty())
            throw RenderError(RenderError::BadInput, options.ifsFile + ": no entry " + quotedText(options.entryName)
                                                         + "; its entries: " + entryNames(entries));
        // The message gives each index plus one, the same count that --entry takes, so a number
        // from it can be passed straight back.
        if (found.size() > 1)
            throw RenderError(RenderError::BadInput,
                              options.ifsFile + ": " + grouped(found.size()) + " entries are called "
                                  + quotedText(entries[found.front()].name) + " (numbers " + entryNumbers(found)
                                  + " in --list); choose one with --entry K");
        entry = &entries[found.front()];
    } else if (entries.size() == 1) {
        entry = &entries.front();
    } else {
        throw RenderError(RenderError::BadInput,
                          options.ifsFile + ": holds " + grouped(entries.size())
                              + " entries, choose one with --name or --entry: " + entryNames(entries));
    }
    if (entry->threeD)
        throw RenderError(RenderError::BadInput, options.ifsFile + ":" + std::to_string(entry->line) + ": entry "
                                                     + quotedText(entry->name)
                                                     + " is 3-D; only 2-D entries can be drawn");
    subject.name = entry->name;
    // The distance from the start of the vector gives the index back, whichever way the entry was
    // chosen.
    const std::size_t number = std::size_t(entry - entries.data()) + 1;
    // The groups hold indices, hence number - 1. An entry found in no group leaves
    // sharedNameNumber unset.
    for (const std::vector<std::size_t> &same : sameNamedEntries(entries))
        if (std::find(same.begin(), same.end(), number - 1) != same.end())
            subject.sharedNameNumber = number;
    try {
        subject.maps = ifsMaps(*entry, options.ifsFile, warnings);
    } catch (const IfsError &error) {
        throw RenderError(RenderError::BadInput, error.what());
    }
    return subject;
}
