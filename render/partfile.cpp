/*
 * Writes and reads the file that holds one shard's bands of cells, for merging into a picture.
 * After a header come the bands, each as its number, a series of length-prefixed zlib chunks and a
 * length of zero. BandEncoder packs a band's cells into such chunks for PartWriter, which writes
 * the header on construction and ends with commit(). PartReader checks the header on construction;
 * then check() walks the bands without unpacking them, while addBand() unpacks one and adds it to
 * an Accumulator. Both move the same reader forward, so bands are taken in the file's order, and
 * any change to the writing side needs its match in the reading side.
 */
#include "partfile.h"

#include "binaryfile.h"
#include "outputfile.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The terminating zero is not written: both sides use sizeof Magic - 1.
constexpr char Magic[] = "zarnik1-render part\n";
// The layout of the file; a part of another layout or program version is not merged.
constexpr std::uint32_t Layout = 1;
// The most bytes a chunk's numbers take once compressed.
const uLong MostPacked = compressBound(PartChunkBytes);
// The most bytes one number takes.
constexpr std::size_t MostNumberBytes = 10;
// Compressing as fast as zlib does: the cells are mostly runs of empty ones, which every level
// packs about as well.
constexpr int PackLevel = 1;

// Writes `value` as a variable-length number at `to`, 7 bits a byte, the lowest first; returns the
// byte after it.
std::uint8_t *putNumber(std::uint8_t *to, std::uint64_t value)
{
    // A set top bit says that another byte follows. 300 is written as 0xAC 0x02: its low seven
    // bits, 0x2C, with the top bit set, then 300 >> 7 = 2. Zero takes one byte.
    while (value >= 0x80) {
        *to++ = std::uint8_t(value | 0x80);
        value >>= 7;
    }
    *to++ = std::uint8_t(value);
    return to;
}

} // namespace

// Chains are numbered through all the bands, `chains` to a band, and the share is `first` up to
// but not including `end`. With 4 chains a band, first 6 and end 13, the bands are 6 / 4 = 1 to 12
// / 4 = 3. An empty share returns early, which also keeps end - 1 from wrapping at 0. `chains`
// must not be 0.
std::vector<int> PartHeader::heldBands() const
{
    std::vector<int> held;
    if (end <= first)
        return held;
    for (std::uint64_t band = first / chains; band <= (end - 1) / chains; ++band)
        held.push_back(int(band));
    return held;
}

// m_end points into m_numbers and marks where the next number goes; at the start of the buffer it
// means that nothing is waiting.
BandEncoder::BandEncoder()
    : m_numbers(PartChunkBytes)
    , m_end(m_numbers.data())
    , m_packed(MostPacked)
{
}

// Leaves the buffer empty at its end, so one encoder can write band after band.
void BandEncoder::write(BinaryWriter &out, int band, const Accumulator &cells)
{
    out.number(std::uint32_t(band));
    // Cell by cell, its hits then (with colour sums) its colour sum; a cell of no hits is followed
    // by the number of empty cells after it instead, so that a run of them takes two numbers.
    const bool shades = cells.kind() == CellKind::CountsAndShades;
    const int columns = cells.columns();
    // The run goes on from one row into the next, since the reader counts cells through the whole
    // band and knows no rows. Cells 0, 0, 0, 5 become the numbers 0, 2, 5, and a single empty cell
    // becomes 0, 0.
    std::uint64_t empty = 0;
    const auto flushEmpty = [&] {
        if (empty == 0)
            return;
        reserve(out);
        m_end = putNumber(putNumber(m_end, 0), empty - 1);
        empty = 0;
    };
    for (int row = cells.firstRow(); row < cells.firstRow() + cells.heldRows(); ++row) {
        const std::uint8_t *flags = cells.flagRow(row);
        const CellNumbers counts = cells.countRow(row);
        const CellNumbers sums = cells.shadeRow(row);
        for (int column = 0; column < columns; ++column) {
            // Where the row has flags, the flag itself serves as the hit count; otherwise the
            // count is read.
            const std::uint64_t hits = flags ? flags[column] : counts[std::size_t(column)];
            if (hits == 0) {
                ++empty;
                continue;
            }
            // The waiting run must be written before this cell's hits, or the reader would put the
            // hits at the wrong cell.
            flushEmpty();
            reserve(out);
            m_end = putNumber(m_end, hits);
            if (shades)
                m_end = putNumber(m_end, sums[std::size_t(column)]);
        }
    }
    // Writes a run that reaches the band's end, then what is left in the buffer. The zero length
    // after them ends the band and cannot be mistaken for a chunk, as chunk() writes none for an
    // empty buffer.
    flushEmpty();
    chunk(out);
    out.number(std::uint32_t(0));
}

