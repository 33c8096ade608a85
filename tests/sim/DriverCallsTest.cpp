/*
 * Drives the simulated boards through the FT_ driver entry points that host code calls, while
 * tvsim calls plug and unplug the boards. The tests follow the life of a board. Enumeration lists
 * the attached boards, and FT_Create opens one by serial and hands out a handle. Pipe reads are
 * queued with an initialised FT_OVERLAPPED and collected with FT_GetOverlappedResult. Abort,
 * flush, close or detach end whatever was waiting. Several tests use OpenBoard, whose own queued
 * IN read must be aborted before a test queues reads of its own.
 */
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimHost.h"

using namespace simtest;

namespace {

static_assert(sizeof(FT_DEVICE_LIST_INFO_NODE) == 72, "the device code expects 72-byte list entries");

// Uses the two-call pattern: count the boards, size a vector, then fill it. The fill call reports
// how many entries it actually wrote, and the vector is shrunk to that. With no boards the fill
// call is skipped.
std::vector<FT_DEVICE_LIST_INFO_NODE> enumerate() {
    uint32_t count = 0;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    std::vector<FT_DEVICE_LIST_INFO_NODE> list(count);
    if (count == 0) return list;
    EXPECT_EQ(FT_GetDeviceInfoList(list.data(), &count), FT_OK);
    list.resize(count);
    return list;
}

// Returns the serial numbers in the order that enumeration reports them.
std::vector<std::string> serials() {
    std::vector<std::string> names;
    for (const auto& node : enumerate()) names.emplace_back(node.SerialNumber);
    return names;
}

using DriverCallsTest = SimTest;

TEST_F(DriverCallsTest, EnumerationListsBoardsInAttachOrderWithTheirRecord) {
    // The fixture starts with no boards attached.
    EXPECT_TRUE(enumerate().empty());
    for (const char* s : {"B2", "A1", "C3-15-chars-xxx"}) ASSERT_EQ(tvsim_attach(s), TVSIM_OK);
    EXPECT_EQ(serials(), (std::vector<std::string>{"B2", "A1", "C3-15-chars-xxx"}));

    FT_HANDLE handle = nullptr;
    ASSERT_EQ(FT_Create("A1", FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    auto list = enumerate();
    ASSERT_EQ(list.size(), 3u);
    uint32_t previousLocation = 0;
    for (const auto& node : list) {
        // Only the board opened above should show the opened flag and its handle; the others
        // report 0 flags and a null handle.
        bool isOpen = std::string(node.SerialNumber) == "A1";
        EXPECT_STREQ(node.Description, "Virtual board");
        EXPECT_EQ(node.Type, 601u);
        EXPECT_EQ(node.ID, 0x0403601Fu);
        // Location ids rise strictly down the list, in attach order.
        EXPECT_GT(node.LocId, previousLocation);
        previousLocation = node.LocId;
        EXPECT_EQ(node.Flags, isOpen ? uint32_t(FT_FLAGS_OPENED) : 0u);
        EXPECT_EQ(node.ftHandle, isOpen ? handle : nullptr);
    }

    // Detaching a board and attaching it again moves it to the end of the list, so the order
    // follows the latest attach, not the serial.
    ASSERT_EQ(tvsim_detach("B2"), TVSIM_OK);
    ASSERT_EQ(tvsim_attach("B2"), TVSIM_OK);  // plugged in again: now last
    EXPECT_EQ(serials(), (std::vector<std::string>{"A1", "C3-15-chars-xxx", "B2"}));
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

TEST_F(DriverCallsTest, DeviceListNeverHoldsMoreEntriesThanWereCounted) {
    ASSERT_EQ(tvsim_attach("FIRST"), TVSIM_OK);
    uint32_t count = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(tvsim_attach("SECOND"), TVSIM_OK);  // between counting and listing

    // The entries are filled with 0xEE so that any write beyond the counted entry shows up in the
    // second entry's serial.
    FT_DEVICE_LIST_INFO_NODE list[2];
    std::memset(list, 0xEE, sizeof list);
    // The list call is handed a count of one although two boards are now attached. It must fill
    // only that many entries and report one back.
    ASSERT_EQ(FT_GetDeviceInfoList(list, &count), FT_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(list[0].SerialNumber, "FIRST");
    EXPECT_EQ(static_cast<unsigned char>(list[1].SerialNumber[0]), 0xEE) << "wrote past the counted entries";
    // A fresh enumeration counts again and sees both boards.
    EXPECT_EQ(serials(), (std::vector<std::string>{"FIRST", "SECOND"}));
}

TEST_F(DriverCallsTest, CreateSaysWhyABoardCannotBeOpened) {
    ASSERT_EQ(tvsim_attach("BOARD"), TVSIM_OK);
    FT_HANDLE held = nullptr;
    // Each case runs its arrange step and then tries FT_Create. Later cases rely on the refusal
    // and the held handle left by earlier ones, so their order matters.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const void* serial;
        uint32_t flags;
        FT_STATUS expected;
    };
    const Case cases[] = {
        {"not attached", [] {}, "OTHER", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_NOT_FOUND},
        {"serial differs in case", [] {}, "board", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_NOT_FOUND},
        {"over-long serial", [] {}, "BOARD-0123456789", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_NOT_FOUND},
        {"no serial", [] {}, nullptr, FT_OPEN_BY_SERIAL_NUMBER, FT_INVALID_PARAMETER},
        {"open by another key", [] {}, "BOARD", 2, FT_INVALID_PARAMETER},
        {"refused", [] { tvsim_refuse_open("BOARD", 32); }, "BOARD", FT_OPEN_BY_SERIAL_NUMBER, 32},
        {"refusal lifted, already open",
         [&] {
             tvsim_refuse_open("BOARD", 0);
             ASSERT_EQ(FT_Create("BOARD", FT_OPEN_BY_SERIAL_NUMBER, &held), FT_OK);
         },
         "BOARD", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_BUSY},
        {"closed again", [&] { ASSERT_EQ(FT_Close(held), FT_OK); }, "BOARD", FT_OPEN_BY_SERIAL_NUMBER, FT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The handle is preset to a non-null value so that a failed create must visibly write
        // nullptr. With a null serial the test does not check the handle.
        FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1);
        EXPECT_EQ(FT_Create(c.serial, c.flags, &handle), c.expected);
        if (c.expected == FT_OK) {
            EXPECT_NE(handle, nullptr);
            EXPECT_EQ(FT_Close(handle), FT_OK);
        } else if (c.serial) {
            EXPECT_EQ(handle, nullptr);
        }
    }
}

TEST_F(DriverCallsTest, ClosedHandlesAreInvalidAndUnpluggedBoardsFailWithAnIoError) {
    ASSERT_EQ(tvsim_attach("BOARD"), TVSIM_OK);
    FT_HANDLE first = nullptr;
    ASSERT_EQ(FT_Create("BOARD", FT_OPEN_BY_SERIAL_NUMBER, &first), FT_OK);
    ASSERT_EQ(FT_Close(first), FT_OK);
    // A closed handle is invalid for every call, including a second close.
    EXPECT_EQ(FT_Close(first), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_EnableGPIO(first, 1, 1), FT_INVALID_HANDLE);

    FT_HANDLE second = nullptr;
    ASSERT_EQ(FT_Create("BOARD", FT_OPEN_BY_SERIAL_NUMBER, &second), FT_OK);
    EXPECT_NE(second, first) << "handles are never reused";
    EXPECT_EQ(FT_EnableGPIO(first, 1, 1), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_EnableGPIO(nullptr, 1, 1), FT_INVALID_HANDLE);

    // After detach, the handle that is still open is not invalid but fails every I/O call with
    // FT_IO_ERROR. The serial is no longer found, and closing the handle still succeeds once.
    ASSERT_EQ(tvsim_detach("BOARD"), TVSIM_OK);
    uint8_t bytes[8] = {};
    uint32_t count = 0;
    FT_OVERLAPPED overlapped{};
    EXPECT_EQ(FT_EnableGPIO(second, 1, 1), FT_IO_ERROR);
    EXPECT_EQ(FT_WritePipe(second, FT_PIPE_OUT, bytes, 8, &count, nullptr), FT_IO_ERROR);
    EXPECT_EQ(FT_InitializeOverlapped(second, &overlapped), FT_IO_ERROR);
    EXPECT_EQ(FT_GetOverlappedResult(second, &overlapped, &count, 0), FT_IO_ERROR);
    EXPECT_EQ(FT_Create("BOARD", FT_OPEN_BY_SERIAL_NUMBER, &first), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(FT_Close(second), FT_OK);
    EXPECT_EQ(FT_Close(second), FT_INVALID_HANDLE);
}

TEST_F(DriverCallsTest, CallsWithBadArgumentsAreRefused) {
    // The helper opens a board and hands out its handle. Every call in the table below must be
    // refused with FT_INVALID_PARAMETER.
    OpenBoard board;
    FT_HANDLE h = board.handle();
    uint8_t buffer[16] = {};
    uint32_t count = 0;
    FT_OVERLAPPED fresh{};
    FT_OVERLAPPED ready{};
    ASSERT_EQ(FT_InitializeOverlapped(h, &ready), FT_OK);
    ASSERT_EQ(FT_EnableGPIO(h, 2, 0), FT_OK);  // GPIO 1 an input
    // Only FT_PIPE_IN may be read and only FT_PIPE_OUT written. An overlapped structure must be
    // initialised first. Writes are refused when they pass an overlapped structure or no count.
    const std::pair<const char*, std::function<FT_STATUS()>> calls[] = {
        {"count of list", [] { return FT_CreateDeviceInfoList(nullptr); }},
        {"list", [&] { return FT_GetDeviceInfoList(nullptr, &count); }},
        {"GPIO line 2", [&] { return FT_EnableGPIO(h, 4, 4); }},
        {"drive an input line", [&] { return FT_WriteGPIO(h, 2, 2); }},
        {"pipe timeout of pipe 0x03", [&] { return FT_SetPipeTimeout(h, 0x03, 100); }},
        {"no overlapped to initialise", [&] { return FT_InitializeOverlapped(h, nullptr); }},
        {"read on the OUT pipe", [&] { return FT_ReadPipeEx(h, FT_PIPE_OUT, buffer, 16, &count, &ready); }},
        {"read of 0 bytes", [&] { return FT_ReadPipeEx(h, FT_PIPE_IN, buffer, 0, &count, &ready); }},
        {"read into nothing", [&] { return FT_ReadPipeEx(h, FT_PIPE_IN, nullptr, 16, &count, &ready); }},
        {"read without overlapped", [&] { return FT_ReadPipeEx(h, FT_PIPE_IN, buffer, 16, &count, nullptr); }},
        {"uninitialised overlapped", [&] { return FT_ReadPipeEx(h, FT_PIPE_IN, buffer, 16, &count, &fresh); }},
        {"result of a read never queued", [&] { return FT_GetOverlappedResult(h, &ready, &count, 0); }},
        {"write on the IN pipe", [&] { return FT_WritePipe(h, FT_PIPE_IN, buffer, 8, &count, nullptr); }},
        {"overlapped write", [&] { return FT_WritePipe(h, FT_PIPE_OUT, buffer, 8, &count, &fresh); }},
        {"write without count", [&] { return FT_WritePipe(h, FT_PIPE_OUT, buffer, 8, nullptr, nullptr); }},
        {"abort of pipe 0x01", [&] { return FT_AbortPipe(h, 0x01); }},
        {"flush of pipe 0x81", [&] { return FT_FlushPipe(h, 0x81); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), FT_INVALID_PARAMETER) << name;

    // A queued read holds its overlapped structure. Queuing another read on it, or initialising it
    // again, is refused while the first is queued.
    ASSERT_EQ(FT_ReadPipeEx(h, FT_PIPE_IN, buffer, 16, &count, &ready), FT_IO_PENDING);
    EXPECT_EQ(FT_ReadPipeEx(h, FT_PIPE_IN, buffer, 16, &count, &ready), FT_INVALID_PARAMETER) << "queued twice";
    EXPECT_EQ(FT_InitializeOverlapped(h, &ready), FT_INVALID_PARAMETER) << "re-initialised while queued";
}

TEST_F(DriverCallsTest, ReadsCompleteInQueueOrderAndNeverWithNothing) {
    OpenBoard board;
    FT_HANDLE h = board.handle();
    // With nothing injected, the helper's drain returns nothing.
    EXPECT_TRUE(board.drain().empty());
    const uint8_t sent[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(tvsim_inject(board.serial(), sent, sizeof sent), TVSIM_OK);
    Bytes first = board.drain();  // the board's own read takes them all
    EXPECT_EQ(first, Bytes(sent, sent + 10));

    ASSERT_EQ(tvsim_inject(board.serial(), sent, sizeof sent), TVSIM_OK);
    FT_OVERLAPPED ov[3];
    uint8_t buffers[3][4] = {};
    uint32_t counts[3] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(FT_InitializeOverlapped(h, &ov[i]), FT_OK);
    }
    // The helper's own read is still queued first: cancel it, then queue three.
    ASSERT_EQ(FT_AbortPipe(h, FT_PIPE_IN), FT_OK);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(FT_ReadPipeEx(h, FT_PIPE_IN, buffers[i], 4, &counts[i], &ov[i]), FT_IO_PENDING);
    // Polling the second read before the first has been collected reports pending, so results are
    // handed out in queue order.
    EXPECT_EQ(FT_GetOverlappedResult(h, &ov[1], &counts[1], 0), FT_IO_PENDING) << "a later read went first";
    // The ten injected bytes are split over the three 4-byte reads in order, as 4, 4 and 2. The
    // third read completes short rather than waiting to fill.
    uint32_t expectedCounts[3] = {4, 4, 2};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(FT_GetOverlappedResult(h, &ov[i], &counts[i], 0), FT_OK);
        ASSERT_EQ(counts[i], expectedCounts[i]);
        // Read i holds the sent bytes from 4*i onwards; for i = 2 those are bytes 8 and 9.
        for (uint32_t k = 0; k < counts[i]; ++k) EXPECT_EQ(buffers[i][k], sent[4 * i + k]);
    }
    // With no bytes left, a newly queued read stays pending instead of completing with zero bytes.
    ASSERT_EQ(FT_ReadPipeEx(h, FT_PIPE_IN, buffers[0], 4, &counts[0], &ov[0]), FT_IO_PENDING);
    EXPECT_EQ(FT_GetOverlappedResult(h, &ov[0], &counts[0], 0), FT_IO_PENDING);
}

TEST_F(DriverCallsTest, WaitingReadEndsAtThePipeTimeoutOrWhenBytesArrive) {
    OpenBoard board;
    FT_HANDLE h = board.handle();
    FT_OVERLAPPED ov;
    uint8_t buffer[8] = {};
    // count starts at 99 so that the time-out must visibly set it to 0.
    uint32_t count = 99;
    ASSERT_EQ(FT_AbortPipe(h, FT_PIPE_IN), FT_OK);
    ASSERT_EQ(FT_InitializeOverlapped(h, &ov), FT_OK);

    ASSERT_EQ(FT_SetPipeTimeout(h, FT_PIPE_IN, 20), FT_OK);
    ASSERT_EQ(FT_ReadPipeEx(h, FT_PIPE_IN, buffer, 8, &count, &ov), FT_IO_PENDING);
    // The last argument, 1, makes the call wait. With a timeout of 20 set on the IN pipe, the wait
    // ends with FT_TIMEOUT and no bytes.
    EXPECT_EQ(FT_GetOverlappedResult(h, &ov, &count, 1), FT_TIMEOUT);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(FT_SetPipeTimeout(h, FT_PIPE_IN, 0), FT_OK);  // no limit
    ASSERT_EQ(FT_ReadPipeEx(h, FT_PIPE_IN, buffer, 8, &count, &ov), FT_IO_PENDING);
    const uint8_t sent[3] = {7, 8, 9};
    // The injection runs on another thread while the main thread is blocked in the wait, and the
    // wait returns once the three bytes arrive.
    std::thread injector([&] { EXPECT_EQ(tvsim_inject(board.serial(), sent, 3), TVSIM_OK); });
    EXPECT_EQ(FT_GetOverlappedResult(h, &ov, &count, 1), FT_OK);
    injector.join();
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(buffer[2], 9);
}

TEST_F(DriverCallsTest, FlushAbortAndCloseDiscardWhatWasWaiting) {
    OpenBoard board;
    const uint8_t sent[4] = {1, 2, 3, 4};
    ASSERT_EQ(tvsim_inject(board.serial(), sent, 4), TVSIM_OK);
    // Flushing the IN pipe drops the injected bytes, so the helper's read finds none.
    ASSERT_EQ(FT_FlushPipe(board.handle(), FT_PIPE_IN), FT_OK);
    EXPECT_TRUE(board.drain().empty());

    FT_OVERLAPPED ov;
    uint8_t buffer[4];
    uint32_t count = 0;
    ASSERT_EQ(FT_InitializeOverlapped(board.handle(), &ov), FT_OK);
    ASSERT_EQ(FT_ReadPipeEx(board.handle(), FT_PIPE_IN, buffer, 4, &count, &ov), FT_IO_PENDING);
    // Aborting cancels the queued read, so its later result is refused and the bytes injected
    // afterwards are not delivered to it.
    ASSERT_EQ(FT_AbortPipe(board.handle(), FT_PIPE_IN), FT_OK);
    ASSERT_EQ(tvsim_inject(board.serial(), sent, 4), TVSIM_OK);
    EXPECT_EQ(FT_GetOverlappedResult(board.handle(), &ov, &count, 0), FT_INVALID_PARAMETER) << "aborted read";

    // Closing discards the four bytes still waiting from that injection, so a read on the reopened
    // handle finds nothing.
    ASSERT_EQ(FT_Close(board.handle()), FT_OK);
    FT_HANDLE again = nullptr;
    ASSERT_EQ(FT_Create(board.serial(), FT_OPEN_BY_SERIAL_NUMBER, &again), FT_OK);
    ASSERT_EQ(FT_InitializeOverlapped(again, &ov), FT_OK);
    ASSERT_EQ(FT_ReadPipeEx(again, FT_PIPE_IN, buffer, 4, &count, &ov), FT_IO_PENDING);
    EXPECT_EQ(FT_GetOverlappedResult(again, &ov, &count, 0), FT_IO_PENDING) << "bytes survived a close";
    EXPECT_EQ(FT_Close(again), FT_OK);
}

}  // namespace
