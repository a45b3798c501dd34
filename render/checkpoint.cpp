/*
 * Saves and restores the state of a long drawing as one checksummed stream of fields.
 * saveCheckpoint writes a header, the chains and the cells in a fixed order, and
 * readCheckpointFile takes them back in exactly that order, so a change to one side needs the same
 * change to the other and a new Layout. The two public readers share that one function:
 * readCheckpoint checks the cells without keeping them, and readCheckpointCells puts them into an
 * accumulator. whatDiffers compares two recipes option by option, to explain why a checkpoint was
 * refused.
 */
#include "checkpoint.h"

#include "binaryfile.h"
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
// Cells pass through memory this many bytes at a time, 1 MiB, so neither saving nor reading needs
// a second copy of them all.
constexpr std::size_t Chunk = BinaryChunk;
// What a chain's state takes in the file.
constexpr std::uint64_t ChainBytes = 1 + 8 + 8 + 8 + 4 + 8;

struct CloseFile
{
    // Runs however the reader is left, by a return or by a throw, so no refusal leaks the open
    // file.
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// The options of the command that begins a recipe, in order, each with its value ("" for a flag);
// nullopt for a line that is not one this program wrote.
std::optional<std::vector<std::pair<std::string, std::string>>> commandOptions(std::string_view recipe)
{
    // Only the first line holds the command. Without a newline find gives npos, and substr then
    // takes the whole text.
    const std::optional<std::vector<std::string>> words = shellWords(recipe.substr(0, recipe.find('\n')));
    if (!words)
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> options;
    for (std::size_t k = 0; k < words->size(); ++k) {
        // Words before the first option, such as the program's name, are passed over, as is a
        // stray word after an option's value.
        if ((*words)[k].rfind("--", 0) != 0)
            continue;
        // A word is the option's value unless it begins with two dashes, so a value such as -1.5
        // is kept. "--size 300x900 --estimator maps" gives two pairs; a flag followed by another
        // option, or standing last, gets "".
        const bool valued = k + 1 < words->size() && (*words)[k + 1].rfind("--", 0) != 0;
        options.emplace_back((*words)[k], valued ? (*words)[k + 1] : std::string());
        // Steps over the value just taken, as the loop itself moves on by only one word.
        k += valued ? 1 : 0;
    }
    return options;
}

} // namespace

// Goes through the options here first, in their order, then looks for options that only the other
// side has. With "--size 300x900" there and "--size 301x900 --estimator maps" here, the size is
// reported and the estimator is never reached. The result begins with a space, so callers append
// it directly to their message.
std::string whatDiffers(const std::string &there, const std::string &here, const std::string &thereIs,
                        const std::string &hereIs)
{
    const auto thereOptions = commandOptions(there);
    const auto hereOptions = commandOptions(here);
    if (!thereOptions || !hereOptions)
        return "";
    const auto valueIn = [](const std::vector<std::pair<std::string, std::string>> &options,
                            const std::string &name) -> const std::string * {
        // If an option is repeated, its first value is the one compared.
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
            return " (" + spelt(name, value) + " " + hereIs + ", not " + thereIs + ")";
        if (*other != value)
            return " (" + spelt(name, *other) + " " + thereIs + ", " + value + " " + hereIs + ")";
    }
    for (const auto &[name, value] : *thereOptions)
        if (!valueIn(*hereOptions, name))
            return " (" + spelt(name, value) + " " + thereIs + ", not " + hereIs + ")";
    // The options agree on both sides, so what differs lies outside them, in the lines after the
    // command.
    return " (other maps)";
}

