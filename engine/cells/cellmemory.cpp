#include "cellmemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct Kept
{
    void *block;
    std::size_t bytes;
};

struct Keeper
{
    std::mutex mutex;
    std::vector<Kept> kept;

    void releaseLocked() noexcept
    {
        for (const Kept &k : kept)
            std::free(k.block);
        kept.clear();
    }
};

// Never destroyed: a grid held by an object of static storage may be given back after the program's
// statics began to go, and the system takes the memory back at exit anyway.
Keeper &keeper()
{
    static Keeper *const theKeeper = new Keeper;
    return *theKeeper;
}

} // namespace

namespace CellMemory {

void *zeroed(std::size_t bytes)
{
    bytes = std::max<std::size_t>(bytes, 1);
    Keeper &k = keeper();
    void *kept = nullptr;
    {
        const std::lock_guard lock(k.mutex);
        const auto same = std::find_if(k.kept.begin(), k.kept.end(), [&](const Kept &b) { return b.bytes == bytes; });
        if (same != k.kept.end()) {
            kept = same->block;
            k.kept.erase(same);
        } else {
            k.releaseLocked();
        }
    }
    if (kept)
        return std::memset(kept, 0, bytes);
    // New memory from the system is zero already: calloc does not write over it again.
    void *block = std::calloc(bytes, 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void giveBack(void *block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    Keeper &k = keeper();
    const std::lock_guard lock(k.mutex);
    try {
        k.kept.push_back({block, std::max<std::size_t>(bytes, 1)});
    } catch (...) {
        std::free(block);
    }
}

void release() noexcept
{
    Keeper &k = keeper();
    const std::lock_guard lock(k.mutex);
    k.releaseLocked();
}

std::size_t keptBytes()
{
    Keeper &k = keeper();
    const std::lock_guard lock(k.mutex);
    std::size_t bytes = 0;
    for (const Kept &b : k.kept)
        bytes += b.bytes;
    return bytes;
}

} // namespace CellMemory
