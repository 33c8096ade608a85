/*
 * Tests how BridgeDrivers combines a vendor USB driver library, loaded from a given path, with the
 * built-in virtual bridge. Test libraries are copied under the vendor's file name. StandIn then
 * reaches into the very copy the drivers loaded to attach, detach or refuse boards, while tvsim_*
 * calls control the virtual boards directly. The tests check four things: an unusable or failing
 * vendor library costs at most one error line and leaves the virtual boards listed and openable;
 * boards are listed per driver; each board is opened through its own driver; and a board that
 * vanishes before opening gives NotFound.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "api/DeviceDiscovery.h"
#include "api/DeviceSession.h"
#include "device/BridgeDrivers.h"
#include "log/Error.h"
#include "support/LogCapture.h"
#include "support/TempDirectory.h"
#include "torvexsim/tvsim.h"

// Boards of a vendor driver library beside the virtual ones. The vendor's
// library is played by stand-ins copied under its name into a temporary
// directory.
namespace torvex::api {
namespace {

using test::LogCapture;
using Listing = std::vector<std::pair<std::string, std::string>>;

// This prefix starts every error line for a vendor library that cannot be used at all; the reason
// follows it.
const std::string kLoadFailure = "USB driver library not used, only virtual boards are available: ";

// A copy of `library` named as the vendor's in a fresh directory.
class VendorCopy {
public:
    // Each VendorCopy gets its own TempDirectory, so several copies in one test never share a
    // file.
    explicit VendorCopy(const char* library) { std::filesystem::copy_file(library, path()); }

    // Makes the copy an ELF file for another machine (e_machine 183, AArch64).
    void retarget() {
        std::fstream file(path(), std::ios::in | std::ios::out | std::ios::binary);
        // Offset 18 is e_machine in the ELF header; overwriting its two little-endian bytes makes
        // the dynamic loader refuse the file, although the file is still there.
        file.seekp(18);
        file.write("\xb7\x00", 2);
    }
    std::string path() const { return dir_ / BridgeDrivers::kVendorLibrary; }

private:
    test::TempDirectory dir_;
};

// The stand-in's control calls, from the very copy the drivers loaded.
class StandIn {
public:
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so this finds the
    // drivers' own copy and its board state instead of loading a second one.
    explicit StandIn(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        EXPECT_NE(handle_, nullptr) << "the drivers did not load " << path;
    }
    ~StandIn() {
        // This releases the reference that dlopen added; the drivers' own load stays in place.
        if (handle_) dlclose(handle_);
    }
    int attach(const char* serial) { return call<int (*)(const char*)>("tvsim_attach")(serial); }
    int detach(const char* serial) { return call<int (*)(const char*)>("tvsim_detach")(serial); }
    int refuseOpen(const char* serial, uint32_t status) {
        return call<int (*)(const char*, uint32_t)>("tvsim_refuse_open")(serial, status);
    }
    double stat(const char* serial, const char* name) {
        // The value stays at -1 if the stat call fails, and that failure is reported by the
        // expectation below.
        double value = -1;
        EXPECT_EQ((call<int (*)(const char*, const char*, double*)>("tvsim_get_stat")(serial, name, &value)), TVSIM_OK);
        return value;
    }

private:
    template <class F>
    F call(const char* name) {
        // The symbol is cast to the signature the caller names, which must match the library's
        // function.
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_;
};

// Flattens enumerateBoards' result into serial and driver-name pairs, in enumeration order, so
// whole listings can be compared.
Listing listed(const BridgeDrivers& drivers, std::mutex& mutex) {
    Listing boards;
    for (const ConnectedBoard& b : enumerateBoards(drivers, mutex)) boards.emplace_back(b.serial, b.driver->name);
    return boards;
}

std::string virtualName() { return BridgeDrivers::virtualBridge().name; }

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with VIRT1 attached on the virtual bridge.
        tvsim_reset();
        ASSERT_EQ(tvsim_attach("VIRT1"), TVSIM_OK);
    }
    void TearDown() override { tvsim_reset(); }

    std::mutex driverMutex;
};

TEST_F(DriverTest, UnusableVendorLibraryIsOneLogLineAndVirtualBoardsRemain) {
    test::TempDirectory dir;
    VendorCopy lacking(TORVEX_LACKING_DRIVER);
    VendorCopy otherMachine(TORVEX_STANDIN_DRIVER);
    otherMachine.retarget();
    const struct {
        std::string path;
        std::string logged;  // "" = nothing logged
    } cases[] = {
        {dir / "absent/libftd3xx.so", ""},
        {lacking.path(), kLoadFailure + "libftd3xx.so lacks FT_GetOverlappedResult"},
        {otherMachine.path(),
         kLoadFailure + otherMachine.path() + " is there but cannot be loaded (built for another machine?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Capturing starts before BridgeDrivers is built, so lines logged while loading the
        // library are included.
        LogCapture capture(LogLevel::ERROR);
        BridgeDrivers drivers(c.path);
        EXPECT_EQ(listed(drivers, driverMutex), (Listing{{"VIRT1", virtualName()}}));
        if (c.logged.empty()) {
            EXPECT_EQ(capture.text(), "");
        } else {
            EXPECT_EQ(capture.lines(), std::vector<std::string>{"[ERROR] " + c.logged});
        }
    }
}

TEST_F(DriverTest, FailingEnumerationSkipsOnlyThatDriver) {
    VendorCopy failing(TORVEX_FAILING_DRIVER);
    BridgeDrivers drivers(failing.path());
    // Capturing starts after construction, so only lines logged while listing are counted.
    LogCapture capture(LogLevel::ERROR);
    EXPECT_EQ(listed(drivers, driverMutex), (Listing{{"VIRT1", virtualName()}}));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[ERROR] libftd3xx.so: FT_CreateDeviceInfoList failed "
                                                        "(FT_STATUS 32); its boards are not listed"});
    // The failing vendor driver does not stop a virtual board from opening.
    EXPECT_NE(DeviceSession::open("VIRT1", drivers, driverMutex), nullptr);
}

TEST_F(DriverTest, BoardsOfBothDriversAreListedAndOpenedThroughTheirOwn) {
    VendorCopy vendor(TORVEX_STANDIN_DRIVER);
    BridgeDrivers drivers(vendor.path());
    StandIn standIn(vendor.path());
    ASSERT_EQ(standIn.attach("REAL1"), TVSIM_OK);

    EXPECT_EQ(listed(drivers, driverMutex),
              (Listing{{"REAL1", "libftd3xx.so"}, {"VIRT1", virtualName()}}));
    // A real board takes time to follow its boot line; the virtual one does not.
    for (const BridgeDriver* driver : drivers.all()) {
        // Only the vendor driver waits after the boot line: 100 for it, 0 for the virtual bridge.
        EXPECT_EQ(driver->bootLineSettle.count(), driver->name == "libftd3xx.so" ? 100 : 0) << driver->name;
    }

    auto real = DeviceSession::open("REAL1", drivers, driverMutex);
    auto virtualOne = DeviceSession::open("VIRT1", drivers, driverMutex);
    // Each open shows up in its own driver's stats: the vendor copy's stats for REAL1, the virtual
    // library's for VIRT1.
    EXPECT_EQ(standIn.stat("REAL1", "open"), 1.0);
    double open = 0;
    ASSERT_EQ(tvsim_get_stat("VIRT1", "open", &open), TVSIM_OK);
    EXPECT_EQ(open, 1.0);
}

TEST_F(DriverTest, BoardGoneBeforeOpeningIsNotFound) {
    VendorCopy vendor(TORVEX_STANDIN_DRIVER);
    BridgeDrivers drivers(vendor.path());
    StandIn standIn(vendor.path());
    const struct {
        const char* when;
        std::function<void()> vanish;
        std::string message;
    } cases[] = {
        {"before the open lists", [&] { standIn.detach("REAL1"); }, "no connected device with serial REAL1"},
        {"between listing and probing", [&] { standIn.refuseOpen("REAL1", FT_DEVICE_NOT_FOUND); },
         "device REAL1 was disconnected before it could be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        // Each round attaches REAL1 afresh and checks it is listed before making it vanish; the
        // detach at the end of the round clears it for the next one.
        ASSERT_EQ(standIn.attach("REAL1"), TVSIM_OK);
        ASSERT_EQ(listed(drivers, driverMutex).front().first, "REAL1");
        c.vanish();
        try {
            DeviceSession::open("REAL1", drivers, driverMutex);
            // This line is reached only if open did not throw.
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.status(), Status::NotFound);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        standIn.detach("REAL1");
    }
    // After both rounds the virtual board still opens.
    EXPECT_NE(DeviceSession::open("VIRT1", drivers, driverMutex), nullptr);
}

}  // namespace
}  // namespace torvex::api
