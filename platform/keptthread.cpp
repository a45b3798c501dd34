#include "keptthread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <stdexcept>
#include <system_error>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

struct KeptThread::Done
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

// The processors a thread may run on: a new thread has its starter's, and a waiting one takes
// those of the thread that hands it work.
struct Processors
{
    cpu_set_t set;
    bool known = false;

    static Processors ofThisThread()
    {
        Processors processors;
        CPU_ZERO(&processors.set);
        processors.known = pthread_getaffinity_np(pthread_self(), sizeof processors.set, &processors.set) == 0;
        return processors;
    }
    bool operator==(const Processors &other) const
    {
        return known == other.known && (!known || CPU_EQUAL(&set, &other.set));
    }
};

// A thread between works, or at one.
struct Waiter
{
    std::mutex mutex;
    std::condition_variable given;
    std::function<void()> work;
    std::shared_ptr<KeptThread::Done> done;
    Processors wanted;
    // Those the thread has.
    Processors has;
};

// The threads waiting for work. Never destroyed: they may still wait while the program's statics
// go, and they end with the program. A child process has none of its parent's threads: it starts
// a list of its own.
struct Waiting
{
    std::mutex mutex;
    std::vector<Waiter *> waiters;

    // Whether `waiter` was still waiting, and is no longer.
    bool take(Waiter *waiter)
    {
        const auto at = std::find(waiters.begin(), waiters.end(), waiter);
        if (at == waiters.end())
            return false;
        waiters.erase(at);
        return true;
    }
};

Waiting *theWaiting = nullptr;

Waiting &waiting()
{
    static const bool made = [] {
        theWaiting = new Waiting;
        pthread_atfork(nullptr, nullptr, [] { theWaiting = new Waiting; });
        return true;
    }();
    static_cast<void>(made);
    return *theWaiting;
}

void runWork(std::function<void()> &work) noexcept
{
    work();
}

void serve(Waiter *waiter)
{
    std::unique_lock lock(waiter->mutex);
    for (;;) {
        const auto given = [waiter] { return static_cast<bool>(waiter->work); };
        if (!waiter->given.wait_for(lock, std::chrono::seconds(KeptThread::KeptSeconds), given)) {
            lock.unlock();
            bool ends = false;
            {
                const std::lock_guard list(waiting().mutex);
                ends = waiting().take(waiter);
            }
            if (ends) {
                delete waiter;
                return;
            }
            // Taken meanwhile: its work is on the way.
            lock.lock();
            waiter->given.wait(lock, given);
        }
        std::function<void()> work = std::move(waiter->work);
        waiter->work = nullptr;
        std::shared_ptr<KeptThread::Done> done = std::move(waiter->done);
        if (!(waiter->wanted == waiter->has) && waiter->wanted.known
            && pthread_setaffinity_np(pthread_self(), sizeof waiter->wanted.set, &waiter->wanted.set) == 0)
            waiter->has = waiter->wanted;
        lock.unlock();
        runWork(work);
        // What the work held goes before the joining thread is told it ended.
        work = nullptr;
        {
            const std::lock_guard ended(done->mutex);
            done->done = true;
        }
        done->ended.notify_all();
        done.reset();
        {
            const std::lock_guard list(waiting().mutex);
            waiting().waiters.push_back(waiter);
        }
        lock.lock();
    }
}

} // namespace

KeptThread::KeptThread(std::function<void()> work)
{
    if (!work)
        throw std::invalid_argument("KeptThread: no work to run");
    m_done = std::make_shared<Done>();
    const Processors processors = Processors::ofThisThread();
    Waiter *waiter = nullptr;
    {
        const std::lock_guard list(waiting().mutex);
        if (!waiting().waiters.empty()) {
            waiter = waiting().waiters.back();
            waiting().waiters.pop_back();
        }
    }
    if (waiter) {
        // Told with the lock held: once it is let go, the waiter may run the work, wait again and,
        // given nothing more, end.
        const std::lock_guard lock(waiter->mutex);
        waiter->work = std::move(work);
        waiter->done = m_done;
        waiter->wanted = processors;
        waiter->given.notify_one();
        return;
    }
    auto fresh = std::make_unique<Waiter>();
    fresh->work = std::move(work);
    fresh->done = m_done;
    fresh->wanted = processors;
    fresh->has = processors;
    std::thread(serve, fresh.get()).detach();
    fresh.release();
}

KeptThread &KeptThread::operator=(KeptThread &&other) noexcept
{
    if (this != &other) {
        if (joinable())
            join();
        m_done = std::move(other.m_done);
    }
    return *this;
}

KeptThread::~KeptThread()
{
    if (joinable())
        join();
}

void KeptThread::join()
{
    if (!joinable())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "KeptThread: nothing to join");
    std::unique_lock lock(m_done->mutex);
    m_done->ended.wait(lock, [this] { return m_done->done; });
    lock.unlock();
    m_done.reset();
}
