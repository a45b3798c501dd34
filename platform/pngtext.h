#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

// Reading back the texts of a PNG file: the recipe zarnik1-render and the window keep in it.
//
// Only the file's chunks before its image data are read (the header and the texts, as both
// programs write them), never its pixels, so a poster's recipe costs a few kilobytes of reading.
// Every bound is fixed: a text chunk, decompressed, of at most maxTextBytes, and at most
// MaxTextChunks text chunks, so a hostile file can neither fill the memory nor run long.

class PngTextError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text chunks a file may hold before its image data.
inline constexpr int MaxTextChunks = 32;

// The text of the chunk called `key` (tEXt, zTXt or iTXt, decompressed), or nullopt when the file
// has none before its image data. Throws PngTextError with a one-line message "FILE: ..." for a
// file that cannot be opened or is not a regular file, is not a PNG file, ends early, is damaged
// (a CRC that does not match, a text that does not decompress), or holds a text longer than
// maxTextBytes or more than MaxTextChunks texts.
std::optional<std::string> readPngText(const std::string &path, const std::string &key, std::size_t maxTextBytes);
