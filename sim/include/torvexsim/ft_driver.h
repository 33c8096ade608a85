/*
 * The USB bridge driver calls the device code makes, as this project declares
 * them. libtorvexsim.so implements them with a virtual bridge and board; a
 * build for real hardware links the same calls from the vendor's library.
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
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_BUSY = 3,
    FT_IO_ERROR = 4,
    FT_INVALID_PARAMETER = 6,
    FT_TIMEOUT = 19,
    FT_IO_PENDING = 24,
};

enum { FT_OPEN_BY_SERIAL_NUMBER = 1 };

/* Pipes: OUT 0x02 (host to board), IN 0x82 (board to host). */
enum { FT_PIPE_OUT = 0x02, FT_PIPE_IN = 0x82 };

/* One entry of the device list: 72 bytes. */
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

TVSIM_EXPORT FT_STATUS FT_CreateDeviceInfoList(uint32_t* count);
TVSIM_EXPORT FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* count);
/* flags FT_OPEN_BY_SERIAL_NUMBER: arg is the NUL-terminated serial number. */
TVSIM_EXPORT FT_STATUS FT_Create(const void* arg, uint32_t flags, FT_HANDLE* handle);
TVSIM_EXPORT FT_STATUS FT_Close(FT_HANDLE handle);
TVSIM_EXPORT FT_STATUS FT_EnableGPIO(FT_HANDLE handle, uint32_t mask, uint32_t direction);
TVSIM_EXPORT FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint32_t mask, uint32_t data);
TVSIM_EXPORT FT_STATUS FT_SetPipeTimeout(FT_HANDLE handle, uint8_t pipe, uint32_t timeout_ms);
TVSIM_EXPORT FT_STATUS FT_InitializeOverlapped(FT_HANDLE handle, FT_OVERLAPPED* overlapped);
/* Queues a read and returns FT_IO_PENDING. */
TVSIM_EXPORT FT_STATUS FT_ReadPipeEx(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                                     uint32_t* transferred, FT_OVERLAPPED* overlapped);
/* wait = 0: FT_IO_PENDING while the read has no data yet. */
TVSIM_EXPORT FT_STATUS FT_GetOverlappedResult(FT_HANDLE handle, FT_OVERLAPPED* overlapped,
                                              uint32_t* transferred, int wait);
/* Synchronous when overlapped is NULL. */
TVSIM_EXPORT FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                                    uint32_t* transferred, FT_OVERLAPPED* overlapped);
TVSIM_EXPORT FT_STATUS FT_AbortPipe(FT_HANDLE handle, uint8_t pipe);
TVSIM_EXPORT FT_STATUS FT_FlushPipe(FT_HANDLE handle, uint8_t pipe);

#ifdef __cplusplus
}
#endif

#endif /* TORVEXSIM_FT_DRIVER_H */
