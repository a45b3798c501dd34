#include "checkpoint.h"

#include "options.h"
#include "outputfile.h"
#include "recipe.h"

#include <zlib.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char Magic[] = "zarnik1-render checkpoint\n";
// The layout of the file; a checkpoint of another layout or program version is not read.
constexpr std::uint32_t Layout = 1;
// Bytes written or read at once.
constexpr std::size_t Chunk = std::size_t(1) << 20;
// What a chain's state takes in the file.
constexpr std::uint64_t ChainBytes = 1 + 8 + 8 + 8 + 4 + 8;

// Numbers are stored little-endian whatever the machine.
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

// Writes through a buffer, keeping the CRC-32 of everything written.
class Writer
{
public:
    explicit Writer(OutputFile &file)
        : m_file(file)
    {
        m_buffer.reserve(Chunk);
    }

    void bytes(const void *data, std::size_t size)
    {
        const auto *from = static_cast<const std::uint8_t *>(data);
        m_crc = crc32_z(m_crc, from, size);
        while (size > 0) {
            const std::size_t taken = std::min(size, Chunk - m_buffer.size());
            m_buffer.insert(m_buffer.end(), from, from + taken);
            from += taken;
            size -= taken;
            if (m_buffer.size() == Chunk)
                flush();
        }
    }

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
    void finish()
    {
        const std::uint32_t crc = littleEndian(std::uint32_t(m_crc));
        const auto *from = reinterpret_cast<const std::uint8_t *>(&crc);
        m_buffer.insert(m_buffer.end(), from, from + sizeof crc);
        flush();
    }

private:
    void flush()
    {
        const std::uint8_t *from = m_buffer.data();
        std::size_t left = m_buffer.size();
        while (left > 0) {
            const ssize_t written = ::write(m_file.descriptor(), from, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw RenderError(RenderError::RunTime,
                                  m_file.name() + ": " + std::strerror(written < 0 ? errno : ENOSPC));
            from += written;
            left -= std::size_t(written);
        }
        m_buffer.clear();
    }

    OutputFile &m_file;
    std::vector<std::uint8_t> m_buffer;
    uLong m_crc = crc32_z(0, nullptr, 0);
};

// Reads what the Writer wrote, keeping the CRC-32 of everything read; a file that ends early is
// damaged.
class Reader
{
public:
    Reader(std::FILE *file, const std::string &path, std::uint64_t size)
        : m_file(file)
        , m_path(path)
        , m_size(size)
    {
    }

    // Bytes read elsewhere that count towards the check sum.
    void counted(const void *data, std::size_t size)
    {
        m_crc = crc32_z(m_crc, static_cast<const std::uint8_t *>(data), size);
        m_read += size;
    }

    // Refuses a length read from the file that would reach past its end, before anything is made
    // that large.
    void within(std::uint64_t length, const char *what)
    {
        if (length > m_size - m_read)
            damaged(std::string(what) + " would reach past its end");
    }

