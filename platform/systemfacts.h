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
