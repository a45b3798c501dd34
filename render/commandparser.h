#pragma once

// One parse of one command line of zarnik1-render, the user's or the command a recipe recorded,
// into the words each option was given: both go through the same options, made from the option
// table, so a recipe means what the same words mean typed. Reading the words into the options is
// the table's (options.cpp).

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Help as GNU programs give it: within 80 columns, each option's description wrapped in the column
// beside it.
std::shared_ptr<CLI::Formatter> helpFormatter();

class CommandParser
{
public:
    CommandParser();
    CommandParser(const CommandParser &) = delete;
    CommandParser &operator=(const CommandParser &) = delete;

    // Parses the words, the program's name first. Returns the exit status of an answer already
    // printed (--help, --version); throws RenderError for bad usage, with `context` before the
    // message.
    std::optional<int> parse(const std::vector<std::string> &words, const std::string &context = {});

    // Whether the option of this long name was given.
    bool given(std::string_view name) const;
    // The option's words as given, else its default ("" where it has none).
    const std::string &text(std::string_view name) const;
    // Whether the flag of this long name is set.
    bool isSet(std::string_view name) const;
    // Each option given, in the table's order, as "--name=value" or "--flag" words.
    std::vector<std::string> givenWords(const std::function<bool(const std::string &)> &keep) const;
    // The options given, by their long names.
    std::vector<std::string> givenNames() const;

private:
    // What CLI11 fills in for a row of the table: its words, or whether its flag is set.
    struct Value
    {
        std::string text;
        bool set = false;
    };
    const Value &value(std::string_view name) const;

    // One a row, in the table's order; never resized, so CLI11 may keep their addresses.
    std::vector<Value> m_values;
    CLI::App m_app;
};
