#include "chainrender.h"

#include "chainlanes.h"
#include "chainstep.h"
#include "hitexchange.h"
#include "keptthread.h"
#include "lcgrandom.h"
#include "systemfacts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// Points drawn between two hand-overs of hits to the shared accumulator: as many as the threads'
// buffers allow. A thread keeps a few blocks' worth of hits, 8 bytes each, and all threads together
// stay within BufferBudget, so that many threads cost no more memory than a few.
constexpr std::size_t MaxBlockPoints = 16384;
constexpr std::size_t MinBlockPoints = 1024;
constexpr std::size_t BufferBudget = std::size_t(16) << 20;
constexpr std::size_t BuffersPerThread = 4;

std::size_t blockPointsFor(int threads)
{
    return std::clamp(BufferBudget / (BuffersPerThread * sizeof(Hit) * std::size_t(threads)), MinBlockPoints,
                      MaxBlockPoints);
}

// Where the plan's hits go: its view on the picture's grid, and the rows of that grid the
// accumulator holds.
LaneTarget targetOf(const ChainPlan &plan)
{
    return {plan.view.left,
            plan.view.top,
            plan.view.perUnitX,
            plan.view.perUnitY,
            double(plan.width),
            double(plan.firstRow),
            double(plan.firstRow) + double(plan.height),
            std::uint32_t(plan.width),
            std::uint32_t(plan.firstRow)};
}

// The maps in the tables the lanes read.
LaneMaps laneMaps(const std::vector<ChainMap> &maps, const MapChoice &choice)
{
    LaneMaps tables;
    // Whole registers of 16 entries can be loaded from the tables, whatever the number of maps.
    const std::size_t padded = (maps.size() + 15) / 16 * 16;
    for (std::vector<double> *table : {&tables.a, &tables.b, &tables.c, &tables.d, &tables.e, &tables.f})
        table->assign(padded, 0.0);
    tables.shade.assign(padded, 0);
    for (std::size_t k = 0; k < maps.size(); ++k) {
        tables.a[k] = maps[k].a;
        tables.b[k] = maps[k].b;
        tables.c[k] = maps[k].c;
        tables.d[k] = maps[k].d;
        tables.e[k] = maps[k].e;
        tables.f[k] = maps[k].f;
        tables.shade[k] = maps[k].shade;
    }
    tables.bounds = choice.bounds();
    tables.guide = choice.guide();
    tables.count = std::uint32_t(maps.size());
    return tables;
}

// The work of all threads of one drawing.
class Drawing
{
public:
    Drawing(const ChainPlan &plan, Accumulator &accumulator, int threads, std::vector<ChainState> &states,
            const std::atomic<bool> &stopAsked)
        : m_plan(plan)
        , m_accumulator(accumulator)
        , m_states(states)
        , m_stopAsked(stopAsked)
        , m_cells(accumulator.cells())
        , m_maps(chainMaps(plan.maps))
        , m_target(targetOf(plan))
        , m_laneMaps(laneMaps(m_maps, plan.choice))
        , m_kernel(laneKernel(plan.simd, accumulator.kind(), m_laneMaps.count))
        , m_lanes(m_kernel ? laneCount(plan.simd) : 1)
        , m_groups(m_lanes > 1 ? plan.chains / std::uint32_t(m_lanes) : 0)
        , m_units(m_groups + (plan.chains - m_groups * std::uint32_t(m_lanes)))
        , m_threads(threads)
        , m_blockPoints(blockPointsFor(threads))
        , m_exchange(std::uint64_t(plan.width) * std::uint64_t(plan.height), threads)
        , m_binnedHits(plan.binnedHits == 0 ? 0 : std::max(plan.binnedHits, 2 * (m_blockPoints + MaxLanes)))
        , m_binShift(std::clamp(plan.binShift, 0, 32))
        , m_bins(std::size_t((std::uint64_t(plan.width) * std::uint64_t(plan.height)) >> m_binShift) + 1)
    {
        std::uint64_t drawn = 0;
        for (const ChainState &state : states)
            drawn += state.drawn;
        m_done = drawn;
        // Each thread clears its own copy before it draws (drawAs()).
        if (plan.cellsPerThread)
            for (int t = 1; t < threads; ++t)
                m_copies.push_back(Accumulator::uncleared(accumulator.columns(), accumulator.rows(), accumulator.kind(),
                                                          accumulator.firstRow(), accumulator.heldRows()));
    }