void saveCheckpoint(const std::string &path, const Checkpoint &checkpoint, const Accumulator &accumulator)
{
    // Only OutputFile's own errors are translated below; a RenderError from the writer passes
    // through unchanged.
    try {
        OutputFile file(path);
        BinaryWriter out(file);
        // The terminating zero of the literal is left out here and in the reader's buffer.
        out.bytes(Magic, sizeof Magic - 1);
        out.number(Layout);
        out.text(ZARNIK_VERSION);
        out.text(checkpoint.identity);
        out.number(checkpoint.points);
        out.number(checkpoint.band);
        out.number(checkpoint.bands);
        out.number(checkpoint.rows);
        out.number(checkpoint.rowsCrc);
        // The count goes before the chains, so that the reader can check their length before
        // making room for them.
        out.number(std::uint32_t(checkpoint.chains.size()));
        for (const ChainState &chain : checkpoint.chains) {
            out.number(std::uint8_t(chain.started));
            out.number(chain.generator);
            // A coordinate is stored as the bits of its double, so it comes back exactly and the
            // drawing goes on without rounding.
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
        // The type that value returns sets the width in the file: one byte for a flag. Counts and
        // colour sums are read back as 64-bit numbers, so those lambdas must return that width.
        const auto writeAll = [&](auto value) {
            using Number = decltype(value(std::size_t(0)));
            std::vector<Number> chunk;
            chunk.reserve(Chunk / sizeof(Number));
            for (std::size_t cell = 0; cell < count; ++cell) {
                chunk.push_back(value(cell));
                // A full chunk is written at once, and the last cell sends out whatever is left.
                // With no cells, nothing is written.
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
        // The check sum and the buffered bytes must be in the file before commit gives it its
        // final name; an exception earlier skips the commit.
        out.finish();
        file.commit();
    } catch (const OutputFile::Error &error) {
        throw RenderError(error.kind() == OutputFile::Error::BadName ? RenderError::BadInput : RenderError::RunTime,
                          error.what());
    }
}

namespace {

// Reads the checkpoint at `path`, every byte of it, checking it against `identity`; its cells go
// into `into` when set, which must be the band's accumulator, or are only read past. Returns
// nullopt when there is no file.
std::optional<Checkpoint> readCheckpointFile(const std::string &path, const std::string &identity, Accumulator *into)
{
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // Only a missing file means there is nothing to go on from. Others, such as one without
        // read permission, are errors, so the drawing does not silently start again.
        if (errno == ENOENT)
            return std::nullopt;
        throw RenderError(RenderError::BadInput, path + ": " + std::strerror(errno));
    }
    struct stat status
    {
    };
    // Asks about the file already open rather than its name, so the size belongs to the bytes
    // about to be read.
    if (fstat(fileno(file.get()), &status) != 0)
        throw RenderError(RenderError::BadInput, path + ": " + std::strerror(errno));
    // The size bounds every length checked later, and a pipe or directory has no size that could
    // serve.
    if (!S_ISREG(status.st_mode))
        throw RenderError(RenderError::BadInput, path + ": not a checkpoint of zarnik1-render (not a regular file)");
    BinaryReader in(file.get(), path, std::uint64_t(status.st_size), "checkpoint", "; remove it to start again");
    char magic[sizeof Magic - 1];
    // Read directly, not through the reader, so a short or foreign file is told as no checkpoint
    // rather than as a damaged one.
    if (std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic || std::memcmp(magic, Magic, sizeof magic) != 0)
        throw RenderError(RenderError::BadInput, path + ": not a checkpoint of zarnik1-render");
    // The writer's check sum began with these bytes, so the reader must count them too.
    in.counted(magic, sizeof magic);
    const auto layout = in.number<std::uint32_t>();
    const std::string version = in.text();
    // Checked before any later field, since their meaning depends on the layout. The version is
    // text from the file, so the message shows at most 40 characters of it.
    if (layout != Layout || version != ZARNIK_VERSION)
        throw RenderError(RenderError::BadInput, path + ": a checkpoint of zarnik1-render " + version.substr(0, 40)
                                                     + ", which this version (" ZARNIK_VERSION ") cannot go on from");
    Checkpoint read;
    read.identity = in.text();
    // The check sum is compared only at the end, so damage within the identity is told as another
    // picture.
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
    // Must come before the resize. ChainBytes makes the product 64 bits wide: a count of
    // 4294967295 asks for 158913789915 bytes and is refused unless the file holds that many.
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
    // Must come before the byte is turned into a CellKind to look up its cell size.
    if (kind > std::uint8_t(CellKind::CountsAndShades))
        in.damaged("its cells are of no known kind");
    // Widened before multiplying: 65536 columns by 65536 rows would wrap to 0 in 32 bits.
    const std::uint64_t count = std::uint64_t(columns) * heldRows;
    const std::uint64_t bytes = count * Accumulator::bytesPerCell(CellKind(kind));
    in.within(bytes, "its cells");
    // The shape must agree before a cell is stored, because cells are placed by their index in
    // this accumulator.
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
                // The last chunk may be short: 300000 counts are read as 131072, 131072 and 37856.
                const std::size_t taken = std::min<std::size_t>(chunk.size(), count - first);
                in.numbers(chunk.data(), taken);
                for (std::size_t k = 0; k < taken; ++k)
                    setCell(first + k, chunk[k]);
            }
        };
        // Flags take one byte each in the file and in memory, so they are read straight into
        // place.
        if (into->kind() == CellKind::Flags)
            in.bytes(into->cells().flags, count);
        else
            readAll([&](std::size_t cell, std::uint64_t hits) { into->setHits(cell, hits); });
        if (into->kind() == CellKind::CountsAndShades)
            readAll([&](std::size_t cell, std::uint64_t shades) { into->setShades(cell, shades); });
    } else {
        // The cells are read and dropped rather than seeked over, because the check sum covers
        // them.
        std::vector<std::uint8_t> skipped(Chunk);
        for (std::uint64_t left = bytes; left > 0;) {
            const std::size_t taken = std::size_t(std::min<std::uint64_t>(left, Chunk));
            in.bytes(skipped.data(), taken);
            left -= taken;
        }
    }
    // By now the cells are already in the accumulator, so a throw here leaves it filled with
    // unverified counts.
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
    // Here a missing file is an error, since the caller expects cells. errno may have changed by
    // now, so the reason is named outright.
    if (!readCheckpointFile(path, identity, &accumulator))
        throw RenderError(RenderError::BadInput, path + ": " + std::strerror(ENOENT));
}

void removeCheckpoint(const std::string &path)
{
    // Failures are ignored, as either file may be absent. The checkpoint goes first, so a stop in
    // between leaves no checkpoint pointing at missing rows.
    std::remove(path.c_str());
    std::remove(rowsFileOf(path).c_str());
}

std::string rowsFileOf(const std::string &path)
{
    return path + ".rows";
}
