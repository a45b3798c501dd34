#include "cellmemory.h"

#include "keptthread.h"
#include "systemfacts.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace {

// Blocks of at least this size are mapped in pages of 2 MiB where the system has them, on their
// own mapping. Lending a grid of a gigabyte a page of 4 KiB at a time costs seconds of the system's
// time, and hits all over the grid miss the processor's table of pages at nearly every hit; in
// pages of 2 MiB, both costs shrink by hundreds of times.
constexpr std::size_t LargePage = std::size_t(2) << 20;
constexpr std::size_t LargeBlock = 4 * LargePage;

bool isLarge(std::size_t bytes)
{
    return bytes >= LargeBlock;
}

std::size_t mappedBytes(std::size_t bytes)
{
    return (bytes + LargePage - 1) / LargePage * LargePage;
}

// A large block, all zero: mapped with a large page's room to spare, trimmed to start on a large
// page.
void *mapLarge(std::size_t bytes)
{
    const std::size_t length = mappedBytes(bytes);
    void *const mapped
        = ::mmap(nullptr, length + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + LargePage - 1) / LargePage * LargePage;
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const std::uintptr_t tail = start + length + LargePage - (aligned + length); tail > 0)
        ::munmap(reinterpret_cast<void *>(aligned + length), tail);
    void *const block = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the block works as well, only slower.
    ::madvise(block, length, MADV_HUGEPAGE);
#endif
    return block;
}

void freeBlock(void *block, std::size_t bytes) noexcept
{
    if (isLarge(bytes))
        ::munmap(block, mappedBytes(bytes));
    else
        std::free(block);
}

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
            freeBlock(k.block, k.bytes);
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

// Clears a kept block, a large one on several threads: one thread clearing the cells of a
// 1920x1080 picture in map colours (133 MB) is most of what a sequence's frame spends before it
// draws.
constexpr std::size_t ClearedApart = std::size_t(16) << 20;

std::atomic<int> clearingThreads{1};

void clear(void *block, std::size_t bytes)
{
    const int threads = int(std::min<std::size_t>(
        std::size_t(std::min(clearingThreads.load(), processorsAvailable())), bytes / ClearedApart));
    auto *const first = static_cast<unsigned char *>(block);
    const auto part = [&](int t) { return first + bytes * std::size_t(t) / std::size_t(std::max(threads, 1)); };
    std::vector<KeptThread> helpers;
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back([&part, t] { std::memset(part(t), 0, std::size_t(part(t + 1) - part(t))); });
    } catch (...) {
        // Without threads, this one clears what they would have.
        std::memset(part(int(helpers.size()) + 1), 0, std::size_t(first + bytes - part(int(helpers.size()) + 1)));
    }
    std::memset(first, 0, std::size_t(part(1) - first));
}

} // namespace

namespace CellMemory {

void setClearingThreads(int threads)
{
    clearingThreads.store(std::max(threads, 1));
}

void *zeroed(std::size_t bytes)
{
    bool zero = false;
    void *const block = taken(bytes, zero);
    if (!zero)
        clear(block, std::max<std::size_t>(bytes, 1));
    return block;
}

void *taken(std::size_t bytes, bool &zero)
{
    bytes = std::max<std::size_t>(bytes, 1);
    Keeper &k = keeper();
    {
        const std::lock_guard lock(k.mutex);
        const auto same = std::find_if(k.kept.begin(), k.kept.end(), [&](const Kept &b) { return b.bytes == bytes; });
        if (same != k.kept.end()) {
            void *const kept = same->block;
            k.kept.erase(same);
            zero = false;
            return kept;
        }
        k.releaseLocked();
    }
    zero = true;
    if (isLarge(bytes))
        return mapLarge(bytes);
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
        freeBlock(block, std::max<std::size_t>(bytes, 1));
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
