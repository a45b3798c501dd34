#pragma once

// The fuzzer's input as a file that the readers open by name: a file in memory (memfd), named by
// its /proc/self/fd path, gone when this is.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

class MemoryFile
{
public:
    MemoryFile(const std::uint8_t *data, std::size_t size)
        : m_descriptor(memfd_create("fuzz", MFD_CLOEXEC))
    {
        if (m_descriptor < 0)
            throw std::runtime_error("memfd_create failed");
        for (std::size_t written = 0; written < size;) {
            const ssize_t step = ::write(m_descriptor, data + written, size - written);
            if (step <= 0)
                throw std::runtime_error("writing the memory file failed");
            written += std::size_t(step);
        }
    }
    ~MemoryFile() { close(m_descriptor); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(m_descriptor); }

private:
    int m_descriptor;
};
