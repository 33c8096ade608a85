#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/RegisterAccess.h"
#include "protocol/RegisterMap.h"
#include "protocol/StreamParser.h"

namespace torvex {

// Programs and switches the board's continuous read-back of a list of
// registers (at most 15), tagged with a read-list id that the board repeats in
// every frame and the stream parser checks. Used on one thread (the
// controller's write thread); its parser calls take the parser's notification
// lock, so a new configuration takes effect between two frames.
class ReadListConfigurator {
public:
    ReadListConfigurator(RegisterAccess& registers, StreamParser& parser) : registers_(registers), parser_(parser) {}

    // Replaces the list (names beyond kReadBackSlots are dropped); sends nothing.
    void setList(std::vector<std::string> names, uint32_t samplingIndex, uint8_t listId);
    void setListId(uint8_t listId) { listId_ = listId; }

    // Points READ_BACK_ADDRESS_0 ... at the current addresses of the names and
    // arms the parser for the list's id and addresses, so that only frames
    // tagged with this id are decoded with these addresses.
    void programReadList();
    // READ_BACK_CFG: stream the list.
    void startReadingList();
    // READ_BACK_CFG: stop streaming; the parser accepts no list frame until
    // the next programReadList().
    void stopReadingList();

    const std::vector<std::string>& names() const { return names_; }
    uint32_t samplingIndex() const { return samplingIndex_; }
    uint8_t listId() const { return listId_; }

private:
    RegisterAccess& registers_;
    StreamParser& parser_;
    std::vector<std::string> names_;
    uint32_t samplingIndex_ = 0;
    uint8_t listId_ = 0;
};

}  // namespace torvex
