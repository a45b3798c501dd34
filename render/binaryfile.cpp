/*
 * Carries bytes through a buffer to a file descriptor, and back from a stdio stream, with a
 * running CRC-32 on both sides. A writer's bytes() adds to the sum and fills the buffer, which
 * flush() empties; a reader's bytes() passes what it fetched to counted(), which moves the sum and
 * the position that within() measures from. The sums agree only if both sides pass the same bytes
 * in the same order, with finish() last.
 */
#include "binaryfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

BinaryWriter::BinaryWriter(OutputFile &file)
    : BinaryWriter(file.descriptor(), file.name(), crc32_z(0, nullptr, 0))
{
}

BinaryWriter::BinaryWriter(int descriptor, std::string name, uLong crc)
    : m_descriptor(descriptor)
    , m_name(std::move(name))
    , m_crc(crc)
{
    m_buffer.reserve(BinaryChunk);
}

void BinaryWriter::bytes(const void *data, std::size_t size)
{
    const auto *from = static_cast<const std::uint8_t *>(data);
    m_crc = crc32_z(m_crc, from, size);
    while (size > 0) {
        // The buffer is never full here, so at least one byte is taken each time round. With room
        // for 6, a call with 10 bytes stores 6, flushes, then stores 4.
        const std::size_t taken = std::min(size, BinaryChunk - m_buffer.size());
        m_buffer.insert(m_buffer.end(), from, from + taken);
        from += taken;
        size -= taken;
        if (m_buffer.size() == BinaryChunk)
            flush();
    }
}

void BinaryWriter::finish()
{
    const std::uint32_t crc = littleEndian(std::uint32_t(m_crc));
    const auto *from = reinterpret_cast<const std::uint8_t *>(&crc);
    // Put in the buffer directly, not through bytes(), which would add the sum to itself.
    m_buffer.insert(m_buffer.end(), from, from + sizeof crc);
    flush();
}

void BinaryWriter::flush()
{
    const std::uint8_t *from = m_buffer.data();
    std::size_t left = m_buffer.size();
    while (left > 0) {
        const ssize_t written = ::write(m_descriptor, from, left);
        // A signal came before anything was written, so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno, so it is told as a full disk.
        if (written <= 0)
            throw RenderError(RenderError::RunTime, m_name + ": " + std::strerror(written < 0 ? errno : ENOSPC));
        // write() may take only part of what it is given; the loop goes on from the first byte not
        // taken.
        from += written;
        left -= std::size_t(written);
    }
    m_buffer.clear();
}

BinaryReader::BinaryReader(std::FILE *file, const std::string &path, std::uint64_t size, std::string kind,
                           std::string remedy)
    : m_file(file)
    , m_path(path)
    , m_size(size)
    , m_kind(std::move(kind))
    , m_remedy(std::move(remedy))
    , m_crc(crc32_z(0, nullptr, 0))
{
}

void BinaryReader::counted(const void *data, std::size_t size)
{
    m_crc = crc32_z(m_crc, static_cast<const std::uint8_t *>(data), size);
    m_read += size;
}

void BinaryReader::within(std::uint64_t length, const char *what)
{
    // min() keeps the subtraction from wrapping if more was read than the size given. With 100
    // bytes and 90 read, a length of 10 passes and 11 does not.
    if (length > m_size - std::min(m_size, m_read))
        damaged(std::string(what) + " would reach past its end");
}

void BinaryReader::bytes(void *data, std::size_t size)
{
    auto *to = static_cast<std::uint8_t *>(data);
    while (size > 0) {
        const std::size_t taken = std::min(size, BinaryChunk);
        if (std::fread(to, 1, taken, m_file) != taken) {
            if (std::ferror(m_file))
                throw RenderError(RenderError::BadInput, m_path + ": " + std::strerror(errno));
            damaged("it ends early");
        }
        counted(to, taken);
        to += taken;
        size -= taken;
    }
}

std::string BinaryReader::text()
{
    const auto size = number<std::uint32_t>();
    // Checked before the string is made, since a damaged length could ask for up to 4 GiB.
    within(size, "a text");
    std::string value(size, '\0');
    bytes(value.data(), size);
    return value;
}

void BinaryReader::finish()
{
    const uLong expected = m_crc;
    std::uint32_t stored = 0;
    // Read past bytes(), so that the stored sum does not enter the one it is compared with.
    if (std::fread(&stored, 1, sizeof stored, m_file) != sizeof stored)
        damaged("it ends early");
    if (littleEndian(stored) != std::uint32_t(expected))
        damaged("its check sum does not match");
    if (std::fgetc(m_file) != EOF)
        damaged("something follows its end");
}

void BinaryReader::damaged(const std::string &why) const
{
    throw RenderError(RenderError::BadInput, m_path + ": a damaged " + m_kind + " (" + why + ")" + m_remedy);
}
