/*
 * Queues board blocks, copying them through the fault injector only when a byte fault is set.
 */
#include "sim/InStream.h"

namespace torvex::sim {

bool InStream::send(std::span<const uint8_t> block) {
    if (!faults_.damagesBytes()) return queue_.push(block);
    faults_.damage(block, damaged_);
    return queue_.push(damaged_);
}

}  // namespace torvex::sim
