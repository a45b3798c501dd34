// Kept threads run at once as threads of their own do, are taken again once their work is done,
// and are joined with all their work held.

#include "keptthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <system_error>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

long threadNumber()
{
    return long(syscall(SYS_gettid));
}

// More threads than any cache holds at first, each waiting for all the others: they must all run
// at once, as the drawing's threads that wait for one another's hits do.
TEST(KeptThreadTest, RunsEveryThreadAtOnce)
{
    constexpr int Threads = 24;
    std::mutex mutex;
    std::condition_variable arrived;
    int here = 0;
    std::atomic<int> sawAll{0};
    for (int round = 0; round < 2; ++round) {
        here = 0;
        sawAll = 0;
        std::vector<KeptThread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&] {
                std::unique_lock lock(mutex);
                ++here;
                arrived.notify_all();
                if (arrived.wait_for(lock, 10s, [&] { return here == Threads; }))
                    ++sawAll;
            });
        threads.clear();
        EXPECT_EQ(sawAll.load(), Threads) << "round " << round;
    }
}

TEST(KeptThreadTest, TakesAThreadWhoseWorkIsDone)
{
    std::set<long> numbers;
    for (int k = 0; k < 20; ++k) {
        long number = 0;
        KeptThread([&number] { number = threadNumber(); }).join();
        numbers.insert(number);
        // Time for the thread to wait for work again.
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_LE(numbers.size(), 10u) << "a new thread for most of the works";
}

TEST(KeptThreadTest, JoinsOnceTheWorkAndAllItHeldAreGone)
{
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        KeptThread thread([held = std::move(held), &ran] {
            std::this_thread::sleep_for(20ms);
            ran = *held == 7;
        });
    }
    EXPECT_TRUE(ran);
    EXPECT_TRUE(watch.expired());

    // Given another thread, a KeptThread joins the one it held first.
    bool first = false;
    KeptThread thread([&first] {
        std::this_thread::sleep_for(20ms);
        first = true;
    });
    thread = KeptThread([] {});
    EXPECT_TRUE(first);
    thread.join();
    EXPECT_FALSE(thread.joinable());
    // As std::thread would, rather than wait for ever.
    EXPECT_THROW(thread.join(), std::system_error);
    EXPECT_THROW(KeptThread(std::function<void()>()), std::invalid_argument);
}

// A thread runs on the processors its starter may run on, as a new thread would, whichever thread
// it was before.
TEST(KeptThreadTest, RunsOnTheProcessorsOfItsStarter)
{
    const auto processorsHere = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        pthread_getaffinity_np(pthread_self(), sizeof set, &set);
        return set;
    };
    const cpu_set_t all = processorsHere();
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one processor";
    // A thread waiting with all of them.
    KeptThread([] {}).join();
    std::this_thread::sleep_for(20ms);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    int seen = 0;
    KeptThread([&] {
        const cpu_set_t there = processorsHere();
        seen = CPU_COUNT(&there);
    }).join();
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof all, &all), 0);
    EXPECT_EQ(seen, 1);
    std::this_thread::sleep_for(20ms);
    KeptThread([&] {
        const cpu_set_t there = processorsHere();
        seen = CPU_COUNT(&there);
    }).join();
    EXPECT_EQ(seen, CPU_COUNT(&all));
}

// A child process has none of its parent's threads, waiting or not: its work runs on threads of
// its own.
TEST(KeptThreadTest, RunsInAChildOfAProcessThatKeptThreads)
{
    KeptThread([] {}).join();
    std::this_thread::sleep_for(20ms);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        bool ran = false;
        KeptThread([&ran] { ran = true; }).join();
        _exit(ran ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's work never ran";
}

} // namespace
