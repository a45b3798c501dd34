/*
 * Checks a path with stat() before opening it, so each failure gets its own message.
 */
#include "inputfile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

std::ifstream openInputFile(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw InputFileError(path + ": " + std::strerror(errno));
    // On Linux a directory can open for reading and fail only at the first read.
    if (S_ISDIR(status.st_mode))
        throw InputFileError(path + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputFileError(path + ": cannot be read: " + std::strerror(errno));
    return in;
}
