// The memory a benchmark program holds: its resident set, as the kernel reports it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// The process's resident set in kilobytes (VmRSS of /proc/self/status); 0 when unreadable.
inline long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace bench
