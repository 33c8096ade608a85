/*
 * Builds and reads the logical paths of projects, resources and devices. Factory functions make
 * project paths from absolute directories and resource paths beneath a project. The getters map a
 * path's segments back to a file location or a name, and return empty strings for shapes they do
 * not know.
 */
#include "project/ResourcePath.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "project/ResourceKinds.h"

namespace torvex {

namespace {

constexpr const char* kProjects = "projects";
constexpr const char* kDevices = "devices";

// root + "/" + rest, without doubling a separator the root already ends with.
std::string underRoot(const std::string& root, const std::string& rest) {
    // With root "/work" the result is "/work/demo"; with root "/" it is "/demo", not "//demo".
    if (!root.empty() && root.back() == '/') return root + rest;
    return root + "/" + rest;
}

}  // namespace

ResourcePath::ResourcePath(std::vector<std::string> segments, std::string root, std::string extension)
    : segments(std::move(segments)), extension(std::move(extension)), root(std::move(root)) {}

ResourcePath ResourcePath::forProjectDirectory(const std::string& absoluteDirectory) {
    // A relative directory would get an empty root, and root + "/" + name
    // would then point at a directory under "/".
    std::filesystem::path directory = std::filesystem::path(absoluteDirectory).lexically_normal();
    // A trailing separator leaves an empty file name, so "/work/demo/" becomes "/work/demo" and
    // the name is "demo". The root itself is kept as it is, so it fails the check below.
    if (!directory.has_filename() && directory != directory.root_path()) directory = directory.parent_path();
    std::string name = directory.filename().string();
    if (!directory.is_absolute() || name.empty() || name == "..") {
        throw std::runtime_error("not an absolute project directory: " + absoluteDirectory);
    }
    // The parent of the normalized directory becomes the root, so "/work/demo" gives root "/work"
    // and name "demo".
    return ResourcePath({kProjects, std::move(name)}, directory.parent_path().string(), "");
}

ResourcePath ResourcePath::forResource(const ResourcePath& project, const std::string& kind,
                                       const std::string& name) {
    return ResourcePath({kProjects, project.getProjectName(), kind, name}, project.root, extensionOfKind(kind));
}

std::string ResourcePath::getUrl() const {
    // Device paths and anything outside "projects" have no file location.
    if (segments.empty() || segments[0] != kProjects) return {};
    if (segments.size() == 2) return underRoot(root, segments[1]);
    if (segments.size() == 4) {
        return underRoot(root, segments[1] + "/" + segments[2] + "/" + segments[3] + "." + extension);
    }
    return {};
}

std::string ResourcePath::getProjectName() const {
    bool projectPath = (segments.size() == 2 || segments.size() == 4) && segments[0] == kProjects;
    return projectPath ? segments[1] : std::string();
}

std::string ResourcePath::getName() const {
    if (segments.size() == 2 && (segments[0] == kProjects || segments[0] == kDevices)) return segments[1];
    if (segments.size() == 4 && segments[0] == kProjects) return segments[3];
    return {};
}

}  // namespace torvex
