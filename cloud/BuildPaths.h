#pragma once

#include <filesystem>

#include "cloud/RandomNames.h"

namespace torvex {

// The working paths of a project's builds, below its directory D.
struct BuildPaths {
    std::filesystem::path project;

    // D/tmp: scratch space of a build, deleted when a build starts.
    std::filesystem::path scratch() const { return project / "tmp"; }
    // D/tmp/netlist: the directory that is packed and uploaded.
    std::filesystem::path netlistDirectory() const { return scratch() / "netlist"; }
    // D/tmp/<32 hex digits>.zip: a fresh name for every request archive.
    std::filesystem::path newRequestArchive() const { return scratch() / (generateArchiveName() + ".zip"); }
    // D/tmp/build.zip: the result archive as received.
    std::filesystem::path resultArchive() const { return scratch() / "build.zip"; }
    // D/build: the design image and its interface file.
    std::filesystem::path buildDirectory() const { return project / "build"; }
};

}  // namespace torvex
