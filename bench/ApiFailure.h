#pragma once

#include <cstdio>
#include <cstdlib>

#include "torvexpy.h"

namespace torvex::bench {

// Ends a benchmark whose call of `what` failed, with the library's last error.
[[noreturn]] inline void die(const char* what) {
    char message[512] = "";
    tv_last_error(message, sizeof message);
    std::fprintf(stderr, "%s failed: %s\n", what, message);
    std::exit(1);
}

}  // namespace torvex::bench
