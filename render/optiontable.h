#pragma once

// Every option of zarnik1-render, once: its names, its place and text in --help, how its words are
// read into the options, whether a recipe keeps it and whether only log shading takes it. The
// parser, the help, --recipe's merging and the check of a recipe's command are all made from it.

#include "options.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

// Whether an option was given, by its long name.
using OptionGiven = std::function<bool(std::string_view name)>;

struct OptionRow
{
    // As the help lists them: "-o,--output", "--colour,--color"; the first long one is its name.
    const char *names;
    // The heading it is listed under in --help.
    const char *group;
    // The value's name in --help; nullptr for a flag, which takes no value.
    const char *typeName;
    const char *help;
    // The value an option that is not given has, shown in --help; such an option is read whether
    // given or not. nullptr: none, and the option is read only when given (a flag, only when set).
    const char *defaultText = nullptr;
    // Whether a recipe's command holds it: the option decides the picture's bytes.
    bool inRecipe = false;
    // Whether only log shading takes it.
    bool logOnly = false;
    // Checks the option's words, or a flag's being set, and sets what it decides; throws
    // RenderError for bad usage. The rows are read in their order, so a reader may look at what
    // the rows above it set. nullptr: the option is read by the parser itself (--recipe, --list).
    void (*read)(const std::string &text, RenderOptions &options, const OptionGiven &given) = nullptr;

    // The first long name, such as "--output" or "--colour".
    std::string name() const;
    bool isFlag() const { return typeName == nullptr; }
};

// The rows in the order --help lists them.
std::span<const OptionRow> optionTable();
// The row of a long name, which must be one of the table's.
const OptionRow &optionRow(std::string_view name);

// An option as messages name it: the output by the short name everyone types.
std::string shownName(const std::string &name);
