/*
 * Loads project directories into the workspace and assembles project specifications from them.
 * loadProject builds a project path, fills one resource table per format kind with a parser and
 * serializer for each file, clears that project's cached specifications and stores the project.
 * loadResource parses one listed resource. _getProjectSpec loads every circuit through it, reads
 * the last build's interface and passes both to the specification factory, and getProjectSpec puts
 * the cache in front.
 */
#include "projectservice/ProjectService.h"

#include "formats/ProjectInterfaceParser.h"
#include "formats/ResourceFormats.h"
#include "log/Error.h"
#include "log/Logger.h"
#include "project/Circuit.h"
#include "project/ResourceKinds.h"

namespace torvex {

namespace {

constexpr const char* kProjects = "projects";
constexpr const char* kCircuitKind = "circuit";

}  // namespace

ProjectService::ProjectService(const FileSystemInterface& fileSystem, Workspace& workspace,
                               ResourceService& resourceService, const CircuitItemFactory& circuitItemFactory,
                               const MonitorItemFactory& monitorItemFactory, BlockSourceReader* blockSources)
    : fileSystem_(fileSystem),
      workspace_(workspace),
      resourceService_(resourceService),
      circuitItemFactory_(circuitItemFactory),
      monitorItemFactory_(monitorItemFactory),
      blockSources_(blockSources) {}

bool ProjectService::loadProject(const std::string& directory) {
    const std::string absolute = fileSystem_.getAbsolutePath(directory);
    // An unresolvable path or a non-directory returns before anything in the workspace or cache
    // changes.
    if (absolute.empty() || !fileSystem_.isDirectory(absolute)) return false;

    auto project = std::make_unique<Project>(ResourcePath::forProjectDirectory(absolute));
    // Every kind with a registered format gets a table, even when its directory yields no files.
    for (const ResourceFormat& format : kResourceFormats) loadResourcesByKind(*project, std::string(format.kind));
    // A specification assembled for a project of this name before (perhaps
    // from another directory) no longer describes what is loaded.
    specCache_.eraseUnder(specCache_.pathToHash(project->path.segments));
    // The path is read for the cache key before this move empties the pointer. Because keys end in
    // "/", clearing "/projects/demo/" leaves "/projects/demo2/" cached.
    workspace_.store(std::move(project));
    return true;
}

void ProjectService::loadResourcesByKind(Project& project, const std::string& kind) {
    const std::string directory = fileSystem_.joinPaths({project.path.getUrl(), kind});
    // Only files with the kind's extension are listed: tslog for log, yml for every other kind.
    const std::vector<std::string> names = fileSystem_.listFiles(directory, extensionOfKind(kind));
    const ResourceFormat* format = findResourceFormat(kind);

    Project::KindTable& table = project.resources[kind];
    // Cleared so that reloading a kind drops entries whose files have gone.
    table.clear();
    for (const std::string& name : names) {
        log << LogLevel::DEBUG << "Found resource: " << name << std::endl;
        auto entry = std::make_unique<ProjectResource>();
        entry->path = ResourcePath::forResource(project.path, kind, name);
        log << LogLevel::DEBUG << "Resolved URL: " << entry->path.getUrl() << std::endl;
        // A kind without a format keeps entries with no parser, which loadResource then refuses.
        if (format) {
            entry->parser = format->makeParser({circuitItemFactory_, monitorItemFactory_, name});
            if (format->makeSerializer) entry->serializer = format->makeSerializer();
        }
        // Keyed by the resource name; a repeated name replaces the earlier entry.
        table[entry->path.getName()] = std::move(entry);
    }
}

std::unique_ptr<ResourceDTO> ProjectService::loadResource(const std::vector<std::string>& segments,
                                                         std::string* failure) {
    if (segments.size() != 4 || segments[0] != kProjects) return nullptr;
    const Project* project = workspace_.find(segments[1]);
    const ProjectResource* entry = project ? project->findResource(segments[2], segments[3]) : nullptr;
    if (!entry || !entry->parser) return nullptr;

    // Set before parsing so that block sources of this project's circuits resolve against its
    // directory; the setting stays after the call.
    if (blockSources_) blockSources_->setProjectDirectory(project->path.getUrl());
    std::unique_ptr<ResourceDTO> dto = resourceService_.load(*entry->parser, entry->path.getUrl(), failure);
    // For ("projects", "demo", "circuit", "main") with root "/work", the resource's getUrl() is
    // "/work/demo/circuit/main.yml".
    if (dto && dto->resource) dto->resource->path = ResourcePath(segments, project->path.root, extensionOfKind(segments[2]));
    return dto;
}

ProjectSpec ProjectService::getProjectSpec(const std::vector<std::string>& segments, LastBuild lastBuild) {
    const std::string key = specCache_.pathToHash(segments);
    // A cached specification is returned whatever lastBuild asks for, so a Skip call may get one
    // that carries the interface.
    if (std::shared_ptr<const ProjectSpec> cached = specCache_.find(key)) return *cached;
    ProjectSpec spec = _getProjectSpec(segments, lastBuild);
    // Only Read results are cached, so each cached entry holds the interface as it was read then.
    // It stays until eraseUnder drops it.
    if (lastBuild == LastBuild::Read) specCache_.store(key, spec);
    return spec;
}

ProjectSpec ProjectService::_getProjectSpec(const std::vector<std::string>& segments, LastBuild lastBuild) {
    // The empty root is unused; this only extracts the name, which is empty for a path that is not
    // a project path.
    const std::string name = ResourcePath(segments, "", "").getProjectName();
    log << LogLevel::INFO << "Getting project spec for project: " << name << std::endl;
    const Project* project = workspace_.find(name);
    if (!project) throw Error(Status::NotFound, "No project named \"" + name + "\" is loaded");

    std::map<std::string, Circuit> circuits;
    std::vector<std::string> unreadable;
    auto table = project->resources.find(kCircuitKind);
    if (table != project->resources.end()) {
        for (const auto& [circuitName, entry] : table->second) {
            // Kept when loadResource returns null without a reason, such as for a missing parser,
            // or when the resource is not a Circuit.
            std::string failure = "it could not be read";
            std::unique_ptr<ResourceDTO> dto = loadResource({kProjects, name, kCircuitKind, circuitName}, &failure);
            auto* circuit = dto ? dynamic_cast<Circuit*>(dto->resource.get()) : nullptr;
            if (!circuit) {
                // The reason is already in the log, from the parser or the resource service.
                log << LogLevel::ERROR << "Circuit " << circuitName << " could not be loaded and is left out: "
                    << entry->path.getUrl() << std::endl;
                // Each entry reads "<url>: <reason>", such as "/work/demo/circuit/bad.yml: not
                // valid YAML (...)".
                unreadable.push_back(entry->path.getUrl() + ": " + failure);
                continue;
            }
            // Freshly parsed and held by nobody else: taken, not copied.
            circuits.emplace(circuitName, std::move(*circuit));
        }
    }
    // Skip passes an empty interface instead of reading build/interface.yml.
    ProjectSpec spec = specFactory_.assemble(project->path.getName(), project->path.getUrl(), std::move(circuits),
                                             lastBuild == LastBuild::Read ? readBuildInterface(*project)
                                                                          : ProjectInterface{});
    spec.unreadableCircuits = std::move(unreadable);
    return spec;
}

ProjectInterface ProjectService::readBuildInterface(const Project& project) const {
    ProjectInterface interface;
    const std::string url = project.path.getUrl() + "/build/interface.yml";
    // A missing file is not an error: the empty interface is returned without logging.
    if (!fileSystem_.pathExists(url)) return interface;

    std::string failure;
    try {
        std::unique_ptr<std::ifstream> stream = fileSystem_.getFileStream(url, FileSystemInterface::kMaxTextFileBytes);
        if (!stream) throw std::runtime_error("Failed to open file: " + url);
        std::unique_ptr<ProjectInterface> parsed = ProjectInterfaceParser().parseStream(*stream);
        if (parsed) return std::move(*parsed);
        failure = "it is not YAML";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The build does not need the interface: go on without it.
    log << LogLevel::ERROR << "Cannot read the interface of the last build " << url << ": " << failure << std::endl;
    // Reached only after a failed open, a null parse or an exception.
    return interface;
}

}  // namespace torvex
