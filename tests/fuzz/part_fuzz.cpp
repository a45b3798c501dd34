// The reader of the parts that shards on other machines write: whatever the bytes, it reads them
// or refuses them with a RenderError, never reading past what it holds or making anything as large
// as a length the file claims. Both ways are tried: the check of every byte that comes first, and
// the cells added up band by band into a small picture's cells.

#include "memoryfile.h"
#include "partfile.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const MemoryFile file(data, size);
    try {
        PartReader(file.path()).check();
    } catch (const RenderError &) {
    }
    try {
        PartReader reader(file.path());
        // Cells of each kind, of a band of a 32x24 grid, whatever the part's own picture.
        const CellKind kind = CellKind(reader.header().shard % 3);
        for (const int band : reader.header().heldBands()) {
            Accumulator cells(32, 24, kind, std::min(band, 20), 4);
            reader.addBand(band, cells, 1'000'000'000);
        }
        reader.finish();
    } catch (const RenderError &) {
    }
    return 0;
}
