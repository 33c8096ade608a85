/*
 * Tests how ResourcePath turns segments, a root directory and an extension into a file URL, a name
 * and a project name. It also covers how forProjectDirectory and forResource build paths from a
 * directory on disk. Only paths starting with "projects" have URLs: the project segment is joined
 * to the root, and for a resource the kind and the name follow with the extension. Project paths
 * come only from absolute directories, so relative input must be made absolute first or it is
 * rejected.
 */
#include "project/ResourcePath.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "filesystem/FileSystemInterface.h"

using torvex::ResourcePath;

namespace {

// "projects" itself is not part of the URL; a four-segment path becomes
// root/project/kind/name.extension, a two-segment one becomes root/project with no extension, and
// a root of "/" yields "/p" without a doubled slash.
TEST(ResourcePathTest, UrlNameAndProjectNameByShape) {
    struct Case {
        std::vector<std::string> segments;
        std::string root, extension;
        std::string url, name, projectName;
    };
    // Any other shape gives empty strings, except that a two-segment "devices" path still has a
    // name, though neither a URL nor a project name.
    const Case cases[] = {
        {{"projects", "p", "circuit", "main"}, "C:/work", "yml", "C:/work/p/circuit/main.yml", "main", "p"},
        {{"projects", "p", "log", "run 1"}, "/srv", "tslog", "/srv/p/log/run 1.tslog", "run 1", "p"},
        {{"projects", "p"}, "C:/work", "", "C:/work/p", "p", "p"},
        {{"projects", "p"}, "/", "", "/p", "p", "p"},
        {{"devices", "d"}, "C:/work", "", "", "d", ""},
        {{"devices", "d", "circuit", "main"}, "C:/work", "yml", "", "", ""},
        {{"projects"}, "C:/work", "", "", "", ""},
        {{"projects", "p", "circuit"}, "C:/work", "yml", "", "", ""},
        {{"other", "p", "circuit", "main"}, "C:/work", "yml", "", "", ""},
        {{}, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        ResourcePath path(c.segments, c.root, c.extension);
        std::string label = c.segments.empty() ? "(empty)" : c.segments[0] + "/" + std::to_string(c.segments.size());
        EXPECT_EQ(path.getUrl(), c.url) << label;
        EXPECT_EQ(path.getName(), c.name) << label;
        EXPECT_EQ(path.getProjectName(), c.projectName) << label;
    }
}

// forProjectDirectory takes the parent as the root and the last component, dots included, as the
// name; forResource then appends the kind and the name, with ".tslog" for logs and ".yml"
// otherwise.
TEST(ResourcePathTest, AProjectIsNamedByItsWholeDirectoryName) {
    struct Case {
        std::string directory, root, name;
    };
    const Case cases[] = {
        {"/work/demo", "/work", "demo"},
        {"/work/my.proj", "/work", "my.proj"},
        {"/demo", "/", "demo"},
    };
    for (const Case& c : cases) {
        ResourcePath project = ResourcePath::forProjectDirectory(c.directory);
        EXPECT_EQ(project, ResourcePath({"projects", c.name}, c.root, "")) << c.directory;
        EXPECT_EQ(project.getUrl(), c.directory) << "the URL of a project is its directory";

        ResourcePath circuit = ResourcePath::forResource(project, "circuit", "main");
        EXPECT_EQ(circuit.getUrl(), c.directory + "/circuit/main.yml");
        EXPECT_EQ(ResourcePath::forResource(project, "log", "run").getUrl(), c.directory + "/log/run.tslog");
    }
    // A trailing slash and "." or ".." components are normalised away before the split.
    EXPECT_EQ(ResourcePath::forProjectDirectory("/work/demo/").getUrl(), "/work/demo");
    EXPECT_EQ(ResourcePath::forProjectDirectory("/work/./x/../demo").getUrl(), "/work/demo");
}

// "." or a relative directory must never resolve to a directory elsewhere
// (a build deletes and rewrites the project's tmp and build directories).
TEST(ResourcePathTest, RelativeProjectDirectoriesResolveToThemselves) {
    torvex::FileSystemInterface files;
    // Relative forms are first made absolute, and the path must then keep exactly that directory.
    for (const std::string& relative : {std::string("."), std::string("./"), std::string("sub/../proj.v2")}) {
        const std::string absolute = files.getAbsolutePath(relative);
        ResourcePath project = ResourcePath::forProjectDirectory(absolute);
        EXPECT_EQ(project.getUrl(), absolute) << relative;
        EXPECT_EQ(project.getName(), files.getLastPathComponent(absolute)) << relative;
    }
    // The filesystem root, relative paths, the empty string and "/.." each throw runtime_error.
    for (const char* unusable : {"/", "relative/demo", "demo", "", "/.."}) {
        EXPECT_THROW(ResourcePath::forProjectDirectory(unusable), std::runtime_error) << unusable;
    }
}

}  // namespace
