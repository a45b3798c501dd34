#pragma once

// Threads kept from one piece of work to the next.
//
// A picture's work runs on tens of threads for tens of milliseconds at a time: the chains, the
// passes through the maps, the shading, the parts of the PNG file, and in a sequence again for
// every frame. A thread that ends gives its stack back to the system, which then takes the pages
// from every processor the program runs on; on a virtual machine that interrupts all of them, and
// a sequence of frames started and ended some seventy threads a frame. So a thread that finished
// its work waits, for a while, for the next: a KeptThread runs its work on one of those, or on a
// new thread when none is waiting, and every KeptThread runs at once, as threads of their own do.

#include <functional>
#include <memory>

class KeptThread
{
public:
    KeptThread() = default;
    // Runs `work` on a thread of its own, on the processors the calling thread may run on. Throws
    // std::system_error when no thread can be started, as std::thread does, and
    // std::invalid_argument for no work; `work` must not throw.
    explicit KeptThread(std::function<void()> work);
    KeptThread(KeptThread &&) noexcept = default;
    // Joins the thread it held first.
    KeptThread &operator=(KeptThread &&other) noexcept;
    // Joins.
    ~KeptThread();

    bool joinable() const { return m_done != nullptr; }
    // Waits until the work has ended, and all it held is destroyed. Throws std::system_error when
    // there is nothing to join.
    void join();

    // How long a finished thread waits for the next work before it ends.
    static constexpr int KeptSeconds = 2;

    struct Done;

private:
    std::shared_ptr<Done> m_done;
};
