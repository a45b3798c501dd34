#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Words in plain text: the lines of IFS files and GIMP palettes, and what users type.

inline bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// A blank within a line of an IFS file: a space or a tab, and the carriage returns and form feeds
// that other systems' line ends and page breaks leave.
inline bool isBlank(char c)
{
    return isSpaceOrTab(c) || c == '\r' || c == '\f';
}

// `text` without the blanks at either end, `blank` saying what is one.
inline std::string_view trimmed(std::string_view text, bool (*blank)(char) = isBlank)
{
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// ASCII letters in lower case; every other byte, those of UTF-8 among them, as it is.
inline char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

inline std::string asciiLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return asciiLower(c); });
    return text;
}

// Whether the two are the same but for the case of ASCII letters.
inline bool equalIgnoringCase(std::string_view left, std::string_view right)
{
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char l, char r) {
               return asciiLower(l) == asciiLower(r);
           });
}
