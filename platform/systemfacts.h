#pragma once

#include <cstdint>

// What the system lets the program have, as the operating system tells it.

// The number of processors the program may run on: its CPU affinity (taskset, a container's
// share), not the machine's count.
int processorsAvailable();

// The machine's physical memory, in bytes; the largest number where it cannot be told.
std::uint64_t physicalMemory();

// The memory the program may have: the machine's, or less where its limits on address space or
// data (ulimit -v, -d) say so.
std::uint64_t availableMemory();

// Makes every thread the program starts from now on take little of its address space, which a
// limit on it (ulimit -v) counts against the pictures' buffers: a stack of a MiB, where the
// system would give each the 8 MiB of the main thread's limit, and malloc's one arena of the
// main thread shared by them all, where it would give most threads one of their own, which
// reserves 64 MiB. On a machine of many processors
// that is the difference between a few dozen megabytes and gigabytes. The program's threads keep
// small frames on their stacks and allocate little once they run, so that one lock on the arena
// costs them nothing measurable (a picture of 10^9 points took as long); the video encoders'
// threads share it too.
void keepThreadsSmall();
