#pragma once

#include "project/ProjectInterface.h"
#include "project/ResourceParser.h"

namespace torvex {

// Reads a design's interface file:
//
//   translators:
//     - name: vout
//       type: Voltage
//       address: 0x20
//       default_value: 0
//       w: false
//       public: true
//
// Text that is not YAML gives an empty result (logged). A document without
// "translators" (or with a null or scalar value there) gives an interface
// without signals. An entry that lacks one of the six keys or holds a value
// that does not convert throws YAML::RepresentationException naming the entry
// and the key, and so does an alias. Of two entries with one name the first
// is kept.
class ProjectInterfaceParser : public ResourceParser {
public:
    std::unique_ptr<Resource> parse(std::ifstream& stream, uint64_t size) override;

    // The same, for any input stream.
    std::unique_ptr<ProjectInterface> parseStream(std::istream& stream);
};

}  // namespace torvex
