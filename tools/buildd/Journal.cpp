#include "Journal.h"

#include <iostream>
#include <mutex>

namespace torvex::buildd {

void journal(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::cerr << "torvex-buildd: " << line << std::endl;
}

}  // namespace torvex::buildd
