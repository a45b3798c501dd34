#pragma once

// The binary files zarnik1-render writes for itself, checkpoints and the parts of a picture drawn
// in shards: numbers little-endian whatever the machine, texts with their length before them, and
// a CRC-32 of every byte before it at the end. The reader trusts nothing it reads: a length that
// would reach past the file's end, a file that ends early or goes on after its check sum, and a
// check sum that does not match are all told as damage, before anything is made of them.

#include "options.h"
#include "outputfile.h"

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Bytes written or read at once.
inline constexpr std::size_t BinaryChunk = std::size_t(1) << 20;

template<typename Number> Number littleEndian(Number value)
{
    if constexpr (std::endian::native == std::endian::little || sizeof(Number) == 1) {
        return value;
    } else if constexpr (sizeof(Number) == 4) {
        return Number(__builtin_bswap32(std::uint32_t(value)));
    } else {
        return Number(__builtin_bswap64(std::uint64_t(value)));
    }
}

// Writes into an OutputFile through a buffer, keeping the CRC-32 of everything written. Throws
// RenderError (run time) when the system cannot take the bytes.
class BinaryWriter
{
public:
    explicit BinaryWriter(OutputFile &file);
    // Writes at the end of the open file `descriptor`, named `name` in messages, the check sum going
    // on from `crc` (that of the bytes before, or crc32_z(0, nullptr, 0)).
    BinaryWriter(int descriptor, std::string name, uLong crc);

    void bytes(const void *data, std::size_t size);

    template<typename Number> void number(Number value)
    {
        value = littleEndian(value);
        bytes(&value, sizeof value);
    }

    template<typename Number> void numbers(const Number *values, std::size_t count)
    {
        if constexpr (std::endian::native == std::endian::little) {
            bytes(values, count * sizeof(Number));
        } else {
            for (std::size_t k = 0; k < count; ++k)
                number(values[k]);
        }
    }

    void text(const std::string &value)
    {
        number(std::uint32_t(value.size()));
        bytes(value.data(), value.size());
    }

    // The CRC-32 of all before it, then the remaining bytes to the file.
    void finish();
    // The remaining bytes to the file, without a check sum.
    void flush();
    // The CRC-32 of everything written.
    uLong crc() const { return m_crc; }

private:
    int m_descriptor;
    std::string m_name;
    std::vector<std::uint8_t> m_buffer;
    uLong m_crc;
};

// Reads what a BinaryWriter wrote. Damage is told as RenderError (bad input):
// "PATH: a damaged KIND (WHY)REMEDY".
class BinaryReader
{
public:
    BinaryReader(std::FILE *file, const std::string &path, std::uint64_t size, std::string kind, std::string remedy);

    // Bytes read elsewhere that count towards the check sum.
    void counted(const void *data, std::size_t size);

    // Refuses a length read from the file that would reach past its end, before anything is made
    // that large.
    void within(std::uint64_t length, const char *what);

    void bytes(void *data, std::size_t size);

    template<typename Number> Number number()
    {
        Number value;
        bytes(&value, sizeof value);
        return littleEndian(value);
    }

    template<typename Number> void numbers(Number *values, std::size_t count)
    {
        bytes(values, count * sizeof(Number));
        if constexpr (std::endian::native != std::endian::little)
            for (std::size_t k = 0; k < count; ++k)
                values[k] = littleEndian(values[k]);
    }

    std::string text();

    // Checks the CRC-32 at the end, and that nothing follows it.
    void finish();

    [[noreturn]] void damaged(const std::string &why) const;

private:
    std::FILE *m_file;
    std::string m_path;
    std::uint64_t m_size;
    std::string m_kind;
    std::string m_remedy;
    std::uint64_t m_read = 0;
    uLong m_crc;
};
