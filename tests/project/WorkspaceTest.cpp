/*
 * Tests that a workspace keeps one project per name and that looking up a project's resource only
 * reads its map. Storing a project whose directory name matches a stored one destroys the old
 * project and makes the new one what find returns, while find gives nullptr for an unknown name.
 */
#include "project/Workspace.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using torvex::Project;
using torvex::ProjectResource;
using torvex::ResourcePath;
using torvex::Workspace;

namespace {

// Records its destruction, to show that replacing a project frees it.
class TrackedProject : public Project {
public:
    // The flag must outlive the project; here the project is replaced, and so destroyed, before
    // the local flag goes out of scope.
    TrackedProject(ResourcePath path, bool& destroyed) : Project(std::move(path)), destroyed_(destroyed) {}
    ~TrackedProject() override { destroyed_ = true; }

private:
    bool& destroyed_;
};

TEST(WorkspaceTest, StoringAProjectReplacesOneOfTheSameName) {
    Workspace workspace;
    bool firstDestroyed = false;
    const ResourcePath demo = ResourcePath::forProjectDirectory("/a/demo");
    workspace.store(std::make_unique<TrackedProject>(demo, firstDestroyed));
    Project& other = workspace.store(std::make_unique<Project>(ResourcePath::forProjectDirectory("/a/other")));

    // Same directory name as the tracked project but another root, so it replaces that project:
    // the count stays at 2 and the stored root becomes "/b".
    Project& second = workspace.store(std::make_unique<Project>(ResourcePath::forProjectDirectory("/b/demo")));
    EXPECT_TRUE(firstDestroyed);
    EXPECT_EQ(workspace.projects.size(), 2u);
    EXPECT_EQ(workspace.find("demo"), &second);
    EXPECT_EQ(workspace.find("demo")->path.root, "/b");
    EXPECT_EQ(workspace.find("other"), &other);
    EXPECT_EQ(workspace.find("missing"), nullptr);
    // A null project is refused with std::invalid_argument instead of being stored.
    EXPECT_THROW(workspace.store(nullptr), std::invalid_argument);
}

TEST(WorkspaceTest, FindingAResourceCreatesNothing) {
    Project project(ResourcePath::forProjectDirectory("/work/demo"));
    auto entry = std::make_unique<ProjectResource>();
    entry->path = ResourcePath::forResource(project.path, "circuit", "main");
    const ProjectResource* stored = entry.get();
    // Filled straight into the nested map, keyed by "circuit" and then "main", so findResource is
    // checked apart from any call that creates entries.
    project.resources["circuit"]["main"] = std::move(entry);

    EXPECT_EQ(project.findResource("circuit", "main"), stored);
    EXPECT_EQ(project.findResource("circuit", "other"), nullptr);
    EXPECT_EQ(project.findResource("monitor", "main"), nullptr);
    // The sizes are unchanged after the two misses, so findResource, unlike operator[], adds no
    // empty entry for an unknown outer or inner key.
    EXPECT_EQ(project.resources.size(), 1u);
    EXPECT_EQ(project.resources["circuit"].size(), 1u);
}

}  // namespace
