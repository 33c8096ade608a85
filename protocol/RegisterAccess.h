#pragma once

#include <cstdint>
#include <string>

#include "protocol/RegisterWriter.h"

namespace torvex {

// Name-to-address lookup of the loaded design's registers.
class RegisterAddressMap {
public:
    virtual ~RegisterAddressMap() = default;
    // The register's address; 0 for a name the design does not declare.
    virtual uint32_t addressOf(const std::string& name) const = 0;
};

// Writes registers by name. Every write looks the name up at that moment, so
// loading another design changes the addresses from the next write on. A name
// the design does not declare goes to address 0 without an error.
class RegisterAccess {
public:
    RegisterAccess(const RegisterAddressMap& addresses, RegisterWriter& writer)
        : addresses_(addresses), writer_(writer) {}

    uint32_t addressOf(const std::string& name) const { return addresses_.addressOf(name); }
    void write(const std::string& name, uint32_t value) { writer_.writeRegister({addressOf(name), value}); }

private:
    const RegisterAddressMap& addresses_;
    RegisterWriter& writer_;
};

}  // namespace torvex
