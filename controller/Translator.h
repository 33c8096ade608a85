#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "project/ProjectInterface.h"
#include "params/ConfigParameter.h"
#include "protocol/RegisterAccess.h"

namespace torvex {

// The loaded design's tables between signal names, register addresses and
// the parameter objects that convert register words to physical values.
// Every signal has two parameter objects of the same kind and address: one
// for writing (parameters), one for decoding read-backs (translationItems),
// so decoding never disturbs the value held for writing.
class Translator : public RegisterAddressMap {
public:
    struct RegisterTranslationItem {
        std::string name;
        std::unique_ptr<ConfigParameter> parameter;
    };

    std::unordered_map<std::string, std::unique_ptr<ConfigParameter>> parameters;
    std::unordered_map<uint32_t, RegisterTranslationItem> translationItems;
    std::unordered_map<std::string, uint32_t> nameToAddress;
    std::unordered_map<uint32_t, std::string> addressToName;

    // One entry per signal, in the table's order; of two signals at one
    // address, the later one decodes that address.
    static Translator fromSignals(const std::map<std::string, ProjectSignal>& signals);

    // Adds a signal, replacing what its name or address held before.
    void add(const std::string& name, const std::string& type, int32_t address);

    uint32_t addressOf(const std::string& name) const override;
    // The parameter for writing the signal; null when unknown.
    ConfigParameter* parameter(const std::string& name) const;
    // The decoding entry of an address; null when unknown.
    const RegisterTranslationItem* translationItem(uint32_t address) const;
};

}  // namespace torvex