    // Adds the threads' copies of the cells to the shared ones, on `threads` threads, each over
    // a part of the cells. Whole numbers: the sums do not depend on the order.
    void addCopies(int threads)
    {
        if (m_copies.empty())
            return;
        // Flags, or the 64-bit numbers of the cells: their counts, and colour sums beside them.
        const std::size_t numbers = AccumulatorCells::numbersPerCell(m_accumulator.kind());
        const std::size_t count = std::size_t(m_accumulator.columns()) * std::size_t(m_accumulator.heldRows())
                                  * std::max<std::size_t>(numbers, 1);
        const auto addPart = [&](std::size_t first, std::size_t last) {
            for (const std::unique_ptr<Accumulator> &copy : m_copies) {
                const AccumulatorCells from = copy->cells();
                if (m_cells.flags)
                    for (std::size_t cell = first; cell < last; ++cell)
                        m_cells.flags[cell] |= from.flags[cell];
                else
                    for (std::size_t number = first; number < last; ++number)
                        m_cells.counts[number] += from.counts[number];
            }
        };
        std::vector<KeptThread> helpers;
        const auto part = [&](int t) { return count * std::size_t(t) / std::size_t(threads); };
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back([&addPart, first = part(t), last = part(t + 1)] { addPart(first, last); });
        addPart(part(0), part(1));
    }

    bool finished() const
    {
        for (std::uint32_t j = 0; j < m_plan.chains; ++j)
            if (m_states[j].drawn < shareOf(j))
                return false;
        return true;
    }

    std::uint64_t pointsDone() const { return m_done.load(std::memory_order_relaxed); }

    // Throws what a thread threw, once every thread has ended.
    void rethrowFailure() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    // Ends the drawing early: every thread stops at its next block. `unstarted` threads will never
    // run, and the others must not wait for their parcels.
    void stop(int unstarted)
    {
        m_stop.store(true);
        m_exchange.stopPosting(unstarted);
    }

    // Draws chains until none is left, then adds the hits other threads still send. `me` numbers
    // the thread from 0.
    void work(int me)
    {
        withCellKind(m_accumulator.kind(),
                     [this, me](auto constant) { this->template workAs<decltype(constant)::value>(me); });
    }

private:
    // What one thread keeps between blocks.
    struct Worker
    {
        int me;
        // Where this thread adds hits: the shared cells, or a copy of its own.
        AccumulatorCells cells;
        // The hits of the block being drawn, and those of them in other threads' stripes.
        HitBuffer drawn;
        HitBuffer others;
        // The hits this thread adds while it draws the next block: its own from the last block,
        // and the parcels other threads sent it.
        HitBuffer own;
        std::vector<HitBuffer> received;
        // HitBuffers already added, kept to carry the next hits this thread sends.
        std::vector<HitBuffer> spare;
        SortedHits sorted;
        // With binning: the hits gathered since the last sort, and those sorted then into bins,
        // added from `binnedNext` on while the next blocks are drawn.
        HitBuffer gathered;
        HitBuffer binned;
        std::size_t binnedNext = 0;
        std::vector<std::size_t> binStarts;
    };

    // A thread that cannot go on, its buffers not to be had, stops the drawing, which is thrown
    // away, and posts nothing more, so that no other thread waits for it; drawChains() throws what
    // it threw once every thread has ended.
    void failed(bool posting)
    {
        {
            const std::lock_guard lock(m_failureMutex);
            if (!m_failure)
                m_failure = std::current_exception();
        }
        m_stop.store(true);
        if (posting)
            m_exchange.stopPosting(1);
    }

    template<CellKind Kind> void workAs(int me)
    {
        bool posting = true;
        try {
            drawAs<Kind>(me, posting);
        } catch (...) {
            failed(posting);
        }
    }

