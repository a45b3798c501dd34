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

class Keeper
{
public:
    void *zeroed(std::size_t bytes)
    {
        bytes = std::max<std::size_t>(bytes, 1);
        void *kept = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            const auto same = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.bytes == bytes; });
            if (same != m_kept.end()) {
                kept = same->block;
                m_kept.erase(same);
            } else {
                releaseLocked();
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
        const std::lock_guard lock(m_mutex);
        try {
            m_kept.push_back({block, std::max<std::size_t>(bytes, 1)});
        } catch (...) {
            std::free(block);
        }
    }

    void release() noexcept
    {
        const std::lock_guard lock(m_mutex);
        releaseLocked();
    }

    std::size_t keptBytes()
    {
        const std::lock_guard lock(m_mutex);
        std::size_t bytes = 0;
        for (const Kept &k : m_kept)
            bytes += k.bytes;
        return bytes;
    }

private:
    void releaseLocked() noexcept
    {
        for (const Kept &k : m_kept)
            std::free(k.block);
        m_kept.clear();
    }

    std::mutex m_mutex;
    std::vector<Kept> m_kept;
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
    return keeper().zeroed(bytes);
}

void giveBack(void *block, std::size_t bytes) noexcept
{
    keeper().giveBack(block, bytes);
}

void release() noexcept
{
    keeper().release();
}

std::size_t keptBytes()
{
    return keeper().keptBytes();
}

} // namespace CellMemory
