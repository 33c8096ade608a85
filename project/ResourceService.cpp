/*
 * Moves resources between files and objects. load opens a file through the repository and hands
 * the stream to a parser. save and create serialize and then share write, which logs the bytes and
 * hands them to the repository. Failures become a null result or false, with the reason logged.
 */
#include "project/ResourceService.h"

#include <stdexcept>
#include <string_view>

#include "log/Logger.h"

namespace torvex {

namespace {

void logSaveError(std::string_view reason) {
    log << LogLevel::ERROR << "Error saving resource: " << reason << std::endl;
}

}  // namespace

std::unique_ptr<ResourceDTO> ResourceService::load(ResourceParser& parser, const std::string& url,
                                                  std::string* failure) const {
    try {
        std::unique_ptr<std::ifstream> stream = repository_.load(url);
        // Throwing sends an unopened file down the same catch path: it is logged, reported in
        // failure, and null is returned.
        if (!stream) throw std::runtime_error("Failed to open file: " + url);
        const int64_t size = repository_.getSize(url);
        // getSize gives -1 for a file it cannot open; that reaches the parser as 0.
        std::unique_ptr<Resource> resource = parser.parse(*stream, size < 0 ? 0 : static_cast<uint64_t>(size));
        // A parser that returns nothing still yields a DTO, only with an empty resource.
        if (!resource && failure) *failure = "not valid YAML (the parsing error above says where)";
        return std::make_unique<ResourceDTO>(std::shared_ptr<Resource>(std::move(resource)));
    } catch (const std::exception& e) {
        log << LogLevel::ERROR << "Error loading resource: " << e.what() << std::endl;
        if (failure) *failure = e.what();
        return nullptr;
    }
}

bool ResourceService::save(ResourceSerializer& serializer, const std::string& url, const ResourceDTO& dto) const {
    if (!dto.resource) {
        logSaveError("there is no resource to write to " + url);
        return false;
    }
    try {
        return write(url, serializer.serialize(*dto.resource), "Serialized data:");
    } catch (const std::exception& e) {
        logSaveError(e.what());
        return false;
    }
}

bool ResourceService::create(ResourceSerializer& serializer, const std::string& url) const {
    try {
        return write(url, serializer.serialize(), "Serialized new data:");
    } catch (const std::exception& e) {
        logSaveError(e.what());
        return false;
    }
}

bool ResourceService::write(const std::string& url, const std::vector<char>& bytes, const char* heading) const {
    // The whole file content is streamed only when DEBUG logging is on.
    if (log.enabled(LogLevel::DEBUG)) {
        log << LogLevel::DEBUG << heading << std::endl;
        log << LogLevel::DEBUG << std::string_view(bytes.data(), bytes.size()) << std::endl;
    }
    if (repository_.save(url, bytes)) return true;
    logSaveError("could not write " + url);
    return false;
}

}  // namespace torvex