    template<CellKind Kind> void drawAs(int me, bool &posting)
    {
        if (me > 0 && !m_copies.empty())
            m_copies[std::size_t(me - 1)]->clear();
        const std::size_t block = m_blockPoints;
        // Lanes store the hits of a step whole: a few entries beyond the last hit are written.
        const bool sharing = m_copies.empty() && m_threads > 1;
        Worker worker{me,
                      me == 0 || m_copies.empty() ? m_cells : m_copies[std::size_t(me - 1)]->cells(),
                      HitBuffer(block + MaxLanes, HitBuffer::Drawing),
                      HitBuffer(sharing ? block : 0, HitBuffer::Sending),
                      HitBuffer(block + MaxLanes, HitBuffer::Adding),
                      {},
                      {},
                      m_exchange.sorter(sharing && m_threads > 2 ? block : 0),
                      HitBuffer(m_binnedHits, HitBuffer::Sending),
                      HitBuffer(m_binnedHits, HitBuffer::Adding),
                      0,
                      std::vector<std::size_t>(m_binnedHits != 0 ? m_bins + 1 : 0)};
        for (;;) {
            const std::uint32_t unit = m_nextUnit.fetch_add(1);
            if (unit >= m_units || stopping())
                break;
            if (unit < m_groups)
                drawGroup<Kind>(unit * std::uint32_t(m_lanes), worker);
            else
                drawChain<Kind>(m_groups * std::uint32_t(m_lanes) + (unit - m_groups), worker);
        }
        if (m_binnedHits != 0) {
            sortGathered<Kind>(worker);
            addAll<Kind>(worker.cells, worker.binned.view());
        }
        addAll<Kind>(worker.cells, worker.own.view());
        for (const HitBuffer &parcel : worker.received)
            addAll<Kind>(worker.cells, parcel.view());
        m_exchange.stopPosting(1);
        posting = false;
        for (;;) {
            worker.received.clear();
            if (!m_exchange.receive(worker.me, worker.received, true))
                break;
            for (const HitBuffer &parcel : worker.received)
                addAll<Kind>(worker.cells, parcel.view());
        }
    }

    template<CellKind Kind> static void addAll(const AccumulatorCells &cells, std::span<const Hit> hits)
    {
        for (const Hit &hit : hits)
            cells.add<Kind>(hit);
    }

    // Draws `count` steps of `pointsPerStep` points into worker.drawn with draw(steps, hits,
    // pending), which adds pending hits as it goes: each list of them along a share of the steps
    // as large as its share of the hits.
    template<CellKind Kind, typename Draw>
    std::size_t drawAdding(std::size_t count, std::size_t pointsPerStep, Worker &worker, const Draw &draw)
    {
        if (m_binnedHits != 0) {
            // As many sorted hits as the block has points: they are added at least as fast as the
            // block's hits are gathered.
            const std::size_t take = std::min(worker.binned.size - worker.binnedNext, count * pointsPerStep);
            Hit *const first = worker.binned.data() + worker.binnedNext;
            PendingHits pending{first, first + take};
            const std::size_t hits = draw(count, worker.drawn.data(), pending);
            addAll<Kind>(worker.cells, std::span(pending.next, pending.end));
            worker.binnedNext += take;
            return hits;
        }
        std::size_t pendingHits = worker.own.size;
        for (const HitBuffer &parcel : worker.received)
            pendingHits += parcel.size;
        std::size_t drawnPoints = 0;
        std::size_t hits = 0;
        const auto drawAlong = [&](std::span<const Hit> adding) {
            const std::size_t points = pendingHits == 0
                                           ? count - drawnPoints
                                           : std::min(count - drawnPoints, count * adding.size() / pendingHits + 1);
            PendingHits pending{adding.data(), adding.data() + adding.size()};
            hits += draw(points, worker.drawn.data() + hits, pending);
            addAll<Kind>(worker.cells, std::span(pending.next, pending.end));
            drawnPoints += points;
        };
        drawAlong(worker.own.view());
        for (const HitBuffer &parcel : worker.received)
            drawAlong(parcel.view());
        if (drawnPoints < count)
            drawAlong({});
        return hits;
    }

    // The points chain j draws.
    std::uint64_t shareOf(std::uint32_t j) const { return chainShare(m_plan, j); }

