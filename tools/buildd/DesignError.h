#pragma once

#include <stdexcept>

namespace torvex::buildd {

// A netlist the service cannot build; the text becomes the "ERROR>>" reason.
class DesignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace torvex::buildd
