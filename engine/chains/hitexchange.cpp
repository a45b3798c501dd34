/*
 * Hands the hits of one drawing from the threads that draw them to the threads that own their
 * cells. split() parts a block by stripe owner, post() puts a parcel in an owner's mailbox, and
 * receive() empties that mailbox. A thread must post its last parcel before stopPosting() counts
 * it out, since a count of zero ends the waiting. Used buffers come back through giveBack() and go
 * out again through spareBuffer().
 */
#include "hitexchange.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace {

// At least 2^MinStripeBits cells a stripe, at most MaxStripes stripes.
constexpr int MinStripeBits = 12;
constexpr std::size_t MaxStripes = 4096;

// The smallest parcel made, in hits.
constexpr std::size_t MinParcelCapacity = 256;

} // namespace

HitExchange::HitExchange(std::uint64_t cells, int threads)
    : m_threads(threads)
    , m_stripeBits(MinStripeBits)
    , m_mailboxes(std::make_unique<Mailbox[]>(std::size_t(threads)))
    , m_posting(threads)
{
    // Doubles the stripe until the count fits: 2^24 cells give 4096 stripes at 12 bits, so 13 bits
    // are taken, giving 2048 and one more for a remainder.
    while ((cells >> m_stripeBits) >= MaxStripes)
        ++m_stripeBits;
    const std::size_t stripes = std::size_t(cells >> m_stripeBits) + 1;
    for (std::size_t stripe = 0; stripe < stripes; ++stripe)
        m_owners.push_back(std::uint16_t(stripe % std::size_t(threads)));
}

void HitExchange::split(std::span<const Hit> hits, int me, HitBuffer &own, HitBuffer &others) const
{
    Hit *mine = own.data();
    Hit *theirs = others.data();
    const std::uint16_t *owner = m_owners.data();
    const int stripeBits = m_stripeBits;
    // Both buffers need room for hits.size() hits, however few they keep, because each hit is
    // stored in both before one pointer moves on.
    for (const Hit &hit : hits) {
        // Written to both, kept by one: no branch to mispredict.
        const bool isMine = owner[hit.cell >> stripeBits] == me;
        *mine = hit;
        *theirs = hit;
        mine += isMine;
        theirs += !isMine;
    }
    own.size = std::size_t(mine - own.data());
    others.size = std::size_t(theirs - others.data());
}

void HitExchange::post(int owner, HitBuffer parcel)
{
    Mailbox &box = m_mailboxes[std::size_t(owner)];
    {
        std::lock_guard lock(box.mutex);
        box.parcels.push_back(std::move(parcel));
    }
    box.arrived.notify_one();
}

bool HitExchange::receive(int me, std::vector<HitBuffer> &received, bool wait)
{
    Mailbox &box = m_mailboxes[std::size_t(me)];
    std::unique_lock lock(box.mutex);
    if (wait)
        box.arrived.wait(lock, [&] { return !box.parcels.empty() || m_posting.load() == 0; });
    for (HitBuffer &parcel : box.parcels)
        received.push_back(std::move(parcel));
    box.parcels.clear();
    // Read under the lock: a zero here means earlier posts are already in the box, so false cannot
    // lose a parcel.
    return !received.empty() || m_posting.load() != 0;
}

void HitExchange::stopPosting(int threads)
{
    m_posting.fetch_sub(threads);
    // Taking each lock first means no thread can be between its test and its wait.
    for (int owner = 0; owner < m_threads; ++owner) {
        Mailbox &box = m_mailboxes[std::size_t(owner)];
        {
            std::lock_guard lock(box.mutex);
        }
        box.arrived.notify_all();
    }
}

HitBuffer HitExchange::spareBuffer(std::vector<HitBuffer> &spare, std::size_t capacity, HitBuffer::Slot slot)
{
    // The thread's own spares need no lock, so they are tried before the shared pool.
    if (auto buffer = takeFitting(spare, capacity))
        return std::move(*buffer);
    {
        std::lock_guard lock(m_poolMutex);
        if (auto buffer = takeFitting(m_pool, capacity))
            return std::move(*buffer);
    }
    // A request for 100 hits makes room for 256, one for 300 makes 512.
    if (slot == HitBuffer::Parcel)
        capacity = std::max(MinParcelCapacity, std::bit_ceil(capacity));
    return HitBuffer(capacity, slot);
}

std::optional<HitBuffer> HitExchange::takeFitting(std::vector<HitBuffer> &buffers, std::size_t capacity)
{
    for (auto spare = buffers.rbegin(); spare != buffers.rend(); ++spare) {
        if (spare->capacity() < capacity)
            continue;
        HitBuffer buffer = std::move(*spare);
        // A reverse iterator's base() lies one element further on, so next() is needed to erase
        // the buffer just taken.
        buffers.erase(std::next(spare).base());
        buffer.size = 0;
        return buffer;
    }
    return std::nullopt;
}

void HitExchange::giveBack(HitBuffer buffer)
{
    std::lock_guard lock(m_poolMutex);
    m_pool.push_back(std::move(buffer));
}
