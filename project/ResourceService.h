#pragma once

#include <memory>
#include <string>

#include "project/ResourceDTO.h"
#include "project/ResourceParser.h"
#include "project/ResourceRepository.h"
#include "project/ResourceSerializer.h"

namespace torvex {

// Turns resource files into resources and back, through the parser or
// serializer of the resource's kind.
class ResourceService {
public:
    explicit ResourceService(const ResourceRepository& repository) : repository_(repository) {}
    virtual ~ResourceService() = default;
    ResourceService(const ResourceService&) = delete;
    ResourceService& operator=(const ResourceService&) = delete;

    // Reads the file at `url` with `parser`. The DTO's resource is empty when
    // the parser could not read the file (the parser logged why). A file that
    // cannot be opened, or a parser that throws, gives an empty pointer and
    // the line "Error loading resource: <reason>" at ERROR. Either way, the
    // reason goes to `failure` when given.
    std::unique_ptr<ResourceDTO> load(ResourceParser& parser, const std::string& url,
                                      std::string* failure = nullptr) const;

    // Writes `dto.resource` to `url`. False when nothing was written; the
    // reason is logged as "Error saving resource: <reason>".
    bool save(ResourceSerializer& serializer, const std::string& url, const ResourceDTO& dto) const;

    // Writes a new, empty resource of the serializer's kind to `url`.
    bool create(ResourceSerializer& serializer, const std::string& url) const;

private:
    bool write(const std::string& url, const std::vector<char>& bytes, const char* heading) const;

    const ResourceRepository& repository_;
};

}  // namespace torvex
