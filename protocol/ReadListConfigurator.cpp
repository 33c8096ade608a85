/*
 * Keeps the board's read-back list and the stream parser in step. setList only stores state.
 * programReadList writes the slot addresses and arms the parser, and the start and stop calls
 * switch streaming through READ_BACK_CFG, so programReadList must come before startReadingList.
 */
#include "protocol/ReadListConfigurator.h"

namespace torvex {

void ReadListConfigurator::setList(std::vector<std::string> names, uint32_t samplingIndex, uint8_t listId) {
    if (names.size() > registers::kReadBackSlots) names.resize(registers::kReadBackSlots);
    names_ = std::move(names);
    samplingIndex_ = samplingIndex;
    listId_ = listId;
}

void ReadListConfigurator::programReadList() {
    // Disarms the parser first, so no frame is decoded while the slot registers are being
    // rewritten.
    parser_.safeConfigureMultiRegisterParser({}, registers::kNoReadList);
    std::vector<uint32_t> addresses;
    addresses.reserve(names_.size());
    for (size_t slot = 0; slot < names_.size(); ++slot) {
        addresses.push_back(registers_.addressOf(names_[slot]));
        registers_.write(registers::readBackAddressName(slot), addresses.back());
    }
    parser_.safeConfigureMultiRegisterParser(addresses, listId_);
}

void ReadListConfigurator::startReadingList() {
    registers_.write(registers::kReadBackConfig,
                     registers::readBackStartValue(samplingIndex_, listId_, names_.size()));
}

void ReadListConfigurator::stopReadingList() {
    registers_.write(registers::kReadBackConfig, registers::readBackStopValue(names_.size()));
    parser_.safeConfigureMultiRegisterParser({}, registers::kNoReadList);
}

}  // namespace torvex