    // Whether the chains are to stop at their next block: the caller asked, or a thread could not
    // be started.
    bool stopping() const
    {
        return m_stop.load(std::memory_order_relaxed) || m_stopAsked.load(std::memory_order_relaxed);
    }

    // Chain j where its state says it stands; an unstarted one from its start, its first points
    // dropped when there are several chains.
    template<CellKind Kind> Chain resumed(std::uint32_t j, Worker &worker)
    {
        const ChainState &state = m_states[j];
        Chain chain;
        if (state.started) {
            chain.x = state.x;
            chain.y = state.y;
            chain.shade = state.shade;
            chain.random = LcgRandom(state.generator);
            return chain;
        }
        chain.random = LcgRandom(m_plan.seed);
        chain.random.jump(ChainStride * j);
        if (m_plan.chains > 1) {
            PendingHits none{nullptr, nullptr};
            drawBlock<Kind>(chain, ChainWarmUp, m_maps, m_plan.choice, m_target, worker.drawn.data(), none,
                            worker.cells);
        }
        return chain;
    }

    void keep(const Chain &chain, ChainState &state)
    {
        state.started = true;
        state.generator = chain.random.state();
        state.x = chain.x;
        state.y = chain.y;
        state.shade = chain.shade;
    }

    // Draws chain j on from `chain` to its share, or until the drawing stops.
    template<CellKind Kind> void drawAlone(std::uint32_t j, Chain &chain, Worker &worker)
    {
        ChainState &state = m_states[j];
        const auto draw = [&](std::size_t points, Hit *hits, PendingHits &pending) {
            return drawBlock<Kind>(chain, points, m_maps, m_plan.choice, m_target, hits, pending, worker.cells);
        };
        const std::uint64_t share = shareOf(j);
        while (state.drawn < share && !stopping()) {
            const std::size_t count = std::size_t(std::min<std::uint64_t>(share - state.drawn, m_blockPoints));
            worker.drawn.size = drawAdding<Kind>(count, 1, worker, draw);
            handOver<Kind>(worker);
            state.drawn += count;
            m_done.fetch_add(count, std::memory_order_relaxed);
        }
        keep(chain, state);
    }

    template<CellKind Kind> void drawChain(std::uint32_t j, Worker &worker)
    {
        Chain chain = resumed<Kind>(j, worker);
        drawAlone<Kind>(j, chain, worker);
    }

    // Draws the chains first, first + 1, ... side by side, one in each lane.
    template<CellKind Kind> void drawGroup(std::uint32_t first, Worker &worker)
    {
        std::array<Chain, MaxLanes> chains;
        LaneChains lanes;
        // The points every chain of the group still has to draw: all of them, unless the drawing
        // was stopped and resumed with other groups, when the chains may stand apart.
        std::uint64_t together = std::numeric_limits<std::uint64_t>::max();
        for (int k = 0; k < m_lanes; ++k) {
            const std::uint32_t j = first + std::uint32_t(k);
            chains[std::size_t(k)] = resumed<Kind>(j, worker);
            lanes.x[k] = chains[std::size_t(k)].x;
            lanes.y[k] = chains[std::size_t(k)].y;
            lanes.shade[k] = chains[std::size_t(k)].shade;
            lanes.state[k] = chains[std::size_t(k)].random.state();
            together = std::min(together, shareOf(j) - m_states[j].drawn);
        }
        const auto draw = [&](std::size_t steps, Hit *hits, PendingHits &pending) {
            return m_kernel(lanes, steps, m_laneMaps, m_target, hits, pending, worker.cells);
        };
        const std::size_t blockSteps = m_blockPoints / std::size_t(m_lanes);
        while (together > 0 && !stopping()) {
            const std::size_t steps = std::size_t(std::min<std::uint64_t>(together, blockSteps));
            worker.drawn.size = drawAdding<Kind>(steps, std::size_t(m_lanes), worker, draw);
            handOver<Kind>(worker);
            for (int k = 0; k < m_lanes; ++k)
                m_states[first + std::uint32_t(k)].drawn += steps;
            m_done.fetch_add(steps * std::size_t(m_lanes), std::memory_order_relaxed);
            together -= steps;
        }
        // The shares differ by a point at most: the chains with one more draw it alone.
        for (int k = 0; k < m_lanes; ++k) {
            Chain &chain = chains[std::size_t(k)];
            chain.x = lanes.x[k];
            chain.y = lanes.y[k];
            chain.shade = lanes.shade[k];
            chain.random = LcgRandom(lanes.state[k]);
            drawAlone<Kind>(first + std::uint32_t(k), chain, worker);
        }
    }

