// The control API of the virtual bridges, with C linkage.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "sim/BridgeRegistry.h"
#include "torvexsim/tvsim.h"

using torvex::sim::Bridge;
using torvex::sim::BridgeRegistry;

namespace {

constexpr double kMinStepSeconds = 10e-9;  // one TIME_LO tick
constexpr double kMaxStepSeconds = 1.0;
// Keeps the converted advance below the int64_t range: 1e9 s becomes 1e18 ns, under the limit of
// about 9.2e18.
constexpr double kMaxAdvanceSeconds = 1e9;
// Register addresses must fit the uint16_t that readRegister and driveRegister take.
constexpr uint32_t kMaxAddress = 0xFFFF;

bool validSerial(const char* serial) {
    if (!serial) return false;
    // strnlen stops after kMaxSerialLength + 1 characters, so an unterminated buffer is not read
    // further; an empty serial and one of 16 or more characters are both refused.
    size_t n = strnlen(serial, BridgeRegistry::kMaxSerialLength + 1);
    return n >= 1 && n <= BridgeRegistry::kMaxSerialLength;
}

template <class Body>
int guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        // Any exception, including bad_alloc from a string or make_shared, becomes TVSIM_E_FAILED
        // so nothing escapes through the C functions.
        return TVSIM_E_FAILED;
    }
}

// Checks the serial (TVSIM_E_ARGUMENT), finds its board (TVSIM_E_NO_BOARD),
// then runs `body` with it.
template <class Body>
int withBoard(const char* serial, Body&& body) noexcept {
    return guarded([&] {
        if (!validSerial(serial)) return static_cast<int>(TVSIM_E_ARGUMENT);
        // The returned shared_ptr is held while body runs, so a detach from another thread cannot
        // destroy the bridge mid-call.
        auto bridge = BridgeRegistry::instance().find(serial);
        if (!bridge) return static_cast<int>(TVSIM_E_NO_BOARD);
        return body(*bridge);
    });
}

// Rounds to the nearest nanosecond: 1.5e-9 s gives 2 ns.
int64_t toNanoseconds(double seconds) { return std::llround(seconds * 1e9); }

}  // namespace

extern "C" {

int tvsim_attach(const char* serial) {
    return guarded([&] {
        if (!validSerial(serial)) return static_cast<int>(TVSIM_E_ARGUMENT);
        return BridgeRegistry::instance().attach(serial);
    });
}

int tvsim_detach(const char* serial) {
    return guarded([&] {
        if (!validSerial(serial)) return static_cast<int>(TVSIM_E_ARGUMENT);
        return BridgeRegistry::instance().detach(serial);
    });
}

int tvsim_reset(void) {
    return guarded([] {
        BridgeRegistry::instance().detachAll();
        return static_cast<int>(TVSIM_OK);
    });
}

int tvsim_refuse_open(const char* serial, uint32_t status) {
    return withBoard(serial, [&](Bridge& b) {
        b.refuseOpen(status);
        return static_cast<int>(TVSIM_OK);
    });
}

int tvsim_set_step(const char* serial, double seconds) {
    return withBoard(serial, [&](Bridge& b) {
        // Written as a negated range test so NaN is refused too; 5e-9 s, below one 10 ns tick, is
        // refused.
        if (!(seconds >= kMinStepSeconds && seconds <= kMaxStepSeconds)) return static_cast<int>(TVSIM_E_ARGUMENT);
        b.setStepNs(toNanoseconds(seconds));
        return static_cast<int>(TVSIM_OK);
    });
}

int tvsim_set_fault(const char* serial, const char* name, double value) {
    return withBoard(serial, [&](Bridge& b) {
        if (!name) return static_cast<int>(TVSIM_E_ARGUMENT);
        return b.setFault(name, value);
    });
}

int tvsim_get_register(const char* serial, uint32_t address, uint32_t* value) {
    return withBoard(serial, [&](Bridge& b) {
        if (!value || address > kMaxAddress) return static_cast<int>(TVSIM_E_ARGUMENT);
        *value = b.readRegister(static_cast<uint16_t>(address));
        return static_cast<int>(TVSIM_OK);
    });
}

int tvsim_set_register(const char* serial, uint32_t address, uint32_t value) {
    return withBoard(serial, [&](Bridge& b) {
        if (address > kMaxAddress) return static_cast<int>(TVSIM_E_ARGUMENT);
        b.driveRegister(static_cast<uint16_t>(address), value);
        return static_cast<int>(TVSIM_OK);
    });
}

int tvsim_get_stat(const char* serial, const char* name, double* value) {
    return withBoard(serial, [&](Bridge& b) {
        if (!name || !value) return static_cast<int>(TVSIM_E_ARGUMENT);
        return b.stat(name, *value);
    });
}

int tvsim_inject(const char* serial, const uint8_t* bytes, size_t length) {
    return withBoard(serial, [&](Bridge& b) {
        // A null buffer is accepted only together with a zero length.
        if (!bytes && length > 0) return static_cast<int>(TVSIM_E_ARGUMENT);
        return b.inject({bytes, length});
    });
}

int tvsim_tap(const char* serial, uint8_t* dst, size_t capacity) {
    return withBoard(serial, [&](Bridge& b) {
        if (!dst && capacity > 0) return static_cast<int>(TVSIM_E_ARGUMENT);
        // The count comes back as an int, so the capacity is clamped to the largest int to keep a
        // nonzero result positive.
        size_t n = std::min<size_t>(capacity, std::numeric_limits<int>::max());
        return static_cast<int>(b.tap({dst, n}));
    });
}

int tvsim_set_manual_clock(const char* serial, int manual) {
    return withBoard(serial, [&](Bridge& b) {
        // Only exactly 0 or 1 is accepted; other nonzero values are refused rather than read as
        // true.
        if (manual != 0 && manual != 1) return static_cast<int>(TVSIM_E_ARGUMENT);
        b.useManualClock(manual == 1);
        return static_cast<int>(TVSIM_OK);
    });
}

int tvsim_advance_clock(const char* serial, double seconds) {
    return withBoard(serial, [&](Bridge& b) {
        // Negative values and NaN fail this test, as do advances over kMaxAdvanceSeconds.
        if (!(seconds >= 0 && seconds <= kMaxAdvanceSeconds)) return static_cast<int>(TVSIM_E_ARGUMENT);
        return b.advanceClock(toNanoseconds(seconds));
    });
}

int tvsim_boot_error(const char* serial, char* dst, size_t capacity) {
    return withBoard(serial, [&](Bridge& b) {
        if (!dst && capacity > 0) return static_cast<int>(TVSIM_E_ARGUMENT);
        std::string text = b.bootError();
        if (capacity > 0) {
            // Copies at most capacity - 1 characters and always terminates: a 20-character text
            // with capacity 8 stores 7 characters plus a null.
            size_t n = std::min(text.size(), capacity - 1);
            std::memcpy(dst, text.data(), n);
            dst[n] = '\0';
        }
        // The full length is returned even when truncated, so a caller can pass capacity 0 to
        // learn the size and call again.
        return static_cast<int>(text.size());
    });
}

}  // extern "C"
