#pragma once

// Opening a file the user names, with the messages both programs give for one that cannot be
// read.

#include <fstream>
#include <stdexcept>
#include <string>

class InputFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Opens `path` for reading. Throws InputFileError with a one-line message: "FILE: No such file or
// directory", "FILE: is a directory", "FILE: cannot be read: Permission denied".
std::ifstream openInputFile(const std::string &path);
