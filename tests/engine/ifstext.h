#pragma once

// IFS files written out in a test, read as the program reads a file named test.ifs.

#include "ifs.h"

#include <sstream>
#include <string>
#include <vector>

inline std::vector<IfsEntry> parse(const std::string &text)
{
    std::istringstream in(text);
    return parseIfs(in, "test.ifs");
}
