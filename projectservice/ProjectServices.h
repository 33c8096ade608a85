#pragma once

#include "catalog/CircuitItemFactory.h"
#include "catalog/CircuitItemsSpec.h"
#include "catalog/MonitorItemFactory.h"
#include "catalog/MonitorItemsSpec.h"
#include "project/BlockSourceReader.h"
#include "filesystem/FileSystemInterface.h"
#include "projectservice/ProjectService.h"
#include "project/ResourceRepository.h"
#include "project/ResourceService.h"
#include "project/Workspace.h"

namespace torvex {

// The services a build works with, wired together and owned in one place:
// a file system, a workspace, the resource services, both catalogs and item
// factories, and the project service. Block sources are read through the
// file system, relative names from the directory of their project.
//
//   ProjectServices services;
//   if (!services.projectService.loadProject(directory)) ...;
//   ProjectSpec spec = services.projectService.getProjectSpec(
//       ResourcePath::forProjectDirectory(services.fileSystem.getAbsolutePath(directory)));
struct ProjectServices {
    ProjectServices() = default;
    ProjectServices(const ProjectServices&) = delete;
    ProjectServices& operator=(const ProjectServices&) = delete;

    FileSystemInterface fileSystem;
    Workspace workspace;
    ResourceRepository repository{fileSystem};
    ResourceService resourceService{repository};
    CircuitItemsSpec circuitCatalog;
    BlockSourceReader blockSources{fileSystem};
    CircuitItemFactory circuitItemFactory{circuitCatalog, blockSources.asSourceReader()};
    MonitorItemsSpec monitorCatalog;
    MonitorItemFactory monitorItemFactory{monitorCatalog};
    ProjectService projectService{fileSystem, workspace, resourceService, circuitItemFactory, monitorItemFactory,
                                  &blockSources};
};

}  // namespace torvex
