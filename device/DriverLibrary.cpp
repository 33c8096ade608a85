#include "device/DriverLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>
#include <sstream>
#include <stdexcept>

namespace torvex {

namespace {

std::string baseName(const std::string& file) { return file.substr(file.find_last_of('/') + 1); }

// A library may call its own exported functions through the symbol table; a
// global virtual bridge exporting the same names must not capture those
// calls. Sanitizer runtimes refuse RTLD_DEEPBIND, so their builds go without.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOwnSymbolsFirst = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr int kOwnSymbolsFirst = 0;
#else
constexpr int kOwnSymbolsFirst = RTLD_DEEPBIND;
#endif
#else
constexpr int kOwnSymbolsFirst = RTLD_DEEPBIND;
#endif

template <class Call>
void resolve(void* handle, const std::string& library, const char* symbol, Call& slot) {
    slot = reinterpret_cast<Call>(dlsym(handle, symbol));
    if (slot == nullptr) throw std::runtime_error(library + " lacks " + symbol);
}

void resolveAll(void* handle, BridgeDriver& d) {
    resolve(handle, d.name, "FT_CreateDeviceInfoList", d.createDeviceInfoList);
    resolve(handle, d.name, "FT_GetDeviceInfoList", d.getDeviceInfoList);
    resolve(handle, d.name, "FT_Create", d.create);
    resolve(handle, d.name, "FT_Close", d.close);
    resolve(handle, d.name, "FT_EnableGPIO", d.enableGpio);
    resolve(handle, d.name, "FT_WriteGPIO", d.writeGpio);
    resolve(handle, d.name, "FT_SetPipeTimeout", d.setPipeTimeout);
    resolve(handle, d.name, "FT_InitializeOverlapped", d.initializeOverlapped);
    resolve(handle, d.name, "FT_ReadPipeEx", d.readPipeEx);
    resolve(handle, d.name, "FT_GetOverlappedResult", d.getOverlappedResult);
    resolve(handle, d.name, "FT_WritePipe", d.writePipe);
    resolve(handle, d.name, "FT_AbortPipe", d.abortPipe);
    resolve(handle, d.name, "FT_FlushPipe", d.flushPipe);
}

// The loader's own wording when the requested file itself is nowhere, as
// opposed to a library that is there but fails (wrong architecture, a
// dependency of its own missing).
bool absent(const std::string& file, const std::string& error) {
    return error.rfind(file + ": cannot open shared object file", 0) == 0;
}

// The loader passes over a library built for another machine as if it were
// not there; looking in the usual places tells such a library from none.
std::optional<std::string> findOnDisk(const std::string& file) {
    std::vector<std::string> dirs;
    if (file.find('/') != std::string::npos) {
        dirs.push_back("");
    } else {
        std::istringstream path(std::getenv("LD_LIBRARY_PATH") ? std::getenv("LD_LIBRARY_PATH") : "");
        for (std::string dir; std::getline(path, dir, ':');) {
            if (!dir.empty()) dirs.push_back(dir + "/");
        }
        for (const char* dir : {"/usr/local/lib/", "/usr/lib/", "/lib/"}) dirs.emplace_back(dir);
    }
    for (const std::string& dir : dirs) {
        std::error_code ignored;
        if (std::filesystem::is_regular_file(dir + file, ignored)) return dir + file;
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<DriverLibrary> DriverLibrary::open(const std::string& file) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | kOwnSymbolsFirst);
    if (handle != nullptr) return std::unique_ptr<DriverLibrary>(new DriverLibrary(handle, baseName(file)));

    const char* reason = dlerror();
    const std::string error = reason ? reason : "unknown loader error";
    if (!absent(file, error)) throw std::runtime_error(error);
    if (const std::optional<std::string> found = findOnDisk(file)) {
        throw std::runtime_error(*found + " is there but cannot be loaded (built for another machine?)");
    }
    return nullptr;
}

std::unique_ptr<DriverLibrary> DriverLibrary::containing(const void* symbol) {
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) {
        throw std::runtime_error("the virtual bridge library cannot be located");
    }
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) throw std::runtime_error(std::string("cannot reopen ") + info.dli_fname);
    return std::unique_ptr<DriverLibrary>(new DriverLibrary(handle, baseName(info.dli_fname)));
}

DriverLibrary::DriverLibrary(void* handle, std::string name) {
    driver_.name = std::move(name);
    resolveAll(handle, driver_);
}

}  // namespace torvex
