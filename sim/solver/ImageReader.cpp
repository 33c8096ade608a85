/*
 * Parses a text circuit image into a CircuitImage. After the magic prefix, each line is one
 * command whose words build solver elements in image_.circuit, register bindings in
 * image_.parameters and probes in image_.probes. Reader keeps a cursor at_ over the current line's
 * words. word() stops at a `reg` word, so an element's arguments end where its register clause
 * begins, and registers() then binds one ADDR KIND pair per parameter. Nodes must be declared by
 * `node` lines (or created by newNode) before use, nets come into being when first named, and
 * element names go into named_ for later `probe` lines.
 */
#include "sim/solver/ImageReader.h"

#include "sim/ImageText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace torvex::sim::solver {

namespace {

// Addresses below this are refused by registerAddress.
constexpr uint32_t kFirstUserAddress = 0x0100;
constexpr int kMaxNodes = 2000;
// A dense solver beyond this is of no use in real time, and its matrices
// would take too much memory.
constexpr size_t kMaxUnknowns = 2000;
// One board tick in seconds; steps and PWM periods are checked against it.
constexpr double kTickSeconds = 1e-8;

// What a probe `i NAME`, `out NAME` or `w NAME` reads of a named element.
struct Named {
    // The probe kind `i` reads; nullopt for elements without a current to probe.
    std::optional<ProbeKind> current;
    int index = 0;
    // 0 means no speed; a motor's speed node is created by newNode, so it is at least 1.
    int speedNode = 0;  // motors
    bool output = false;  // analog outputs
};

// One parameter of a line: where its value goes and the register kinds
// that may carry it.
struct Param {
    Target target;
    // The element's position in its Circuit vector, counted before the element is pushed.
    uint32_t index;
    double value;
    Codec codec;
    // A second register kind the parameter also accepts, such as BoolParameter besides Integer for
    // `din`.
    std::optional<Codec> alternative = std::nullopt;
};

class Reader {
public:
    CircuitImage read(std::string_view text) {
        size_t number = 1;
        while (!text.empty()) {
            ++number;
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            line_ = number;
            words_ = text::splitWords(line);
            // Blank lines and lines starting with '#' are skipped but still counted for error
            // messages.
            if (words_.empty() || words_[0].starts_with('#')) continue;
            at_ = 1;
            readLine(words_[0]);
        }
        Circuit& c = image_.circuit;
        // Body diodes added by `S ... body` count toward this limit along with the named diodes,
        // thyristors and switches.
        if (c.diodes.size() + c.switches.size() > 128)
            throw std::invalid_argument("more than 128 switches, diodes and thyristors");
        // One unknown per node, voltage source, transformer winding, amplifier output and ammeter,
        // plus one more for each ammeter with an output node. A motor, for example, adds four
        // nodes, an ammeter and an amplifier: six unknowns.
        size_t unknowns = static_cast<size_t>(c.nodeCount) + c.voltageSources.size() + c.transformers.size() +
                          c.amplifiers.size() + c.ammeters.size();
        for (const Ammeter& m : c.ammeters) unknowns += m.out > 0;
        if (unknowns > kMaxUnknowns)
            throw std::invalid_argument("more than " + std::to_string(kMaxUnknowns) +
                                        " unknowns (nodes and source, winding, amplifier and ammeter currents)");
        // image_ is moved out, so a Reader serves one read.
        return std::move(image_);
    }

private:
    // Passes the current line number with the message to text::failLine, and never returns.
    [[noreturn]] void fail(const std::string& what) const { text::failLine(line_, what); }

    // A `reg` word ends the argument list, so no argument can be the word `reg` itself.
    bool more() const { return at_ < words_.size() && words_[at_] != "reg"; }
    std::string_view word(const char* what) {
        if (!more()) fail(std::string("missing ") + what);
        return words_[at_++];
    }
    void keyword(std::string_view expected) {
        std::string_view w = word(std::string(expected).c_str());
        if (w != expected) fail("expected '" + std::string(expected) + "', found '" + std::string(w) + "'");
    }
    bool optionalKeyword(std::string_view k) {
        if (more() && words_[at_] == k) {
            ++at_;
            return true;
        }
        return false;
    }

