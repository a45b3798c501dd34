#pragma once

// What is drawn: a preset of the window's list, an entry of an IFS file, or the maps a recipe
// holds; and the entries' names and numbers as messages and --list give them.

#include "ifs.h"
#include "options.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct Subject
{
    // Set for a preset.
    std::optional<int> preset;
    // The file's entry name, or the preset's list text.
    std::string name;
    // The entry's number in the file, from 1, when another entry has the same name.
    std::optional<std::size_t> sharedNameNumber;
    IfsMaps maps;
    // The maps of each instant of a frame blurred by its motion; empty for one instant.
    std::vector<IfsMaps> instants;
};

// Reads what the options name. Throws RenderError for a missing or malformed file or entry; adds
// each warning of the file (one line, without the program's name) to `warnings`.
Subject loadSubject(const RenderOptions &options, std::vector<std::string> &warnings);

// The entries of an IFS file. Throws RenderError, bad input, for a file that cannot be read.
std::vector<IfsEntry> readEntries(const std::string &path);
// Entry numbers as --list shows them, from 1: "2, 5 and 9".
std::string entryNumbers(const std::vector<std::size_t> &indices);
// The entry's name as --list shows it: marked " (3D)" when it is 3-D and its name does not say so.
std::string listedName(const IfsEntry &entry);
