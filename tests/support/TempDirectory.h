#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace torvex::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away. Tests run in parallel
// processes, so every instance gets a random name of its own.
class TempDirectory {
public:
    TempDirectory() {
        std::random_device random;
        std::filesystem::path base = std::filesystem::temp_directory_path();
        do {
            path_ = base / ("torvex-test-" + std::to_string(random()) + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The absolute path of `relative` inside the directory, as a string.
    std::string operator/(std::string_view relative) const { return (path_ / relative).string(); }

    // Writes `content` to `relative`, creating parent directories as needed.
    std::string write(std::string_view relative, std::string_view content) const {
        std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return file.string();
    }

    std::string mkdir(std::string_view relative) const {
        std::filesystem::create_directories(path_ / relative);
        return (path_ / relative).string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace torvex::test
