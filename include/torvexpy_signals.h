/*
 * torvexpy signal types: what a design's signal of a given type holds, known
 * without a board. An extension beside the tv_* interface of torvexpy.h; same
 * result codes and needed-length convention.
 */
#ifndef TORVEXPY_SIGNALS_H
#define TORVEXPY_SIGNALS_H

#include "torvexpy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The unit of a signal type ("V", "Ohm", "u" for a ratio, "" for counts and
 * switches) and the values tv_write_signal takes for it: finite numbers from
 * *min to *max, whole numbers only when *whole is 1. The unit follows the
 * needed-length convention (the return value is its length + 1); min, max and
 * whole may be NULL. A type name the library does not know is an on/off
 * switch (BoolParameter), as on the board. -3 when type is NULL. */
TVX_API int tvx_signal_type(const char* type, char* unit, int unit_len, double* min, double* max, int* whole);

#ifdef __cplusplus
}
#endif

#endif /* TORVEXPY_SIGNALS_H */