    void bytes(void *data, std::size_t size)
    {
        auto *to = static_cast<std::uint8_t *>(data);
        while (size > 0) {
            const std::size_t taken = std::min(size, Chunk);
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

    std::string text()
    {
        const auto size = number<std::uint32_t>();
        within(size, "a text");
        std::string value(size, '\0');
        bytes(value.data(), size);
        return value;
    }

    // Checks the CRC-32 at the end, and that nothing follows it.
    void finish()
    {
        const uLong expected = m_crc;
        std::uint32_t stored = 0;
        if (std::fread(&stored, 1, sizeof stored, m_file) != sizeof stored)
            damaged("it ends early");
        if (littleEndian(stored) != std::uint32_t(expected))
            damaged("its check sum does not match");
        if (std::fgetc(m_file) != EOF)
            damaged("something follows its end");
    }

    [[noreturn]] void damaged(const std::string &why) const
    {
        throw RenderError(RenderError::BadInput,
                          m_path + ": a damaged checkpoint (" + why + "); remove it to start again");
    }

private:
    std::FILE *m_file;
    const std::string &m_path;
    std::uint64_t m_size;
    std::uint64_t m_read = 0;
    uLong m_crc = crc32_z(0, nullptr, 0);
};

struct CloseFile
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

} // namespace

void saveCheckpoint(const std::string &path, const Checkpoint &checkpoint, const Accumulator &accumulator)
{
    try {
        OutputFile file(path);
        Writer out(file);
        out.bytes(Magic, sizeof Magic - 1);
        out.number(Layout);
        out.text(ZARNIK_VERSION);
        out.text(checkpoint.identity);
        out.number(checkpoint.points);
        out.number(checkpoint.band);
        out.number(checkpoint.bands);
        out.number(checkpoint.rows);
        out.number(checkpoint.rowsCrc);
        out.number(std::uint32_t(checkpoint.chains.size()));
        for (const ChainState &chain : checkpoint.chains) {
            out.number(std::uint8_t(chain.started));
            out.number(chain.generator);
            out.number(std::bit_cast<std::uint64_t>(chain.x));
            out.number(std::bit_cast<std::uint64_t>(chain.y));
            out.number(chain.shade);
            out.number(chain.drawn);
        }
        out.number(std::uint8_t(accumulator.kind()));
        out.number(std::uint32_t(accumulator.columns()));
        out.number(std::uint32_t(accumulator.rows()));
        out.number(std::uint32_t(accumulator.firstRow()));
        out.number(std::uint32_t(accumulator.heldRows()));
        // The cells of the rows held, in order: flags or counts, then colour sums.
        const std::size_t count = std::size_t(accumulator.columns()) * std::size_t(accumulator.heldRows());
        const auto writeAll = [&](auto value) {
            using Number = decltype(value(std::size_t(0)));
            std::vector<Number> chunk;
            chunk.reserve(Chunk / sizeof(Number));
            for (std::size_t cell = 0; cell < count; ++cell) {
                chunk.push_back(value(cell));
                if (chunk.size() == chunk.capacity() || cell + 1 == count) {
                    out.numbers(chunk.data(), chunk.size());
                    chunk.clear();
                }
            }
        };
        if (accumulator.kind() == CellKind::Flags)
            writeAll([&](std::size_t cell) { return std::uint8_t(accumulator.hits(cell)); });
        else
            writeAll([&](std::size_t cell) { return accumulator.hits(cell); });
        if (accumulator.kind() == CellKind::CountsAndShades)
            writeAll([&](std::size_t cell) { return accumulator.shades(cell); });
        out.finish();
        file.commit();
    } catch (const OutputFile::Error &error) {
        throw RenderError(error.kind() == OutputFile::Error::BadName ? RenderError::BadInput : RenderError::RunTime,
                          error.what());
    }
}

namespace {

// The options of the command that begins a recipe, in order, each with its value ("" for a flag);
// nullopt for a line that is not one this program wrote.
std::optional<std::vector<std::pair<std::string, std::string>>> commandOptions(std::string_view recipe)
{
    const std::optional<std::vector<std::string>> words = shellWords(recipe.substr(0, recipe.find('\n')));
    if (!words)
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> options;
    for (std::size_t k = 0; k < words->size(); ++k) {
        if ((*words)[k].rfind("--", 0) != 0)
            continue;
        const bool valued = k + 1 < words->size() && (*words)[k + 1].rfind("--", 0) != 0;
        options.emplace_back((*words)[k], valued ? (*words)[k + 1] : std::string());
        k += valued ? 1 : 0;
    }
    return options;
}

// What tells the picture of a checkpoint (`there`) from the one being drawn (`here`), by their
// identities: the first option that differs, as " (--size 300x900 there, 300x901 here)", or the
// maps; empty when an identity cannot be read.
std::string whatDiffers(const std::string &there, const std::string &here)
{
    const auto thereOptions = commandOptions(there);
    const auto hereOptions = commandOptions(here);
    if (!thereOptions || !hereOptions)
        return "";
    const auto valueIn = [](const std::vector<std::pair<std::string, std::string>> &options,
                            const std::string &name) -> const std::string * {
        for (const auto &[option, value] : options)
            if (option == name)
                return &value;
        return nullptr;
    };
    const auto spelt
        = [](const std::string &name, const std::string &value) { return value.empty() ? name : name + " " + value; };
    for (const auto &[name, value] : *hereOptions) {
        const std::string *other = valueIn(*thereOptions, name);
        if (!other)
            return " (" + spelt(name, value) + " here, not there)";
        if (*other != value)
            return " (" + spelt(name, *other) + " there, " + value + " here)";
    }
    for (const auto &[name, value] : *thereOptions)
        if (!valueIn(*hereOptions, name))
            return " (" + spelt(name, value) + " there, not here)";
    return " (other maps)";
}

// Reads the checkpoint at `path`, every byte of it, checking it against `identity`; its cells go
// into `into` when set, which must be the band's accumulator, or are only read past. Returns
// nullopt when there is no file.
std::optional<Checkpoint> readCheckpointFile(const std::string &path, const std::string &identity, Accumulator *into)
{
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        if (errno == ENOENT)
            return std::nullopt;
        throw RenderError(RenderError::BadInput, path + ": " + std::strerror(errno));
    }
    struct stat status
    {
    };
    if (fstat(fileno(file.get()), &status) != 0)
        throw RenderError(RenderError::BadInput, path + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw RenderError(RenderError::BadInput, path + ": not a checkpoint of zarnik1-render (not a regular file)");
    Reader in(file.get(), path, std::uint64_t(status.st_size));
    char magic[sizeof Magic - 1];
    if (std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic || std::memcmp(magic, Magic, sizeof magic) != 0)
        throw RenderError(RenderError::BadInput, path + ": not a checkpoint of zarnik1-render");
    in.counted(magic, sizeof magic);
    const auto layout = in.number<std::uint32_t>();
    const std::string version = in.text();
    if (layout != Layout || version != ZARNIK_VERSION)
        throw RenderError(RenderError::BadInput, path + ": a checkpoint of zarnik1-render " + version.substr(0, 40)
                                                     + ", which this version (" ZARNIK_VERSION ") cannot go on from");
    Checkpoint read;
    read.identity = in.text();
    if (read.identity != identity)
        throw RenderError(RenderError::BadInput,
                          path + ": a checkpoint of another picture" + whatDiffers(read.identity, identity)
                              + "; give the options it was started with, or remove it to start again");
    read.points = in.number<std::uint64_t>();
    read.band = in.number<std::uint32_t>();
    read.bands = in.number<std::uint32_t>();
    read.rows = in.number<std::uint64_t>();
    read.rowsCrc = in.number<std::uint32_t>();
    const auto chains = in.number<std::uint32_t>();
    in.within(chains * ChainBytes, "its chains");
    read.chains.resize(chains);
    for (ChainState &chain : read.chains) {
        chain.started = in.number<std::uint8_t>() != 0;
        chain.generator = in.number<std::uint64_t>();
        chain.x = std::bit_cast<double>(in.number<std::uint64_t>());
        chain.y = std::bit_cast<double>(in.number<std::uint64_t>());
        chain.shade = in.number<std::uint32_t>();
        chain.drawn = in.number<std::uint64_t>();
    }
    const auto kind = in.number<std::uint8_t>();
    const auto columns = in.number<std::uint32_t>();
    const auto rows = in.number<std::uint32_t>();
    const auto firstRow = in.number<std::uint32_t>();
    const auto heldRows = in.number<std::uint32_t>();
    if (kind > std::uint8_t(CellKind::CountsAndShades))
        in.damaged("its cells are of no known kind");
    const std::uint64_t count = std::uint64_t(columns) * heldRows;
    const std::uint64_t bytes = count * Accumulator::bytesPerCell(CellKind(kind));
    in.within(bytes, "its cells");
    if (into) {
        if (kind != std::uint8_t(into->kind()) || columns != std::uint32_t(into->columns())
            || rows != std::uint32_t(into->rows()) || firstRow != std::uint32_t(into->firstRow())
            || heldRows != std::uint32_t(into->heldRows()))
            in.damaged("its cells are not the picture's");
        // The file holds every count, then every colour sum; the cells keep a cell's two side by
        // side.
        const auto readAll = [&](auto setCell) {
            std::vector<std::uint64_t> chunk(Chunk / sizeof(std::uint64_t));
            for (std::size_t first = 0; first < count; first += chunk.size()) {
                const std::size_t taken = std::min<std::size_t>(chunk.size(), count - first);
                in.numbers(chunk.data(), taken);
                for (std::size_t k = 0; k < taken; ++k)
                    setCell(first + k, chunk[k]);
            }
        };
        if (into->kind() == CellKind::Flags)
            in.bytes(into->cells().flags, count);
        else
            readAll([&](std::size_t cell, std::uint64_t hits) { into->setHits(cell, hits); });
        if (into->kind() == CellKind::CountsAndShades)
            readAll([&](std::size_t cell, std::uint64_t shades) { into->setShades(cell, shades); });
    } else {
        std::vector<std::uint8_t> skipped(Chunk);
        for (std::uint64_t left = bytes; left > 0;) {
            const std::size_t taken = std::size_t(std::min<std::uint64_t>(left, Chunk));
            in.bytes(skipped.data(), taken);
            left -= taken;
        }
    }
    in.finish();
    return read;
}

} // namespace

std::optional<Checkpoint> readCheckpoint(const std::string &path, const std::string &identity)
{
    return readCheckpointFile(path, identity, nullptr);
}

void readCheckpointCells(const std::string &path, const std::string &identity, Accumulator &accumulator)
{
    if (!readCheckpointFile(path, identity, &accumulator))
        throw RenderError(RenderError::BadInput, path + ": " + std::strerror(ENOENT));
}

void removeCheckpoint(const std::string &path)
{
    std::remove(path.c_str());
    std::remove(rowsFileOf(path).c_str());
}

std::string rowsFileOf(const std::string &path)
{
    return path + ".rows";
}