    // The whole word must parse as a number. strtod may accept forms such as "inf" or "nan", but
    // isfinite rejects those.
    double number(const char* what) {
        std::string text(word(what));
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0') fail(std::string(what) + " '" + text + "' is not a number");
        if (!std::isfinite(v)) fail(std::string(what) + " must be finite, not " + text);
        return v;
    }
    double positive(const char* what) {
        const double v = number(what);
        // The negated test rejects zero as well as negative values.
        if (!(v > 0)) fail(std::string(what) + " must be greater than 0");
        return v;
    }
    double nonNegative(const char* what) {
        const double v = number(what);
        if (v < 0) fail(std::string(what) + " must not be negative");
        return v;
    }

    // Node 0 (ground) is always accepted; any other node must have been declared by an earlier
    // `node` line or by newNode.
    int node(const char* what = "node") {
        std::string_view w = word(what);
        int n = -1;
        auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), n);
        if (ec != std::errc() || end != w.data() + w.size() || n < 0)
            fail(std::string(what) + " '" + std::string(w) + "' is not a node number");
        if (n > image_.circuit.nodeCount || (n > 0 && declared_.count(n) == 0))
            fail("node " + std::to_string(n) + " is not declared");
        return n;
    }
    // Takes the number after the highest node so far and leaves its name empty. A later `node`
    // line with that number fails as declared twice.
    int newNode() {
        Circuit& c = image_.circuit;
        ++c.nodeCount;
        declared_[c.nodeCount] = true;
        c.nodeNames.resize(static_cast<size_t>(c.nodeCount) + 1);
        return c.nodeCount;
    }
    // Any word names a net; nets are numbered in the order they are first mentioned.
    int net(const char* what = "net") {
        std::string name(word(what));
        auto [it, added] = nets_.emplace(name, static_cast<int>(image_.circuit.netNames.size()));
        if (added) image_.circuit.netNames.push_back(name);
        return it->second;
    }
    // Only checks for a duplicate; the caller records the name in named_.
    std::string name() {
        std::string n(word("name"));
        if (named_.count(n)) fail("the name " + n + " is used twice");
        return n;
    }
    // Used by lines that take no `reg` clause: any word left over, `reg` included, is an error.
    void finishPlain() {
        if (at_ < words_.size()) fail("unexpected '" + std::string(words_[at_]) + "'");
    }

    // The optional `reg ADDR KIND ...` clause, one pair per parameter.
    void registers(const std::vector<Param>& params) {
        // With no clause, nothing is bound to registers and the parameters keep their values from
        // the text.
        if (at_ == words_.size()) return;
        if (words_[at_] != "reg") fail("unexpected '" + std::string(words_[at_]) + "'");
        ++at_;
        // Exactly one ADDR KIND pair per parameter, in the order the parameters are listed.
        if (words_.size() - at_ != 2 * params.size())
            fail("'reg' needs " + std::to_string(params.size()) + " ADDR KIND pairs");
        for (const Param& p : params) {
            std::string_view address = words_[at_++];
            std::string_view kind = words_[at_++];
            std::optional<Codec> codec = codecNamed(kind);
            if (!codec || (*codec != p.codec && codec != p.alternative))
                fail("register kind '" + std::string(kind) + "' does not fit this parameter");
            // An address of "-" leaves that parameter unbound, but its kind is still checked
            // first.
            if (address == "-") continue;
            const uint16_t base = registerAddress(address);
            // The carrier is the register the board reads: base + 1 for SinePeriod, the base
            // otherwise. For example, a Resistance at 0xFFFF fails because its companion would
            // fall outside 16 bits.
            const uint32_t carrier = base + static_cast<uint32_t>(valueRegisterOffset(*codec));
            const uint32_t last = base + (hasCompanion(*codec) ? 1u : 0u);
            if (last > 0xFFFF) fail("register " + std::string(address) + " has no room for its pair");
            // Records the carrier and base addresses together with the codec, the target, the
            // element index and the value from the text.
            image_.parameters.push_back(
                {static_cast<uint16_t>(carrier), base, *codec, p.target, p.index, p.value});
        }
    }

    uint16_t registerAddress(std::string_view word) const {
        const std::optional<uint16_t> address = text::registerAddress(word);
        if (!address) fail("'" + std::string(word) + "' is not a register address");
        if (*address < kFirstUserAddress) fail("register " + std::string(word) + " lies in the control block");
        return *address;
    }

    // Called before push_back, so it yields the index the next element of that vector will get.
    uint32_t count(size_t size) const { return static_cast<uint32_t>(size); }

    void readLine(std::string_view command) {
        Circuit& c = image_.circuit;
        if (command == "step") {
            // The step must be a multiple of 10 ns within a relative 1e-6. For example, 1e-6 gives
            // 100 ticks, while 15e-9 rounds to 2 ticks, is off by 5 ns and fails.
            const double s = positive("step");
            const double ticks = std::round(s / kTickSeconds);
            if (std::fabs(ticks * kTickSeconds - s) > 1e-6 * s) fail("the step must be a multiple of 10 ns");
            c.stepSeconds = ticks * kTickSeconds;
            finishPlain();
        } else if (command == "node") {
            // Numbers run from 1 to kMaxNodes and need not be contiguous; nodeCount follows the
            // highest one declared.
            std::string_view w = word("node number");
            int n = 0;
            auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), n);
            if (ec != std::errc() || end != w.data() + w.size() || n < 1 || n > kMaxNodes)
                fail("'" + std::string(w) + "' is not a node number (1 to " + std::to_string(kMaxNodes) + ")");
            if (declared_.count(n)) fail("node " + std::to_string(n) + " is declared twice");
            declared_[n] = true;
            c.nodeCount = std::max(c.nodeCount, n);
            c.nodeNames.resize(static_cast<size_t>(c.nodeCount) + 1);
            c.nodeNames[static_cast<size_t>(n)] = std::string(word("node name"));
            at_ = words_.size();  // aliases are for the interface only
        } else if (command == "R") {
            std::string n = name();
            const int a = node(), b = node();
            const double ohms = positive("resistance");
            // The name is recorded and the register index taken before the push, so both refer to
            // the position the element is about to take.
            named_[n] = {ProbeKind::ResistorCurrent, static_cast<int>(c.resistors.size())};
            registers({{Target::ResistorOhms, count(c.resistors.size()), ohms, Codec::Resistance}});
            // The solver stores conductance, so resistance is inverted here; `positive` has ruled
            // out division by zero.
            c.resistors.push_back({a, b, 1 / ohms});
        } else if (command == "L") {
            std::string n = name();
            const int a = node(), b = node();
            const double henry = positive("inductance");
            const double ic = optionalKeyword("ic") ? number("initial current") : 0;
            named_[n] = {ProbeKind::InductorCurrent, static_cast<int>(c.inductors.size())};
            registers({{Target::InductorHenry, count(c.inductors.size()), henry, Codec::Inductance}});
            c.inductors.push_back({a, b, henry, ic});
        } else if (command == "C") {
            std::string n = name();
            const int a = node(), b = node();
            const double farad = positive("capacitance");
            const double ic = optionalKeyword("ic") ? number("initial voltage") : 0;
            named_[n] = {ProbeKind::CapacitorCurrent, static_cast<int>(c.capacitors.size())};
            registers({{Target::CapacitorFarad, count(c.capacitors.size()), farad, Codec::Capacitance}});
            c.capacitors.push_back({a, b, farad, ic});
        } else if (command == "V") {
            readVoltageSource();
        } else if (command == "I") {
            std::string n = name();
            const int p = node(), q = node();
            // The `dc` keyword is optional and ignored.
            optionalKeyword("dc");
            const double amps = number("current");
            named_[n] = {ProbeKind::CurrentSourceCurrent, static_cast<int>(c.currentSources.size())};
            registers({{Target::CurrentAmps, count(c.currentSources.size()), amps, Codec::Current}});
            c.currentSources.push_back({p, q, amps});
        } else if (command == "X") {
            std::string n = name();
            const int p1 = node(), n1 = node(), p2 = node(), n2 = node();
            const double ratio = positive("turns ratio");
            named_[n] = {ProbeKind::TransformerCurrent, static_cast<int>(c.transformers.size())};
            registers({{Target::TransformerRatio, count(c.transformers.size()), ratio, Codec::TurnsRatio}});
            c.transformers.push_back({p1, n1, p2, n2, ratio});
        } else if (command == "D" || command == "T") {
            std::string n = name();
            Diode d{};
            d.a = node("anode");
            d.k = node("cathode");
            // Only a thyristor takes a gate net; a plain diode keeps gateNet -1. Neither takes a
            // `reg` clause.
            if (command == "T") {
                keyword("gate");
                d.gateNet = net("gate net");
            }
            readDiodeValues(d);
            named_[n] = {ProbeKind::DiodeCurrent, static_cast<int>(c.diodes.size())};
            c.diodes.push_back(d);
            finishPlain();
        } else if (command == "S") {
            std::string n = name();
            Switch s{};
            s.a = node();
            s.b = node();
            keyword("gate");
            s.gateNet = net("gate net");
            keyword("ron");
            s.ron = positive("ron");
            keyword("roff");
            s.roff = positive("roff");
            if (optionalKeyword("body")) {
                const double vf = nonNegative("body diode vf");
                const double ron = positive("body diode ron");
                // The body diode runs from b to a, anti-parallel to the switch, and its off
                // resistance is the switch's roff. It has no name of its own, so it cannot be
                // probed.
                c.diodes.push_back({s.b, s.a, vf, ron, s.roff, -1});
            }
            named_[n] = {ProbeKind::SwitchCurrent, static_cast<int>(c.switches.size())};
            c.switches.push_back(s);
            finishPlain();
        } else if (command == "E") {
            std::string n = name();
            Amplifier a{};
            a.op = node();
            a.on = node();
            a.ip = node();
            a.in = node();
            a.gain = number("gain");
            a.offset = number("offset");
            const uint32_t i = count(c.amplifiers.size());
            named_[n] = {ProbeKind::AmplifierCurrent, static_cast<int>(i)};
            registers({{Target::AmplifierGain, i, a.gain, Codec::Gain}, {Target::AmplifierOffset, i, a.offset, Codec::Offset}});
            c.amplifiers.push_back(a);
        } else if (command == "M") {
            std::string n = name();
            const int a = node(), b = node();
            int out = 0;
            // A "-" means no output node, stored as out 0.
            if (more() && words_[at_] == "-")
                ++at_;
            else
                out = node("output node");
            named_[n] = {ProbeKind::AmmeterCurrent, static_cast<int>(c.ammeters.size())};
            c.ammeters.push_back({a, b, out, 1.0});
            finishPlain();
        } else if (command == "ain") {
            std::string n = name();
            const int at = node();
            const double value = number("value"), gain = number("gain"), offset = number("offset");
            const uint32_t i = count(c.voltageSources.size());
            named_[n] = {ProbeKind::SourceCurrent, static_cast<int>(i)};
            registers({{Target::SourceP1, i, value, Codec::Voltage},
                       {Target::SourceP2, i, gain, Codec::Gain},
                       {Target::SourceP3, i, offset, Codec::Offset}});
            // An analog input is a voltage source from the node to ground, with value, gain and
            // offset in p1, p2 and p3.
            c.voltageSources.push_back({at, 0, Waveform::Input, value, gain, offset});
        } else if (command == "aout") {
            std::string n = name();
            const int at = node();
            const double gain = number("gain"), offset = number("offset");
            const uint32_t i = count(c.analogOutputs.size());
            // The only probe of an analog output is `out`.
            named_[n] = {std::nullopt, static_cast<int>(i), 0, true};
            registers({{Target::OutputGain, i, gain, Codec::Gain}, {Target::OutputOffset, i, offset, Codec::Offset}});
            c.analogOutputs.push_back({at, gain, offset});
        } else if (command == "din") {
            std::string n = name();
            const int target = net();
            const double level = number("level");
            const uint32_t i = count(c.digitalInputs.size());
            // An empty entry reserves the name but gives nothing to probe. The level is high for
            // any non-zero number.
            named_[n] = {};
            registers({{Target::DigitalInputLevel, i, level, Codec::Integer, Codec::BoolParameter}});
            c.digitalInputs.push_back({target, level != 0});
        } else if (command == "pwm" || command == "pwmmod") {
            readPwm(command == "pwmmod");
        } else if (command == "and" || command == "or" || command == "xor" || command == "not") {
            std::string n = name();
            Logic l{};
            l.kind = command == "and" ? Gate::And : command == "or" ? Gate::Or : command == "xor" ? Gate::Xor : Gate::Not;
            l.out = net("output net");
            while (more()) l.inputs.push_back(net("input net"));
            if (l.inputs.empty() || (l.kind == Gate::Not && l.inputs.size() != 1))
                fail(command == "not" ? "'not' takes one input" : "a gate needs inputs");
            named_[n] = {};
            c.logic.push_back(std::move(l));
            finishPlain();
        } else if (command == "cmp") {
            std::string n = name();
            // A comparator's output is a net, but its two inputs are nodes whose voltages it
            // compares.
            Logic l{Gate::Comparator, net("output net"), {}};
            l.inputs.push_back(node());
            l.inputs.push_back(node());
            named_[n] = {};
            c.logic.push_back(std::move(l));
            finishPlain();
        } else if (command == "latch") {
            std::string n = name();
            Logic l{Gate::Latch, net("output net"), {}};
            l.inputs.push_back(net("set net"));
            l.inputs.push_back(net("reset net"));
            named_[n] = {};
            c.logic.push_back(std::move(l));
            finishPlain();
        } else if (command == "motor") {
            readMotor();
        } else if (command == "bat") {
            std::string n = name();
            const int p = node(), q = node();
            const double emf = number("emf");
            const double ohms = positive("resistance");
            // The battery is an ideal source from a new inner node to q, then its resistance from
            // the inner node to p. For example, `bat B 1 0 12 0.1` puts 12 V from a new node to
            // ground and 0.1 ohm from that node to node 1.
            const int inner = newNode();
            const uint32_t v = count(c.voltageSources.size());
            named_[n] = {ProbeKind::SourceCurrent, static_cast<int>(v)};
            // Both register indices are taken before the pushes below, matching the positions the
            // source and the resistor take.
            registers({{Target::SourceP1, v, emf, Codec::Voltage},
                       {Target::ResistorOhms, count(c.resistors.size()), ohms, Codec::Resistance}});
            c.voltageSources.push_back({inner, q, Waveform::Dc, emf, 0, 0});
            c.resistors.push_back({inner, p, 1 / ohms});
        } else if (command == "probe") {
            readProbe();
        } else {
            fail("unknown line '" + std::string(command) + "'");
        }
    }

    void readVoltageSource() {
        Circuit& c = image_.circuit;
        std::string n = name();
        const int p = node(), q = node();
        const uint32_t i = count(c.voltageSources.size());
        named_[n] = {ProbeKind::SourceCurrent, static_cast<int>(i)};
        // Waveforms are chosen by keyword; without `sine` or `ramp` the source is DC, with an
        // optional `dc` keyword.
        if (optionalKeyword("sine")) {
            const double amplitude = number("amplitude");
            const double period = positive("period");
            const double phase = number("phase");
            registers({{Target::SourceP1, i, amplitude, Codec::Voltage},
                       {Target::SourceP2, i, period, Codec::SinePeriod},
                       {Target::SourceP3, i, phase, Codec::PhaseShift}});
            c.voltageSources.push_back({p, q, Waveform::Sine, amplitude, period, phase});
        } else if (optionalKeyword("ramp")) {
            const double gain = number("gain"), offset = number("offset");
            registers({{Target::SourceP1, i, gain, Codec::Gain}, {Target::SourceP2, i, offset, Codec::Offset}});
            c.voltageSources.push_back({p, q, Waveform::Ramp, gain, offset, 0});
        } else {
            optionalKeyword("dc");
            const double volts = number("voltage");
            registers({{Target::SourceP1, i, volts, Codec::Voltage}});
            c.voltageSources.push_back({p, q, Waveform::Dc, volts, 0, 0});
        }
    }

    void readDiodeValues(Diode& d) {
        keyword("vf");
        d.vf = nonNegative("vf");
        keyword("ron");
        d.ron = positive("ron");
        keyword("roff");
        d.roff = positive("roff");
    }

    void readPwm(bool modulator) {
        Circuit& c = image_.circuit;
        Pwm p{};
        // Only `pwmmod` reads a name; a plain `pwm` line starts directly with its net.
        if (modulator) named_[name()] = {};
        p.net = net();
        if (modulator) {
            // A modulated generator takes its duty from the node voltage over the reference at
            // each period start; its fixed duty stays 0.
            p.modulatorInput = node("input node");
            keyword("ref");
            p.reference = number("reference");
        } else {
            keyword("duty");
            p.duty = number("duty");
            if (p.duty < 0 || p.duty > 1) fail("the duty cycle must lie in 0..1");
        }
        keyword("period");
        p.period = positive("period");
        // Periods below one tick are refused here; toTicks also rounds every period up to at least
        // one tick.
        if (p.period < kTickSeconds) fail("the period must be at least 10 ns");
        keyword("phase");
        p.phase = number("phase");
        const uint32_t i = count(c.pwms.size());
        // The first register parameter is the reference for `pwmmod` and the duty for `pwm`;
        // period and phase follow in both.
        registers({modulator ? Param{Target::PwmReference, i, p.reference, Codec::Voltage}
                             : Param{Target::PwmDuty, i, p.duty, Codec::DutyCycle},
                   {Target::PwmPeriod, i, p.period, Codec::Time},
                   {Target::PwmPhase, i, p.phase, Codec::Time}});
        c.pwms.push_back(p);
    }

    // Armature R-L through an ammeter and a back-EMF ke*w; the shaft as an
    // electrical analogue: w a node voltage, J a capacitance, b a conductance,
    // kt*i and the load torque currents into it.
    void readMotor() {
        Circuit& c = image_.circuit;
        std::string n = name();
        const int a = node(), b = node();
        keyword("r");
        const double r = positive("resistance");
        keyword("l");
        const double l = positive("inductance");
        keyword("ke");
        const double ke = number("ke");
        keyword("kt");
        const double kt = number("kt");
        keyword("j");
        const double j = positive("inertia");
        keyword("b");
        const double friction = nonNegative("friction");
        keyword("t");
        const double torque = number("torque");
        // Four created nodes: after the ammeter, after R, after L, and the shaft speed node.
        const int afterMeter = newNode(), afterR = newNode(), afterL = newNode(), speed = newNode();
        const uint32_t meter = count(c.ammeters.size());
        named_[n] = {ProbeKind::AmmeterCurrent, static_cast<int>(meter), speed};
        // Every index is taken before the pushes below. The armature resistor takes
        // resistors.size() and the friction conductance the next slot, matching the order of the
        // two resistor push_backs.
        registers({{Target::ResistorOhms, count(c.resistors.size()), r, Codec::Resistance},
                   {Target::InductorHenry, count(c.inductors.size()), l, Codec::Inductance},
                   {Target::AmplifierGain, count(c.amplifiers.size()), ke, Codec::Gain},
                   {Target::ControlledGain, count(c.controlledSources.size()), kt, Codec::Gain},
                   {Target::CapacitorFarad, count(c.capacitors.size()), j, Codec::Inertia},
                   {Target::ResistorSiemens, count(c.resistors.size() + 1), friction, Codec::Friction},
                   {Target::CurrentAmps, count(c.currentSources.size()), torque, Codec::Torque}});
        c.ammeters.push_back({a, afterMeter, 0, 1.0});
        c.resistors.push_back({afterMeter, afterR, 1 / r});
        c.inductors.push_back({afterR, afterL, l, 0});
        // The amplifier drives ke times the speed-node voltage across afterL and b as the
        // back-EMF.
        c.amplifiers.push_back({afterL, b, speed, 0, ke, 0});
        // Injects kt times the armature current, read from this motor's ammeter, into the speed
        // node.
        c.controlledSources.push_back({speed, static_cast<int>(meter), kt});
        c.capacitors.push_back({speed, 0, j, 0});
        // Friction is stored directly as a conductance; 0 leaves the shaft without friction.
        c.resistors.push_back({speed, 0, friction});
        // The load torque is a current source that draws `torque` out of the speed node.
        c.currentSources.push_back({speed, 0, torque});
    }

    void readProbe() {
        // Address and kind are read directly from words_, so both must be present.
        if (at_ + 2 > words_.size()) fail("expected 'probe ADDR KIND WHAT ...'");
        const uint16_t address = registerAddress(words_[at_++]);
        std::string_view kind = words_[at_++];
        std::optional<Codec> codec = codecNamed(kind);
        // Kinds with a companion register cannot be probed.
        if (!codec || hasCompanion(*codec)) fail("'" + std::string(kind) + "' is not a probe kind");
        Probe probe{address, *codec, ProbeKind::Voltage};
        std::string_view what = word("probe quantity");
        if (what == "v") {
            // `v` reads the voltage of the first node against the second.
            probe.a = node();
            probe.b = node();
        } else if (what == "d") {
            probe.kind = ProbeKind::NetLevel;
            probe.a = net();
        } else if (what == "i" || what == "out" || what == "w") {
            std::string element(word("element name"));
            auto found = named_.find(element);
            if (found == named_.end()) fail("no element named " + element);
            const Named& e = found->second;
            probe.a = e.index;
            // The quantity must match the element: `i` needs a current, `out` an analog output,
            // `w` a motor speed node.
            if (what == "i" && e.current) {
                probe.kind = *e.current;
            } else if (what == "out" && e.output) {
                probe.kind = ProbeKind::AnalogOutput;
            } else if (what == "w" && e.speedNode) {
                // `w` stays a Voltage probe, read between the motor's speed node and ground.
                probe.a = e.speedNode;
                probe.b = 0;
            } else {
                fail(element + " has no '" + std::string(what) + "' to probe");
            }
        } else {
            fail("unknown probe quantity '" + std::string(what) + "' (v, i, d, out or w)");
        }
        finishPlain();
        image_.probes.push_back(probe);
    }

    CircuitImage image_;
    size_t line_ = 1;
    std::vector<std::string_view> words_;
    size_t at_ = 0;
    // The node numbers declared so far, by `node` lines or newNode.
    std::map<int, bool> declared_;
    // Maps net names to net numbers, in order of first mention.
    std::map<std::string, int> nets_;
    // Element names to what a probe can read of them; it also catches duplicate names.
    std::map<std::string, Named> named_;
};

}  // namespace

// The magic must open the image; the text after it is read line by line.
CircuitImage readImage(std::span<const uint8_t> image) {
    std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
    if (!text.starts_with(kImageMagic)) throw std::invalid_argument("line 1: not a TVXSIM2 image");
    text.remove_prefix(kImageMagic.size());
    CircuitImage result = Reader().read(text);
    // The resize gives ground an entry even when no node is declared, and ground is named "0".
    result.circuit.nodeNames.resize(static_cast<size_t>(result.circuit.nodeCount) + 1);
    result.circuit.nodeNames[0] = "0";
    return result;
}

}  // namespace torvex::sim::solver
