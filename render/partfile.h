#pragma once

// A part of a picture's work drawn on its own (--shard I/N), and read back to be merged: the
// picture's recipe, the band plan and chains its work is cut by, which part of that work it holds,
// and the cells of each band it drew.
//
// A picture's work is its bands times its chains, in units numbered band by band: unit u is chain
// u % chains of band u / chains. A part holds the units [first, end), so a part may hold some chains
// of one band, or the ends of two bands and all those between. Its cells are whole numbers, stored
// as variable-length numbers (most cells are small), a run of empty cells as two numbers, in chunks
// that zlib compresses one by one, each of at most PartChunkBytes before compression, so that
// reading one never takes more than that whatever the file claims.
//
// The file is written whole or not at all. Parts come from other machines: the reader checks every
// length against the file's end before it reads it, every cell against what the part could hold,
// and a CRC-32 over every byte, and tells damage, truncation, another version or a file that is
// not a part as one line, before anything is written.

#include "accumulator.h"
#include "options.h"
#include "picture.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OutputFile;
class BinaryWriter;
class BinaryReader;

// The bytes of cell numbers a chunk holds at most, before compression.
inline constexpr std::size_t PartChunkBytes = std::size_t(1) << 20;

// What a part is of, and which of its work it holds.
struct PartHeader
{
    // The picture: its recipe, which draws it on one machine.
    std::string recipe;
    // How its work is cut: its bands and its chains.
    BandPlan bands;
    std::uint32_t chains = 1;
    // The part as --shard named it, I of N.
    std::uint32_t shard = 0;
    std::uint32_t shards = 1;
    // The units it holds, [first, end).
    std::uint64_t first = 0;
    std::uint64_t end = 0;

    // The bands it holds chains of, in order.
    std::vector<int> heldBands() const;
};

// Writes the cells of a band as a part holds them: the band's number, then its chunks, then an
// empty chunk.
class BandEncoder
{
public:
    BandEncoder();
    void write(BinaryWriter &out, int band, const Accumulator &cells);

private:
    // Compresses the numbers so far into a chunk of the file.
    void chunk(BinaryWriter &out);
    // Makes room for a cell's numbers.
    void reserve(BinaryWriter &out);

    std::vector<std::uint8_t> m_numbers;
    std::uint8_t *m_end = nullptr;
    std::vector<std::uint8_t> m_packed;
};

// Writes a part: its header, then the cells of each band it holds, in order, then its check sum.
class PartWriter
{
public:
    // Opens the file (beside its name until commit). Throws RenderError: bad input for a name that
    // cannot be written, run time for a failure of the system.
    PartWriter(const std::string &path, const PartHeader &header);
    ~PartWriter();

    // The cells of the next band the part holds.
    void addBand(int band, const Accumulator &cells);
    // The next bands the part holds, as a BandEncoder wrote them: the first `bytes` bytes of the
    // open file `descriptor`, named `name` in messages.
    void addWritten(int descriptor, const std::string &name, std::uint64_t bytes);
    // Puts the whole file in place.
    void commit();

private:
    std::unique_ptr<OutputFile> m_file;
    std::unique_ptr<BinaryWriter> m_out;
    BandEncoder m_encoder;
};

// Reads a part, checked as it goes. Throws RenderError (bad input) for a file that cannot be read,
// is not a part, is another version's, or is damaged or cut short.
class PartReader
{
public:
    // Opens the file and reads its header.
    explicit PartReader(const std::string &path);
    ~PartReader();

    const std::string &path() const { return m_path; }
    const PartHeader &header() const { return m_header; }

    // Reads on to the end without using the cells, checking the lengths and the check sum.
    void check();

    // Adds the cells of the next band the part holds, which must be `band`, into `cells`: that
    // band's cells, of the same kind and rows as the part's. `most` is the most hits a cell may
    // hold (the picture's points).
    void addBand(int band, Accumulator &cells, std::uint64_t most);
    // Checks that nothing but the check sum follows, and the check sum.
    void finish();

private:
    // Reads the next chunk's numbers; false at the end of a band's chunks.
    bool nextChunk();
    std::uint64_t nextNumber();

    std::string m_path;
    std::FILE *m_file = nullptr;
    std::unique_ptr<BinaryReader> m_in;
    PartHeader m_header;
    std::vector<std::uint8_t> m_packed;
    std::vector<std::uint8_t> m_numbers;
    std::size_t m_at = 0;
};
