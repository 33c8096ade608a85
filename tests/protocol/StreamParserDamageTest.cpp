#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "BoardFrames.h"
#include "ParserHarness.h"

// Damaged, foreign and truncated bytes in the read-back stream: the parser
// must find its way back to the frame grid and deliver every intact frame
// that follows.
namespace torvex {
namespace {

using test::append;
using test::Bytes;

constexpr uint8_t kListId = 6;
const std::vector<uint32_t> kAddresses = {0x300, 0x304, 0x308, 0x30C, 0x310};

enum class Damage { None, FlipBit, DropBytes, Truncate, GarbageBefore };

struct Stream {
    Bytes bytes;
    std::vector<Register> singles;              // intact single frames, in order
    std::vector<std::vector<Register>> multis;  // intact multi-register frames, in order
    int damaged = 0;
};

// Whether the bytes at `at` pass as a frame (the frame definitions, written
// out independently of the parser).
bool passesAsFrame(const Bytes& s, size_t at) {
    const size_t held = s.size() - at;
    if (s[at] == 0x01) {
        if (held < 8 || (s[at + 4] & 1) != 0) return false;
        uint8_t x = 0;
        for (size_t i = 0; i < 8; ++i) x ^= s[at + i];
        return (x >> 4) == (x & 0x0F);
    }
    const size_t size = 4 * kAddresses.size() + 12;
    if (s[at] != 0x05 || held < size || s[at + 1] != ((kListId << 4) | kAddresses.size()) || s[at + 2] != 0xAA ||
        s[at + 3] != 0x7E) {
        return false;
    }
    uint8_t x = 0;
    for (size_t i = 0; i < size; ++i) x ^= s[at + i];
    for (size_t k = 0; k < kAddresses.size(); ++k) {
        if (s[at + 4 + 4 * k] & 1) return false;
    }
    return x == 0;
}

class StreamBuilder {
public:
    // foreignLooksLikeFrames = false keeps every byte that is not a frame
    // start away from 0x01 and 0x05, and re-rolls any damage that leaves a
    // frame that still passes its check, so the outcome is exact; true is the
    // unrestricted case.
    StreamBuilder(uint32_t seed, bool foreignLooksLikeFrames)
        : random_(seed), unrestricted_(foreignLooksLikeFrames) {}

    Stream build(int frames, const std::vector<Damage>& damages) {
        std::uniform_int_distribution<size_t> pick(0, damages.size() - 1);
        std::vector<Segment> segments;
        for (int i = 0; i < frames; ++i) {
            Segment seg;
            if (random_() % 4 != 0) {
                std::vector<uint32_t> values;
                for (size_t k = 0; k < kAddresses.size(); ++k) {
                    values.push_back(word(true));
                    seg.multi.push_back({kAddresses[k], values.back()});
                }
                seg.frame = multiFrameWithSafeTrailer(values);
            } else {
                seg.single = Register{word(false) & 0xFFFF, word(false)};
                seg.frame = test::singleFrame(seg.single.address, seg.single.value);
            }
            seg.damage = damages[pick(random_)];
            damage(seg);
            segments.push_back(std::move(seg));
        }
        Stream s = assemble(segments);
        if (!unrestricted_) {
            while (rerollFakes(segments, s)) s = assemble(segments);
        }
        return s;
    }

private:
    struct Segment {
        Bytes frame;
        Damage damage = Damage::None;
        Bytes garbage;  // before the frame
        Bytes sent;     // the frame as it goes out, damaged or not
        size_t startAt = 0;
        Register single;
        std::vector<Register> multi;
        bool intact() const { return damage == Damage::None || damage == Damage::GarbageBefore; }
    };

    void damage(Segment& seg) {
        seg.sent = seg.frame;
        seg.garbage.clear();
        switch (seg.damage) {
            case Damage::None:
                break;
            case Damage::GarbageBefore:
                seg.garbage = garbage(1 + random_() % 23);
                break;
            case Damage::FlipBit:
                flipBit(seg.sent);
                break;
            case Damage::DropBytes: {
                const size_t count = 1 + random_() % 5;
                const size_t at = random_() % (seg.sent.size() - count + 1);
                seg.sent.erase(seg.sent.begin() + static_cast<std::ptrdiff_t>(at),
                               seg.sent.begin() + static_cast<std::ptrdiff_t>(at + count));
                break;
            }
            case Damage::Truncate:
                seg.sent.resize(1 + random_() % (seg.sent.size() - 1));
                break;
        }
    }

    static Stream assemble(std::vector<Segment>& segments) {
        Stream s;
        for (Segment& seg : segments) {
            append(s.bytes, seg.garbage);
            seg.startAt = s.bytes.size();
            append(s.bytes, seg.sent);
            if (!seg.intact()) {
                ++s.damaged;
            } else if (seg.multi.empty()) {
                s.singles.push_back(seg.single);
            } else {
                s.multis.push_back(seg.multi);
            }
        }
        return s;
    }

    // A damaged frame that still passes its check (with the bytes that
    // follow it) is not damage the parser can see: damage it again.
    bool rerollFakes(std::vector<Segment>& segments, const Stream& s) {
        bool any = false;
        for (Segment& seg : segments) {
            if (!seg.intact() && !seg.sent.empty() && passesAsFrame(s.bytes, seg.startAt)) {
                damage(seg);
                any = true;
            }
        }
        return any;
    }