    // Keeps the parcels received and added.
    void recycle(Worker &worker)
    {
        // Added parcels carry this thread's next ones; what it has no use for goes back to the
        // drawing's pool. A thread that gets less of a processor than the others (another
        // program beside it, threads taking turns) receives more parcels than it sends, and
        // its partners run out: buffers freed by one and made again by the other would cost
        // the kernel more than the drawing.
        for (HitBuffer &parcel : worker.received) {
            if (worker.spare.size() < std::size_t(m_threads) + 2)
                worker.spare.push_back(std::move(parcel));
            else
                m_exchange.giveBack(std::move(parcel));
        }
        worker.received.clear();
    }

    // Adds the hits of the last sort that are still to be added, and sorts those gathered since
    // into bins in their place.
    template<CellKind Kind> void sortGathered(Worker &worker)
    {
        addAll<Kind>(worker.cells, worker.binned.view().subspan(worker.binnedNext));
        std::vector<std::size_t> &starts = worker.binStarts;
        std::fill(starts.begin(), starts.end(), 0);
        const std::span<const Hit> gathered = worker.gathered.view();
        for (const Hit &hit : gathered)
            ++starts[(std::uint64_t(hit.cell) >> m_binShift) + 1];
        for (std::size_t bin = 1; bin < starts.size(); ++bin)
            starts[bin] += starts[bin - 1];
        Hit *const binned = worker.binned.data();
        for (const Hit &hit : gathered)
            binned[starts[std::uint64_t(hit.cell) >> m_binShift]++] = hit;
        worker.binned.size = gathered.size();
        worker.binnedNext = 0;
        worker.gathered.size = 0;
    }

    // Gathers hits to be sorted and added later, sorting those gathered first if there is no room.
    template<CellKind Kind> void gather(Worker &worker, std::span<const Hit> hits)
    {
        if (worker.gathered.size + hits.size() > worker.gathered.capacity())
            sortGathered<Kind>(worker);
        std::copy(hits.begin(), hits.end(), worker.gathered.data() + worker.gathered.size);
        worker.gathered.size += hits.size();
    }

    // Gives the hits of the block just drawn to the threads whose stripes they fall in, this one's
    // own to be added while it draws the next block (or gathered, with binning), and takes in the
    // parcels sent to it.
    template<CellKind Kind> void handOver(Worker &worker)
    {
        recycle(worker);
        if (m_threads == 1 || !m_copies.empty()) {
            // Every cell this thread adds to is its own: the block's hits are added while the next
            // is drawn.
            if (m_binnedHits != 0)
                gather<Kind>(worker, worker.drawn.view());
            else
                std::swap(worker.own, worker.drawn);
            return;
        }
        m_exchange.split(worker.drawn.view(), worker.me, worker.own, worker.others);
        if (m_threads == 2) {
            // The only other thread gets the parcel as it is.
            if (worker.others.size != 0) {
                m_exchange.post(1 - worker.me, std::move(worker.others));
                worker.others = m_exchange.spareBuffer(worker.spare, m_blockPoints, HitBuffer::Sending);
            }
        } else {
            worker.sorted.sort(worker.others.view());
            for (int owner = 0; owner < m_threads; ++owner) {
                const std::span<const Hit> hits = worker.sorted.ownedBy(owner);
                if (hits.empty())
                    continue;
                HitBuffer parcel = m_exchange.spareBuffer(worker.spare, hits.size(), HitBuffer::Parcel);
                std::copy(hits.begin(), hits.end(), parcel.data());
                parcel.size = hits.size();
                m_exchange.post(owner, std::move(parcel));
            }
        }
        m_exchange.receive(worker.me, worker.received, false);
        if (m_binnedHits != 0) {
            gather<Kind>(worker, worker.own.view());
            worker.own.size = 0;
            for (const HitBuffer &parcel : worker.received)
                gather<Kind>(worker, parcel.view());
            recycle(worker);
        }
    }

