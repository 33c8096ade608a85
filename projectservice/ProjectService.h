#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalog/CircuitItemFactory.h"
#include "catalog/MonitorItemFactory.h"
#include "project/BlockSourceReader.h"
#include "filesystem/FileSystemInterface.h"
#include "project/ProjectSpec.h"
#include "projectservice/ProjectSpecFactory.h"
#include "project/ResourceCache.h"
#include "project/ResourceService.h"
#include "project/Workspace.h"

namespace torvex {

// Everything a build needs to know about a project: loads a project
// directory into the workspace (its resource files by kind and name), loads
// single resources, and assembles the project's specification, cached per
// project for the life of the service. Used by one thread at a time.
class ProjectService {
public:
    // None of the arguments is owned; all must outlive the service. When
    // `blockSources` is given (the reader behind `circuitItemFactory`), it is
    // pointed at a project's directory before that project's circuits are
    // read, so that block sources are found relative to their project.
    ProjectService(const FileSystemInterface& fileSystem, Workspace& workspace, ResourceService& resourceService,
                   const CircuitItemFactory& circuitItemFactory, const MonitorItemFactory& monitorItemFactory,
                   BlockSourceReader* blockSources = nullptr);
    virtual ~ProjectService() = default;
    ProjectService(const ProjectService&) = delete;
    ProjectService& operator=(const ProjectService&) = delete;

    // Lists the project in `directory` (made absolute; the project's name is
    // its last component in full) and stores it in the workspace, replacing
    // a project of the same name and forgetting that name's cached
    // specification. Missing kind directories are created. False, with
    // nothing changed, when the directory does not exist.
    bool loadProject(const std::string& directory);

    // Fills the project's table of one kind from its directory, in name order.
    void loadResourcesByKind(Project& project, const std::string& kind);

    // Loads ("projects", project, kind, name). Empty when the project has no
    // such resource or it could not be opened or parsed (logged); the DTO's
    // resource is empty when the parser gave nothing.
    std::unique_ptr<ResourceDTO> loadResource(const std::vector<std::string>& segments,
                                              std::string* failure = nullptr);

    // Whether a specification carries the interface of the project's last
    // build. A build makes a new one and has no use for the old.
    enum class LastBuild { Read, Skip };

    // The specification of the loaded project ("projects", name): assembled
    // on the first call, then copied from the cache. Throws
    // torvex::Error(Status::NotFound) for a project that was never loaded.
    // Skipping the last build's interface takes a cached specification as it
    // is, or assembles one without it and leaves the cache alone.
    ProjectSpec getProjectSpec(const std::vector<std::string>& segments, LastBuild lastBuild = LastBuild::Read);
    ProjectSpec getProjectSpec(const ResourcePath& project, LastBuild lastBuild = LastBuild::Read) {
        return getProjectSpec(project.segments, lastBuild);
    }

    // Assembles without the cache. A circuit that cannot be loaded is left
    // out (logged); an unreadable build/interface.yml gives an empty interface.
    ProjectSpec _getProjectSpec(const std::vector<std::string>& segments, LastBuild lastBuild = LastBuild::Read);

    // Cached specifications by path key; a new build result drops its
    // project's entries with eraseUnder(pathToHash(project segments)).
    ResourceCache<ProjectSpec>& specCache() { return specCache_; }

private:
    ProjectInterface readBuildInterface(const Project& project) const;

    const FileSystemInterface& fileSystem_;
    Workspace& workspace_;
    ResourceService& resourceService_;
    const CircuitItemFactory& circuitItemFactory_;
    const MonitorItemFactory& monitorItemFactory_;
    BlockSourceReader* blockSources_;
    ResourceCache<ProjectSpec> specCache_;
    ProjectSpecFactory specFactory_;
};

}  // namespace torvex