    bool allowed(uint8_t b) const { return unrestricted_ || (b != 0x01 && b != 0x05); }

    uint8_t byte() {
        for (;;) {
            auto b = static_cast<uint8_t>(random_());
            if (allowed(b)) return b;
        }
    }

    // A value word; in a multi-register frame its first byte is even.
    uint32_t word(bool evenFirstByte) {
        uint32_t w = 0;
        for (int shift = 0; shift < 32; shift += 8) w |= uint32_t{byte()} << shift;
        return evenFirstByte ? w & ~1u : w;
    }

    Bytes garbage(size_t n) {
        Bytes g(n);
        for (auto& b : g) b = byte();
        return g;
    }

    Bytes multiFrameWithSafeTrailer(const std::vector<uint32_t>& values) {
        for (;;) {
            Bytes f = test::multiFrame(kListId, values, word(false));
            if (allowed(f.back())) return f;
        }
    }

    void flipBit(Bytes& frame) {
        for (;;) {
            const size_t at = random_() % frame.size();
            const auto flipped = static_cast<uint8_t>(frame[at] ^ (1u << (random_() % 8)));
            if (at == 0 || allowed(flipped)) {
                frame[at] = flipped;
                return;
            }
        }
    }

    std::mt19937 random_;
    bool unrestricted_;
};

// Feeds the stream in chunks of random size, so frames and damage straddle
// every kind of read boundary.
void feedInChunks(test::ParserHarness& h, const Bytes& bytes, uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t offset = 0; offset < bytes.size();) {
        const size_t n = std::min<size_t>(1 + random() % 3000, bytes.size() - offset);
        h.fifo.push(bytes.data() + offset, n);
        h.parser.readFifo(h.fifo);
        h.parser.parse();
        offset += n;
    }
}

TEST(StreamParserDamageTest, EveryIntactFrameAfterDamageArrives) {
    struct Case {
        const char* name;
        std::vector<Damage> damages;
    };
    const Case cases[] = {
        {"garbage between frames", {Damage::None, Damage::GarbageBefore}},
        {"flipped bits", {Damage::None, Damage::None, Damage::FlipBit}},
        {"dropped bytes", {Damage::None, Damage::None, Damage::DropBytes}},
        {"truncated frames", {Damage::None, Damage::None, Damage::Truncate}},
        {"all at once",
         {Damage::None, Damage::GarbageBefore, Damage::FlipBit, Damage::DropBytes, Damage::Truncate}},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stream stream = StreamBuilder(++seed, false).build(3000, c.damages);
        test::ParserHarness h(stream.bytes.size());
        h.parser.safeConfigureMultiRegisterParser(kAddresses, kListId);
        feedInChunks(h, stream.bytes, seed);

        EXPECT_EQ(h.multis.received.size(), stream.multis.size());
        EXPECT_EQ(h.singles.received.size(), stream.singles.size());
        EXPECT_TRUE(h.multis.received == stream.multis);
        EXPECT_TRUE(h.singles.received == stream.singles);
    }
}

std::vector<uint64_t> frameKey(const Register& reg) { return {uint64_t{reg.address} << 32 | reg.value}; }

std::vector<uint64_t> frameKey(const std::vector<Register>& regs) {
    std::vector<uint64_t> key;
    for (const Register& reg : regs) key.push_back(frameKey(reg).front());
    return key;
}

// Unrestricted random damage can fake a frame now and then (a single
// read-back has a 4-bit check), and a fake frame can swallow the start of the
// next one. Such losses must stay the rare exception.
TEST(StreamParserDamageTest, RandomDamageCostsAlmostNoIntactFrame) {
    const Stream stream = StreamBuilder(99, true).build(
        20000, {Damage::None, Damage::None, Damage::GarbageBefore, Damage::FlipBit, Damage::DropBytes,
                Damage::Truncate});
    test::ParserHarness h(stream.bytes.size());
    h.parser.safeConfigureMultiRegisterParser(kAddresses, kListId);
    feedInChunks(h, stream.bytes, 5);

    // Match deliveries to intact frames in order; anything else is fake.
    auto matchInOrder = [](const auto& expected, const auto& received) {
        std::map<std::vector<uint64_t>, size_t> index;
        for (size_t i = 0; i < expected.size(); ++i) index.emplace(frameKey(expected[i]), i);
        size_t matched = 0;
        long long last = -1;
        for (const auto& frame : received) {
            auto it = index.find(frameKey(frame));
            if (it != index.end() && static_cast<long long>(it->second) > last) {
                last = static_cast<long long>(it->second);
                ++matched;
            }
        }
        return matched;
    };
    const size_t intact = stream.singles.size() + stream.multis.size();
    const size_t delivered = matchInOrder(stream.singles, h.singles.received) + matchInOrder(stream.multis, h.multis.received);
    const size_t fake = h.singles.received.size() + h.multis.received.size() - delivered;
    std::cout << "intact " << intact << ", delivered " << delivered << ", damaged " << stream.damaged << ", fake "
              << fake << "\n";
    EXPECT_GE(delivered, intact - stream.damaged / 50);
    EXPECT_LE(fake, static_cast<size_t>(stream.damaged / 20));
}

}  // namespace
}  // namespace torvex
