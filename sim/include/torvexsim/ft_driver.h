/*
 * The USB bridge driver calls the device code makes, as this project declares
 * them. libtorvexsim.so implements them with a virtual bridge and board; the
 * device code takes the same calls at run time from the vendor's library too,
 * when the system has it, and reaches boards through both.
 *
 * Every call is thread-safe: one thread may poll reads while another writes.
 * Handles are never reused: a closed handle stays invalid.
 */
#ifndef TORVEXSIM_FT_DRIVER_H
#define TORVEXSIM_FT_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TORVEXSIM_BUILDING)
#define TVSIM_EXPORT __attribute__((visibility("default")))
#else
#define TVSIM_EXPORT
#endif

typedef void* FT_HANDLE;
typedef uint32_t FT_STATUS;

/* Status values. 0, 19 and 24 are what the device code tests for. */
enum {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,    /* never opened, or already closed */
    FT_DEVICE_NOT_FOUND = 2,  /* no bridge with that serial number is attached */
    FT_DEVICE_BUSY = 3,       /* the bridge is open through another handle */
    FT_IO_ERROR = 4,          /* the bridge was unplugged while open */
    FT_INVALID_PARAMETER = 6, /* NULL pointer, unknown pipe or flag, bad length */
    FT_TIMEOUT = 19,
    FT_IO_PENDING = 24,
};

enum { FT_OPEN_BY_SERIAL_NUMBER = 1 };

/* Pipes: OUT 0x02 (host to board), IN 0x82 (board to host). */
enum { FT_PIPE_OUT = 0x02, FT_PIPE_IN = 0x82 };

/* Flags of a device-list entry. */
enum { FT_FLAGS_OPENED = 1 };

/* One entry of the device list: 72 bytes. A virtual bridge reports Type 601,
 * ID 0x0403601F (USB vendor and product), LocId = its attach number (1, 2, ...),
 * Description "Virtual board", and the open handle (NULL when not open). */
typedef struct {
    uint32_t Flags;
    uint32_t Type;
    uint32_t ID;
    uint32_t LocId;
    char SerialNumber[16];
    char Description[32];
    FT_HANDLE ftHandle;
} FT_DEVICE_LIST_INFO_NODE;

/* State of one overlapped (asynchronous) read; opaque to the caller. */
typedef struct {
    uint64_t Internal[4];
} FT_OVERLAPPED;

/* Takes a snapshot of the attached bridges, in attach order, and reports its size. */
TVSIM_EXPORT FT_STATUS FT_CreateDeviceInfoList(uint32_t* count);
/* Copies the snapshot of the last FT_CreateDeviceInfoList (taken now if there is
 * none): never more entries than that call reported. */
TVSIM_EXPORT FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* count);
/* flags FT_OPEN_BY_SERIAL_NUMBER: arg is the NUL-terminated serial number.
 * One handle per bridge: a second open gives FT_DEVICE_BUSY. */
TVSIM_EXPORT FT_STATUS FT_Create(const void* arg, uint32_t flags, FT_HANDLE* handle);
/* Drops the queued reads and the bytes waiting on the IN pipe. */
TVSIM_EXPORT FT_STATUS FT_Close(FT_HANDLE handle);
/* GPIO lines 0 and 1; a set bit of direction makes the line an output.
 * GPIO 0 is the board's boot line. */
TVSIM_EXPORT FT_STATUS FT_EnableGPIO(FT_HANDLE handle, uint32_t mask, uint32_t direction);
/* Drives the output lines in mask; a line in mask that is not an output gives
 * FT_INVALID_PARAMETER. */
TVSIM_EXPORT FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint32_t mask, uint32_t data);
/* Milliseconds a waiting read may wait; 0 waits without limit. */
TVSIM_EXPORT FT_STATUS FT_SetPipeTimeout(FT_HANDLE handle, uint8_t pipe, uint32_t timeout_ms);
TVSIM_EXPORT FT_STATUS FT_InitializeOverlapped(FT_HANDLE handle, FT_OVERLAPPED* overlapped);
/* Queues a read on pipe 0x82 and returns FT_IO_PENDING. overlapped must have
 * been initialised and not be queued already; buffer must stay valid until the
 * read completes. */
TVSIM_EXPORT FT_STATUS FT_ReadPipeEx(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                                     uint32_t* transferred, FT_OVERLAPPED* overlapped);
/* Reads complete in the order they were queued, with what the board has
 * produced (up to the read's length). wait = 0: FT_IO_PENDING while nothing is
 * there (or an earlier read is still queued). wait != 0: waits up to the IN
 * pipe's timeout, then completes with FT_TIMEOUT and 0 bytes. A read never
 * completes with 0 bytes and FT_OK. */
TVSIM_EXPORT FT_STATUS FT_GetOverlappedResult(FT_HANDLE handle, FT_OVERLAPPED* overlapped,
                                              uint32_t* transferred, int wait);
/* Pipe 0x02 only, synchronous (overlapped must be NULL): the board consumes the
 * bytes before the call returns; transferred is the count accepted. */
TVSIM_EXPORT FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                                    uint32_t* transferred, FT_OVERLAPPED* overlapped);
/* 0x02: the board drops the partial register message it holds.
 * 0x82: the queued reads are cancelled (FT_AbortPipe) or the bytes waiting on
 * the IN pipe are discarded (FT_FlushPipe). */
TVSIM_EXPORT FT_STATUS FT_AbortPipe(FT_HANDLE handle, uint8_t pipe);
TVSIM_EXPORT FT_STATUS FT_FlushPipe(FT_HANDLE handle, uint8_t pipe);

#ifdef __cplusplus
}
#endif

#endif /* TORVEXSIM_FT_DRIVER_H */
