// The reader of checkpoints: any bytes are read or refused with a RenderError, never read past
// their end. The identity the reader checks a checkpoint against is the one the file itself
// claims, where it claims one, so that the fuzzer reaches what lies beyond it.

#include "checkpoint.h"
#include "memoryfile.h"
#include "options.h"

#include <cstring>
#include <string>

namespace {

// The text at `at`, as the checkpoint stores texts (a 32-bit little-endian length first); empty
// where the bytes hold none.
std::string textAt(const std::uint8_t *data, std::size_t size, std::size_t &at)
{
    if (size < at + 4)
        return {};
    std::uint32_t length = 0;
    std::memcpy(&length, data + at, 4);
    at += 4;
    if (length > size - at)
        return {};
    std::string text(reinterpret_cast<const char *>(data + at), length);
    at += length;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The magic line and the layout, then the version and the identity.
    std::size_t at = std::strlen("zarnik1-render checkpoint\n") + 4;
    textAt(data, size, at);
    const std::string identity = textAt(data, size, at);
    const MemoryFile file(data, size);
    try {
        readCheckpoint(file.path(), identity);
    } catch (const RenderError &) {
    }
    return 0;
}
