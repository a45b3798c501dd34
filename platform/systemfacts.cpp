/*
 * Asks the system how many processors and how much memory the process may use, with a usable
 * figure where it gives none, and sets process-wide defaults for thread stacks and heap arenas. No
 * answer is cached. keepThreadsSmall() changes the stacks of threads started after it only, so it
 * has to run before them.
 */
#include "systemfacts.h"

#include <algorithm>
#include <limits>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

int processorsAvailable()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The call fails where the kernel's mask is larger than cpu_set_t; hardware_concurrency() may
    // then answer 0, hence the floor of 1 below.
    const int count = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                          : int(std::thread::hardware_concurrency());
    return std::max(count, 1);
}

std::uint64_t physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize)
                                     : std::numeric_limits<std::uint64_t>::max();
}

std::uint64_t availableMemory()
{
    std::uint64_t memory = physicalMemory();
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        // The soft limit is the one in force: 16 GiB of memory under a 4 GiB limit gives 4 GiB.
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            memory = std::min(memory, std::uint64_t(limit.rlim_cur));
    }
    return memory;
}

void keepThreadsSmall()
{
    // Threads of the program, and of the libraries it loads (the video encoders'), have run in a
    // quarter of this.
    constexpr std::size_t StackBytes = std::size_t(1) << 20;
    constexpr int Arenas = 1;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstacksize(&attributes, StackBytes) == 0)
            pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
    mallopt(M_ARENA_MAX, Arenas);
}
