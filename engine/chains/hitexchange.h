#pragma once

// How the threads of one drawing of many chains pass hits to one another. The cells are shared by
// all threads, and split into stripes of cells dealt out to them in turn. Only a stripe's owner
// adds hits to it: a thread sends the hits of a block that fall in other threads' stripes to
// their owners as parcels. Counts written by two processors would move between their caches at
// every hit, and that costs more than drawing the point.

#include "accumulator.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <vector>

// Room for hits, and how many it holds. Left uninitialised, since it is always written before it
// is read.
//
// A thread reads the hits it adds from one buffer while it writes those it draws to another, both
// moving on by about one hit a point. Were the two at the same offset in their pages, every read
// would seem to the processor to depend on the write 4 KiB before it, and wait for it; where the
// allocator puts a buffer is anyone's guess. So a buffer starts at a fixed place in a page: the
// one a block is drawn into in slot 0, the others in the slots after it.
class HitBuffer
{
public:
    // Parcels are small and only ever read: they take no room in a page of their own.
    enum Slot : std::size_t { Drawing, Adding, Sending, Parcel };

    // Spelt out: clang does not take the default member initializer of Release, a class nested in
    // this one, as making it default-constructible until this class is complete.
    HitBuffer()
        : m_room(nullptr, Release{})
    {
    }
    HitBuffer(std::size_t capacity, Slot slot)
        : m_capacity(capacity)
        , m_room(allocate(capacity, slot), Release{slot != Parcel})
        , m_start(m_room.get() + (slot == Parcel ? 0 : slot * SlotStep))
    {
    }

    std::size_t capacity() const { return m_capacity; }

    Hit *data() { return m_start; }
    std::span<const Hit> view() const { return {m_start, size}; }

    std::size_t size = 0;

private:
    static constexpr std::align_val_t PageAlignment{4096};
    static constexpr std::size_t SlotStep = 64; // hits: 512 bytes, whole cache lines

    static Hit *allocate(std::size_t capacity, Slot slot)
    {
        if (slot == Parcel)
            return static_cast<Hit *>(::operator new(capacity * sizeof(Hit)));
        return static_cast<Hit *>(::operator new((capacity + Parcel * SlotStep) * sizeof(Hit), PageAlignment));
    }

    struct Release
    {
        bool pageAligned = false;
        void operator()(Hit *room) const
        {
            if (pageAligned)
                ::operator delete(room, PageAlignment);
            else
                ::operator delete(room);
        }
    };

    std::size_t m_capacity = 0;
    std::unique_ptr<Hit, Release> m_room;
    Hit *m_start = nullptr;
};

// The hits of one block, sorted by the thread that owns their stripe.
class SortedHits
{
public:
    SortedHits(const std::vector<std::uint16_t> &owners, int stripeBits, int threads, std::size_t capacity)
        : m_owners(owners)
        , m_stripeBits(stripeBits)
        , m_sorted(capacity)
        , m_starts(std::size_t(threads) + 1)
    {
    }

    void sort(std::span<const Hit> hits)
    {
        std::fill(m_starts.begin(), m_starts.end(), 0);
        for (const Hit &hit : hits)
            ++m_starts[std::size_t(ownerOf(hit)) + 1];
        for (std::size_t owner = 1; owner < m_starts.size(); ++owner)
            m_starts[owner] += m_starts[owner - 1];
        m_next.assign(m_starts.begin(), m_starts.end() - 1);
        for (const Hit &hit : hits)
            m_sorted[m_next[ownerOf(hit)]++] = hit;
    }

    std::span<const Hit> ownedBy(int owner) const
    {
        const auto first = m_starts[std::size_t(owner)];
        return std::span(m_sorted).subspan(first, m_starts[std::size_t(owner) + 1] - first);
    }

private:
    std::uint16_t ownerOf(const Hit &hit) const { return m_owners[hit.cell >> m_stripeBits]; }

    const std::vector<std::uint16_t> &m_owners;
    int m_stripeBits;
    std::vector<Hit> m_sorted;
    std::vector<std::size_t> m_starts;
    std::vector<std::size_t> m_next;
};

// The stripes, the threads' mailboxes and the pool of buffers of one drawing.
class HitExchange
{
public:
    // For `threads` threads counting into `cells` cells, each of them posting parcels until it
    // stops (stopPosting()).
    HitExchange(std::uint64_t cells, int threads);
    HitExchange(const HitExchange &) = delete;
    HitExchange &operator=(const HitExchange &) = delete;

    // Splits `hits` into those in the stripes of thread `me`, written to `own`, and the others,
    // written to `others`.
    void split(std::span<const Hit> hits, int me, HitBuffer &own, HitBuffer &others) const;
    // Room to sort up to `capacity` hits by the thread that owns their stripe.
    SortedHits sorter(std::size_t capacity) const { return SortedHits(m_owners, m_stripeBits, m_threads, capacity); }

    void post(int owner, HitBuffer parcel);
    // Moves the parcels sent to thread `me` into `received`. With `wait`, first waits until there
    // are some or no thread can post any more; then returns false when there will be none.
    bool receive(int me, std::vector<HitBuffer> &received, bool wait);
    // Tells that `threads` more threads will post nothing: they finished drawing, or will never
    // run. Every thread waiting for parcels wakes to see whether more may come.
    void stopPosting(int threads);

    // A buffer for at least `capacity` hits: one of the thread's `spare` ones, or of the pool,
    // when there is one large enough. Parcels are made in a few sizes only, powers of two, so that
    // one that comes back fits the next.
    HitBuffer spareBuffer(std::vector<HitBuffer> &spare, std::size_t capacity, HitBuffer::Slot slot);
    // Keeps a buffer no thread holds, to be used again rather than freed.
    void giveBack(HitBuffer buffer);

private:
    struct Mailbox
    {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<HitBuffer> parcels;
    };

    static std::optional<HitBuffer> takeFitting(std::vector<HitBuffer> &buffers, std::size_t capacity);

    const int m_threads;
    int m_stripeBits;
    // The thread each stripe belongs to.
    std::vector<std::uint16_t> m_owners;
    std::unique_ptr<Mailbox[]> m_mailboxes;
    std::atomic<int> m_posting;
    std::mutex m_poolMutex;
    std::vector<HitBuffer> m_pool;
};