// Makes room for the two numbers that are written between calls, 20 bytes at most. A number is
// therefore never split between chunks, which nextNumber() would refuse as cut.
void BandEncoder::reserve(BinaryWriter &out)
{
    if (std::size_t(m_end - m_numbers.data()) + 2 * MostNumberBytes > PartChunkBytes)
        chunk(out);
}

void BandEncoder::chunk(BinaryWriter &out)
{
    const std::size_t size = std::size_t(m_end - m_numbers.data());
    if (size == 0)
        return;
    // `packed` goes in as the room in m_packed and comes out as the bytes used. MostPacked is
    // zlib's own bound for a full chunk, so the room suffices for any chunk.
    uLongf packed = MostPacked;
    if (compress2(m_packed.data(), &packed, m_numbers.data(), size, PackLevel) != Z_OK)
        throw RenderError(RenderError::RunTime, "the cells could not be compressed");
    out.number(std::uint32_t(packed));
    out.bytes(m_packed.data(), packed);
    m_end = m_numbers.data();
}

PartWriter::PartWriter(const std::string &path, const PartHeader &header)
{
    try {
        m_file = std::make_unique<OutputFile>(path);
    } catch (const OutputFile::Error &error) {
        // A bad name is the user's mistake; any other failure to open the output is a failure of
        // the run.
        throw RenderError(error.kind() == OutputFile::Error::BadName ? RenderError::BadInput : RenderError::RunTime,
                          error.what());
    }
    m_out = std::make_unique<BinaryWriter>(*m_file);
    // The order and widths of these fields are what PartReader's constructor reads back. A change
    // here needs the same change there and a new Layout.
    m_out->bytes(Magic, sizeof Magic - 1);
    m_out->number(Layout);
    m_out->text(ZARNIK_VERSION);
    m_out->text(header.recipe);
    m_out->number(std::uint32_t(header.bands.count));
    m_out->number(std::uint32_t(header.bands.rows));
    m_out->number(header.chains);
    m_out->number(header.shard);
    m_out->number(header.shards);
    m_out->number(header.first);
    m_out->number(header.end);
}

PartWriter::~PartWriter() = default;

void PartWriter::addBand(int band, const Accumulator &cells)
{
    m_encoder.write(*m_out, band, cells);
}

// Copies bytes as they stand, without looking at them, so they must already be bands in the form
// BandEncoder writes.
void PartWriter::addWritten(int descriptor, const std::string &name, std::uint64_t bytes)
{
    std::vector<std::uint8_t> chunk(BinaryChunk);
    for (std::uint64_t at = 0; at < bytes;) {
        const std::size_t taken = std::size_t(std::min<std::uint64_t>(bytes - at, chunk.size()));
        // pread takes its own offset, so the descriptor's position is neither used nor moved. It
        // may return fewer bytes than asked for, hence the step by what was read. A return of 0
        // means that the file ended before `bytes`; errno is not set then, so EIO stands in.
        const ssize_t read = pread(descriptor, chunk.data(), taken, off_t(at));
        if (read <= 0)
            throw RenderError(RenderError::RunTime, name + ": " + std::strerror(read < 0 ? errno : EIO));
        m_out->bytes(chunk.data(), std::size_t(read));
        at += std::uint64_t(read);
    }
}

