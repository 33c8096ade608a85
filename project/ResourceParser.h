#pragma once

#include <cstdint>
#include <fstream>
#include <memory>

#include "project/Resource.h"

namespace torvex {

// Reads one kind of resource file. `stream` is opened in binary mode and
// positioned at the start; `size` is the file's size as the repository saw it
// (a parser may measure for itself). An empty result means the file could not
// be read (the parser logs why); a parser may also throw.
class ResourceParser {
public:
    virtual ~ResourceParser() = default;
    virtual std::unique_ptr<Resource> parse(std::ifstream& stream, uint64_t size) = 0;
};

}  // namespace torvex
