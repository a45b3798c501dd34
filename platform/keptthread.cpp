#include "keptthread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// A thread between works, or at one.
struct Waiter
{
    std::mutex mutex;
    std::condition_variable given;
    std::function<void()> work;
    std::shared_ptr<KeptThread::Done> done;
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
    : m_done(std::make_shared<Done>())
{
    Waiter *waiter = nullptr;
    {
        const std::lock_guard list(waiting().mutex);
        if (!waiting().waiters.empty()) {
            waiter = waiting().waiters.back();
            waiting().waiters.pop_back();
        }
    }
    if (waiter) {
        {
            const std::lock_guard lock(waiter->mutex);
            waiter->work = std::move(work);
            waiter->done = m_done;
        }
        waiter->given.notify_one();
        return;
    }
    auto fresh = std::make_unique<Waiter>();
    fresh->work = std::move(work);
    fresh->done = m_done;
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
    std::unique_lock lock(m_done->mutex);
    m_done->ended.wait(lock, [this] { return m_done->done; });
    lock.unlock();
    m_done.reset();
}
