/*
 * Control API of the virtual bridge and board (libtorvexsim.so): plug virtual
 * boards in, set their faults, look at and drive their registers.
 * Every function returns TVSIM_OK (0) or a negative TVSIM_E_* code.
 */
#ifndef TORVEXSIM_TVSIM_H
#define TORVEXSIM_TVSIM_H

#include <stddef.h>
#include <stdint.h>

#include "torvexsim/ft_driver.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TVSIM_OK = 0,
    TVSIM_E_ARGUMENT = -1,     /* NULL, empty or over-long serial, bad value */
    TVSIM_E_NO_BOARD = -2,     /* no virtual board with that serial is attached */
    TVSIM_E_ATTACHED = -3,     /* a board with that serial is already attached */
    TVSIM_E_UNKNOWN_NAME = -4, /* unknown fault or statistic name */
};

/* Serial numbers are 1 to 15 characters. */
TVSIM_EXPORT int tvsim_attach(const char* serial);
TVSIM_EXPORT int tvsim_detach(const char* serial);
TVSIM_EXPORT int tvsim_reset(void);
TVSIM_EXPORT int tvsim_refuse_open(const char* serial, uint32_t status);
TVSIM_EXPORT int tvsim_set_step(const char* serial, double seconds);
/* "corrupt_rate", "drop_rate", "garbage_rate", "short_write_every", "timeout_every", "seed", "tap" */
TVSIM_EXPORT int tvsim_set_fault(const char* serial, const char* name, double value);
TVSIM_EXPORT int tvsim_get_register(const char* serial, uint32_t address, uint32_t* value);
TVSIM_EXPORT int tvsim_set_register(const char* serial, uint32_t address, uint32_t value);
TVSIM_EXPORT int tvsim_get_stat(const char* serial, const char* name, double* value);
TVSIM_EXPORT int tvsim_inject(const char* serial, const uint8_t* bytes, size_t length);
/* Copies and clears up to `capacity` OUT bytes; returns the count (>= 0) or an error. */
TVSIM_EXPORT int tvsim_tap(const char* serial, uint8_t* dst, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* TORVEXSIM_TVSIM_H */
