/*
 * Builds one job from a project directory. The directory must exist and load into the job's own
 * project services, and the specification taken from it, without the last build, must name a
 * circuit. That specification then goes to a cloud implementer that works through those same
 * services.
 */
#include "jobs/Build.h"

#include <stdexcept>

#include "jobs/CloudDesignImplementer.h"
#include "project/ResourcePath.h"

namespace torvex {

Build::Build(const std::string& projectDir, const std::string& token, const std::string& suffix,
             const std::string& baseUrl, CloudTimeouts timeouts) {
    const FileSystemInterface& fileSystem = services_.fileSystem;
    if (!fileSystem.pathExists(projectDir)) throw std::runtime_error("project not found: " + projectDir);
    if (!services_.projectService.loadProject(projectDir))
        throw std::runtime_error("could not load project: " + projectDir);

    // Named by its whole last component, as the project service stored it.
    ResourcePath project = ResourcePath::forProjectDirectory(fileSystem.getAbsolutePath(projectDir));
    projectName_ = project.getProjectName();
    ProjectSpec spec = services_.projectService.getProjectSpec(project, ProjectService::LastBuild::Skip);
    // Checked before the implementer and its service client exist, so an empty project fails
    // without any connection.
    if (spec.circuits.empty()) throw std::runtime_error("project declares no circuits: " + projectDir);

    // The implementer holds references into services_, which is declared first and so outlives it.
    implementer_ = std::make_unique<CloudDesignImplementer>(std::move(spec), fileSystem, services_.projectService,
                                                            services_.resourceService, services_.circuitItemFactory,
                                                            baseUrl, token, suffix, timeouts);
}

Build::~Build() = default;

}  // namespace torvex