    const ChainPlan &m_plan;
    Accumulator &m_accumulator;
    std::vector<ChainState> &m_states;
    const std::atomic<bool> &m_stopAsked;
    const AccumulatorCells m_cells;
    // With cells for each thread, the copies of threads 1, 2, ...; thread 0 adds to the shared
    // cells.
    std::vector<std::unique_ptr<Accumulator>> m_copies;
    const std::vector<ChainMap> m_maps;
    const LaneTarget m_target;
    const LaneMaps m_laneMaps;
    // Null when the chains are drawn one at a time.
    const LaneKernel m_kernel;
    const int m_lanes;
    // Work is dealt out in units: first the groups of m_lanes chains drawn side by side, then the
    // chains left over, one at a time.
    const std::uint32_t m_groups;
    const std::uint32_t m_units;
    const int m_threads;
    const std::size_t m_blockPoints;
    HitExchange m_exchange;
    // The hits each thread gathers before sorting them into bins, none without binning; and the
    // bins of the cells.
    const std::size_t m_binnedHits;
    const int m_binShift;
    const std::size_t m_bins;
    std::atomic<std::uint32_t> m_nextUnit{0};
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_failureMutex;
    std::exception_ptr m_failure;
};

} // namespace

std::uint32_t chainUnits(std::uint32_t chains, SimdPath simd, CellKind kind, std::size_t maps)
{
    const std::uint32_t lanes = laneKernel(simd, kind, std::uint32_t(maps)) ? std::uint32_t(laneCount(simd)) : 1;
    const std::uint32_t groups = lanes > 1 ? chains / lanes : 0;
    return groups + (chains - groups * lanes);
}

void drawChains(const ChainPlan &plan, Accumulator &accumulator, const std::function<void(std::uint64_t)> &progress)
{
    std::vector<ChainState> chains(plan.chains);
    const std::atomic<bool> never{false};
    drawChains(plan, accumulator, chains, never, progress);
}

bool drawChains(const ChainPlan &plan, Accumulator &accumulator, std::vector<ChainState> &chains,
                const std::atomic<bool> &stop, const std::function<void(std::uint64_t)> &progress)
{
    if (chains.size() != plan.chains)
        throw std::invalid_argument("a state for each chain is needed");
    for (std::uint32_t j = 0; j < plan.chains; ++j)
        if (chains[j].drawn > chainShare(plan, j))
            throw std::invalid_argument("a chain has drawn more points than its share");
    const int threads = int(std::clamp<std::int64_t>(
        plan.threads, 1, chainUnits(plan.chains, plan.simd, accumulator.kind(), plan.maps.maps.size())));
    Drawing drawing(plan, accumulator, threads, chains, stop);
    std::atomic<int> running{threads};
    std::mutex finishMutex;
    std::condition_variable finished;
    const auto worker = [&](int me) {
        drawing.work(me);
        {
            std::lock_guard lock(finishMutex);
            running.fetch_sub(1);
        }
        finished.notify_all();
    };

    std::vector<KeptThread> workers;
    try {
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&worker, t] { worker(t); });
    } catch (...) {
        // The threads already started stop at their next block; the picture is thrown away.
        drawing.stop(threads - int(workers.size()));
        throw;
    }
    using namespace std::chrono_literals;
    for (;;) {
        std::unique_lock lock(finishMutex);
        if (finished.wait_for(lock, 100ms, [&] { return running.load() == 0; }))
            break;
        lock.unlock();
        if (progress)
            progress(drawing.pointsDone());
    }
    workers.clear();
    drawing.rethrowFailure();
    // Adding the copies is bound by memory, which more threads than drew reach faster.
    drawing.addCopies(std::max(threads, std::min(plan.threads, processorsAvailable())));
    if (progress)
        progress(drawing.pointsDone());
    return drawing.finished();
}
