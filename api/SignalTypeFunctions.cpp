// What a signal type holds, from the same table the board's parameters use.
#include "api/CallFrame.h"
#include "params/AddressedParameterFactory.h"
#include "torvexpy_signals.h"

using namespace torvex;
using namespace torvex::api;

extern "C" {

int tvx_signal_type(const char* type, char* unit, int unit_len, double* min, double* max, int* whole) {
    return guarded([&] {
        if (!type) return fail(Status::InvalidArgument, "signal type is required");
        const AddressedParameterFactory::SignalKind kind = AddressedParameterFactory().signalKind(type);
        if (min) *min = kind.range.min;
        if (max) *max = kind.range.max;
        if (whole) *whole = kind.range.whole ? 1 : 0;
        return copyText(kind.unit, unit, unit_len);
    });
}

}  // extern "C"
