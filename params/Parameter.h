#pragma once

#include <vector>

#include "params/ConfigParameter.h"

namespace torvex {

// Base of every parameter kind a design's signals use.
class Parameter : public ConfigParameter {
public:
    // One streamed register takes the general read path unless a kind has a
    // faster one.
    void fastRead(const Register& reg) override { read(std::vector<Register>{reg}); }

protected:
    using ConfigParameter::ConfigParameter;
};

}  // namespace torvex
