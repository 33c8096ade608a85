// The board's read-back stream: any bytes, cut into any reads.
//
// Input: 8 bytes of choices, then the stream.
//   [0]    read list: count in the low nibble, list id in the high nibble
//   [1]    bit 0: a read list is configured; bit 1: it is configured anew
//          between reads; bit 2: blocks pile up in the FIFO (wrapping
//          around its end) until the next would not fit, else each block is
//          parsed as it arrives; bits 3..5: FIFO capacity, 64 << k bytes
//   [2..7] block lengths (value + 1), used in turn
//
// Besides surviving, the parser must deliver exactly what it delivers when
// the whole stream arrives in one read: a frame cut by a read boundary is
// neither lost nor taken apart differently.

#include <chrono>
#include <vector>

#include "FuzzTarget.h"
#include "device/StreamFifo.h"
#include "protocol/StreamParser.h"

using namespace torvex;

namespace {

constexpr size_t kChoiceBytes = 8;

struct Delivery {
    bool multi = false;
    std::vector<Register> registers;

    bool operator==(const Delivery&) const = default;
};

class Recorder : public SingleRegisterReadListener, public MultiRegisterReadListener {
public:
    void registerRead(Register reg) override { deliveries.push_back({false, {reg}}); }
    void registersRead(const std::vector<Register>& regs) override { deliveries.push_back({true, regs}); }

    std::vector<Delivery> deliveries;
};

struct ReadList {
    bool configured = false;
    std::vector<uint32_t> addresses;
    uint8_t id = 0;
};

// The parser as the parse thread runs it, with a clock that never makes a
// statistics report due (logging is not what is examined here).
class Feed {
public:
    explicit Feed(size_t fifoCapacity) : fifo_(fifoCapacity), parser_([] { return std::chrono::steady_clock::time_point{}; }) {
        parser_.addSingleRegisterReadListener(&recorder_);
        parser_.addMultiRegisterReadListener(&recorder_);
    }

    void configure(const ReadList& list) {
        if (list.configured) parser_.safeConfigureMultiRegisterParser(list.addresses, list.id);
    }

    // Queues a block as the USB read thread does. With `pileUp` the parser
    // takes the FIFO's bytes only once the block would not fit (so nothing is
    // overwritten), otherwise at once.
    void arrive(std::string_view bytes, bool pileUp) {
        if (fifo_.count() + bytes.size() > fifo_.capacity()) drain();
        fifo_.push(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (!pileUp) drain();
    }

    void drain() {
        while (parser_.readFifo(fifo_) > 0) {
            parser_.parse();
            fuzz::check(parser_.bufferedBytes() < limitAfterParse(), "parse left a complete frame's worth of bytes");
        }
    }

    const std::vector<Delivery>& deliveries() const { return recorder_.deliveries; }

private:
    // At most an incomplete frame stays behind: fewer than 8 bytes, or the
    // start of a multi-register frame waiting for its rest.
    size_t limitAfterParse() const {
        return std::max<size_t>(8, 4 * StreamParser::kMaxReadList + 12);
    }

    StreamFifo fifo_;
    StreamParser parser_;
    Recorder recorder_;
};

ReadList readListFrom(uint8_t choice, bool configured) {
    ReadList list;
    list.configured = configured;
    list.id = static_cast<uint8_t>(choice >> 4);
    for (uint32_t i = 0; i < (choice & 0x0F); ++i) list.addresses.push_back(0x100 + i);
    return list;
}

void checkDeliveries(const std::vector<Delivery>& deliveries, const ReadList& list) {
    for (const Delivery& d : deliveries) {
        if (!d.multi) {
            fuzz::check(d.registers.size() == 1 && d.registers[0].address <= 0xFFFF, "a single read-back is one 16-bit address");
            continue;
        }
        fuzz::check(list.configured, "a multi-register frame matched before any read list was configured");
        fuzz::check(d.registers.size() == list.addresses.size(), "a multi-register frame of the wrong length");
        for (size_t i = 0; i < d.registers.size(); ++i) {
            fuzz::check(d.registers[i].address == list.addresses[i], "a value delivered under the wrong address");
            fuzz::check((d.registers[i].value & 1) == 0, "a value word with bit 0 set was delivered");
        }
    }
}

}  // namespace

TORVEX_FUZZ_TARGET(stream_parser) {
    fuzz::InputReader input(data, size);
    const uint8_t listChoice = input.byte();
    const uint8_t mode = input.byte();
    std::string_view readLengths = input.bytes(kChoiceBytes - 2);
    std::string_view stream = input.rest();

    const ReadList list = readListFrom(listChoice, (mode & 1) != 0);
    const bool reconfigureBetweenReads = (mode & 2) != 0;
    const bool pileUp = (mode & 4) != 0;
    const size_t fifoCapacity = size_t{64} << ((mode >> 3) & 7);

    Feed chunked(fifoCapacity);
    chunked.configure(list);
    size_t pos = 0;
    for (size_t turn = 0; pos < stream.size(); ++turn) {
        size_t length = readLengths.empty() ? stream.size()
                                            : static_cast<uint8_t>(readLengths[turn % readLengths.size()]) + size_t{1};
        length = std::min({length, stream.size() - pos, fifoCapacity});
        chunked.arrive(stream.substr(pos, length), pileUp);
        pos += length;
        if (reconfigureBetweenReads) {
            chunked.drain();
            chunked.configure(readListFrom(static_cast<uint8_t>(listChoice + turn), true));
        }
    }
    chunked.drain();

    if (reconfigureBetweenReads) return 0;  // which list a frame meets depends on the cuts
    checkDeliveries(chunked.deliveries(), list);

    Feed whole(stream.size() + 1);
    whole.configure(list);
    whole.arrive(stream, false);
    whole.drain();
    fuzz::check(chunked.deliveries() == whole.deliveries(),
                "cutting the stream into reads changed what was delivered (" +
                    std::to_string(chunked.deliveries().size()) + " deliveries instead of " +
                    std::to_string(whole.deliveries().size()) + ")");
    return 0;
}
