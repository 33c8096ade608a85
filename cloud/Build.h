#pragma once

namespace torvex {

// One build job behind a build handle.
class Build {
public:
    Build() = default;
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;
};

}  // namespace torvex
