/*
 * Builds and queries the name, address and parameter tables of a loaded design. add fills all four
 * maps for one signal, and each lookup returns 0 or null for an unknown key without inserting
 * anything.
 */
#include "controller/Translator.h"

#include "params/AddressedParameterFactory.h"

namespace torvex {

Translator Translator::fromSignals(const std::map<std::string, ProjectSignal>& signals) {
    Translator translator;
    // std::map visits the signals in name order, which decides which name wins a shared address.
    for (const auto& [name, signal] : signals) translator.add(name, signal.type, signal.address);
    return translator;
}

void Translator::add(const std::string& name, const std::string& type, int32_t address) {
    const AddressedParameterFactory factory;
    // The signed address becomes the unsigned key, so a negative address maps to a large key. The
    // factory still receives the signed value.
    const uint32_t key = static_cast<uint32_t>(address);
    parameters[name] = factory.createAddressedParameter(type, address);
    // A second factory call gives the decoder its own object, separate from the one stored in
    // parameters.
    translationItems[key] = RegisterTranslationItem{name, factory.createAddressedParameter(type, address)};
    nameToAddress[name] = key;
    addressToName[key] = name;
}

uint32_t Translator::addressOf(const std::string& name) const {
    auto it = nameToAddress.find(name);
    // An unknown name gives 0, the same as a signal at address 0.
    return it == nameToAddress.end() ? 0 : it->second;
}

ConfigParameter* Translator::parameter(const std::string& name) const {
    auto it = parameters.find(name);
    return it == parameters.end() ? nullptr : it->second.get();
}

const Translator::RegisterTranslationItem* Translator::translationItem(uint32_t address) const {
    auto it = translationItems.find(address);
    return it == translationItems.end() ? nullptr : &it->second;
}

}  // namespace torvex
