#pragma once

#include <cstdint>
#include <vector>

namespace torvex {

// One register value as exchanged with the board. Only the low 16 address
// bits travel in a message.
struct Register {
    uint32_t address = 0;
    uint32_t value = 0;

    friend bool operator==(const Register&, const Register&) = default;
};

// Receives every single read-back frame the stream parser decodes.
class SingleRegisterReadListener {
public:
    virtual ~SingleRegisterReadListener() = default;
    virtual void registerRead(Register reg) = 0;
};

// Receives every multi-register frame. The vector belongs to the parser and is
// overwritten by the next frame: copy what you keep.
class MultiRegisterReadListener {
public:
    virtual ~MultiRegisterReadListener() = default;
    virtual void registersRead(const std::vector<Register>& regs) = 0;
    // The same with the board's number of the frame (counting modulo 2^32,
    // consecutive unless frames were lost), which the parser delivers.
    virtual void countedRegistersRead(const std::vector<Register>& regs, uint32_t /*frameCounter*/) {
        registersRead(regs);
    }
};

}  // namespace torvex
