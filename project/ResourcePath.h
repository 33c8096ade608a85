#pragma once

#include <string>
#include <vector>

namespace torvex {

// The logical address of a document:
//   ("projects", project)                    a project directory
//   ("projects", project, kind, name)        a resource file of a project
//   ("devices", device)                      a device
// `root` is the directory that contains the project directory and
// `extension` the file extension without its dot (empty for a project).
class ResourcePath {
public:
    ResourcePath() = default;
    ResourcePath(std::vector<std::string> segments, std::string root, std::string extension);
    virtual ~ResourcePath() = default;
    ResourcePath(const ResourcePath&) = default;
    ResourcePath(ResourcePath&&) = default;
    ResourcePath& operator=(const ResourcePath&) = default;
    ResourcePath& operator=(ResourcePath&&) = default;

    // The path of the project in an absolute directory (make it so with
    // FileSystemInterface::getAbsolutePath): the project's name is the last
    // component in full ("my.proj" stays "my.proj"), the root its parent, and
    // getUrl() the directory itself. Throws std::runtime_error for a relative
    // directory or one without a name ("/").
    static ResourcePath forProjectDirectory(const std::string& absoluteDirectory);

    // The path of resource `name` of `kind` inside the project at `project`,
    // with the kind's file extension.
    static ResourcePath forResource(const ResourcePath& project, const std::string& kind, const std::string& name);

    // The file-system location: root/project for a project,
    // root/project/kind/name.extension for a resource, empty otherwise.
    std::string getUrl() const;
    std::string getProjectName() const;
    std::string getName() const;

    bool operator==(const ResourcePath&) const = default;

    std::vector<std::string> segments;
    std::string extension;
    std::string root;
};

}  // namespace torvex