void PartWriter::commit()
{
    m_out->finish();
    try {
        m_file->commit();
    } catch (const OutputFile::Error &error) {
        throw RenderError(RenderError::RunTime, error.what());
    }
}

// The destructor does not run when a constructor throws, so the failure paths here close m_file
// themselves.
PartReader::PartReader(const std::string &path)
    : m_path(path)
{
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        throw RenderError(RenderError::BadInput, path + ": " + std::strerror(errno));
    struct stat status
    {
    };
    // The size given to the reader below comes from this status, and only for a regular file is it
    // the number of bytes there are to read.
    if (fstat(fileno(m_file), &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fclose(m_file);
        throw RenderError(RenderError::BadInput, path + ": not a part of a picture (not a regular file)");
    }
    m_in = std::make_unique<BinaryReader>(m_file, m_path, std::uint64_t(status.st_size), "part",
                                          "; draw its shard again");
    char magic[sizeof Magic - 1];
    // Read straight from the file, so that a file of another kind gets a message of its own
    // instead of being called a damaged part. counted() then tells m_in of the bytes that it did
    // not read itself.
    if (std::fread(magic, 1, sizeof magic, m_file) != sizeof magic || std::memcmp(magic, Magic, sizeof magic) != 0) {
        std::fclose(m_file);
        throw RenderError(RenderError::BadInput, path + ": not a part of a picture drawn by zarnik1-render --shard");
    }
    try {
        m_in->counted(magic, sizeof magic);
        const auto layout = m_in->number<std::uint32_t>();
        const std::string version = m_in->text();
        // Checked before the other fields, whose meaning depends on the layout. The version is
        // text from the file, so the message shows at most 40 characters of it.
        if (layout != Layout || version != ZARNIK_VERSION)
            throw RenderError(RenderError::BadInput, path + ": a part drawn by zarnik1-render " + version.substr(0, 40)
                                                         + ", which this version (" ZARNIK_VERSION
                                                           ") cannot merge; draw it again with this one");
        m_header.recipe = m_in->text();
        // A number too large for an int turns negative here and fails the test for less than 1
        // below.
        m_header.bands.count = int(m_in->number<std::uint32_t>());
        m_header.bands.rows = int(m_in->number<std::uint32_t>());
        m_header.chains = m_in->number<std::uint32_t>();
        m_header.shard = m_in->number<std::uint32_t>();
        m_header.shards = m_in->number<std::uint32_t>();
        m_header.first = m_in->number<std::uint64_t>();
        m_header.end = m_in->number<std::uint64_t>();
        const PartHeader &h = m_header;
        // The picture's rows are at most MaxSide, and each band has one at least.
        if (h.bands.count < 1 || h.bands.rows < 1 || h.bands.count > MaxSide || h.bands.rows > MaxSide || h.chains < 1
            || h.chains > MaxChains || h.shards < 1 || h.shard >= h.shards || h.first >= h.end
            || h.end > std::uint64_t(h.bands.count) * h.chains)
            m_in->damaged("its share of the work is none that a picture has");
    } catch (...) {
        std::fclose(m_file);
        throw;
    }
    m_packed.resize(MostPacked);
    m_numbers.resize(PartChunkBytes);
}

PartReader::~PartReader()
{
    if (m_file)
        std::fclose(m_file);
}

// Finds bands missing or out of order and chunk lengths out of bounds. What the chunks hold is not
// unpacked, so faults in the cells come to light only in addBand().
void PartReader::check()
{
    for (const int band : m_header.heldBands()) {
        if (m_in->number<std::uint32_t>() != std::uint32_t(band))
            m_in->damaged("its bands are out of order");
        for (;;) {
            const auto packed = m_in->number<std::uint32_t>();
            if (packed == 0)
                break;
            // The length comes from the file and m_packed holds MostPacked bytes, so this must
            // come before the bytes are read into it.
            if (packed > MostPacked)
                m_in->damaged("a chunk of its cells is too long");
            m_in->within(packed, "a chunk of its cells");
            m_in->bytes(m_packed.data(), packed);
        }
    }
    finish();
}

// Returns false at the zero length that ends a band, which is then used up. Otherwise m_numbers is
// cut to the bytes unpacked, so that its size marks the chunk's end for nextNumber().
bool PartReader::nextChunk()
{
    const auto packed = m_in->number<std::uint32_t>();
    if (packed == 0)
        return false;
    if (packed > MostPacked)
        m_in->damaged("a chunk of its cells is too long");
    m_in->within(packed, "a chunk of its cells");
    m_in->bytes(m_packed.data(), packed);
    uLongf unpacked = PartChunkBytes;
    if (uncompress(m_numbers.data(), &unpacked, m_packed.data(), packed) != Z_OK || unpacked == 0)
        m_in->damaged("a chunk of its cells cannot be uncompressed");
    m_numbers.resize(unpacked);
    m_at = 0;
    return true;
}

std::uint64_t PartReader::nextNumber()
{
    if (m_at == m_numbers.size()) {
        // The last chunk may have cut the vector short, and uncompress is told that it has
        // PartChunkBytes of room.
        m_numbers.resize(PartChunkBytes);
        if (!nextChunk())
            m_in->damaged("its cells end early");
    }
    // Undoes putNumber: 0xAC 0x02 gives 0x2C + (2 << 7) = 300.
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        if (m_at == m_numbers.size() || shift > 63)
            m_in->damaged("a number of its cells is cut or too long");
        const std::uint8_t byte = m_numbers[m_at++];
        // Nine bytes carry 63 bits, so the tenth has room for a single bit; more would be lost in
        // the shift.
        if (shift == 63 && byte > 1)
            m_in->damaged("a number of its cells is too large");
        value |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

// Adds to what `cells` already holds, which is how parts are merged: adding the same band twice
// doubles its counts, while flags stay 1. `cells` must have the band's own size, and `most` is the
// highest hit count a cell may have.
void PartReader::addBand(int band, Accumulator &cells, std::uint64_t most)
{
    if (m_in->number<std::uint32_t>() != std::uint32_t(band))
        m_in->damaged("its bands are out of order");
    // An empty buffer makes the first nextNumber() fetch the band's first chunk.
    m_numbers.clear();
    m_at = 0;
    const std::size_t count = std::size_t(cells.columns()) * std::size_t(cells.heldRows());
    const AccumulatorCells target = cells.cells();
    const CellKind kind = cells.kind();
    for (std::size_t cell = 0; cell < count;) {
        const std::uint64_t hits = nextNumber();
        if (hits == 0) {
            // This cell and as many more are empty.
            const std::uint64_t more = nextNumber();
            // The run covers 1 + more cells. With 10 cells and cell at 7, `more` may be at most 2.
            // Comparing with the cells left avoids a sum that a huge number from the file could
            // make wrap.
            if (more >= count - cell)
                m_in->damaged("a run of empty cells goes past the band's");
            cell += 1 + std::size_t(more);
            continue;
        }
        if (hits > most)
            m_in->damaged("a cell holds more hits than the picture has points");
        switch (kind) {
        case CellKind::Flags:
            if (hits > 1)
                m_in->damaged("a cell is hit more than once in a picture that counts no hits");
            target.flags[cell] = 1;
            break;
        case CellKind::Counts:
            target.counts[cell] += hits;
            break;
        case CellKind::CountsAndShades: {
            // A colour coordinate is at most 1: a cell's colour sum at most its hits.
            const std::uint64_t shades = nextNumber();
            if (shades > hits * std::uint64_t(ShadeOne))
                m_in->damaged("a cell holds more colour than its hits can");
            // Hits and colour sum lie side by side, two numbers a cell.
            target.counts[2 * cell] += hits;
            target.counts[2 * cell + 1] += shades;
            break;
        }
        }
        ++cell;
    }
    // The cells are complete, so no number may be left over and the next length must be the zero
    // that ends the band. Reading it also leaves m_in at the next band's number.
    if (m_at != m_numbers.size() || nextChunk())
        m_in->damaged("its cells go on past the band's");
}

void PartReader::finish()
{
    m_in->finish();
}
