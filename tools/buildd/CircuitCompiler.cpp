/*
 * Turns a netlist into the text image of the virtual board's circuit solver, registering probe and
 * input signals in the SignalTable along the way. run() works in passes. It first gives each
 * part's pins a role from kindOf or the block ports. Next it claims every net for one role and
 * probes named nets. Then each part's compile method appends element lines, numbering nodes and
 * logic nets on first use. Finally it checks current sources and solver size. All the maps, the
 * two DisjointSets and the counters live in one Compiler per circuit. The result is a header, then
 * node lines, element lines and probe lines, in that order.
 */
#include "CircuitCompiler.h"

#include <map>
#include <numeric>
#include <set>
#include <utility>

#include "BlockPorts.h"
#include "DesignError.h"

namespace torvex::buildd {

namespace {

// Maps to node 0 in nodeOfNet. It never gets a node line, and probeNamedNets skips it.
const std::string kGround = "GND";
// Nets with this prefix count as unnamed: they get no probe under their own name, and an input
// port on them names its value after the port.
const std::string kUnnamedPrefix = "_$$UNNAMED_";
constexpr const char* kStep = "1e-06";

// Beyond these the dense solver neither fits in memory nor keeps pace.
constexpr int kMaxUnknowns = 256;
// Counted through switching(); a MOSFET counts twice, as a switch plus its body diode.
constexpr int kMaxSwitchingDevices = 128;

// Device constants the catalog has no fields for.
constexpr const char* kDiode = " vf 0.7 ron 0.01 roff 1e6";
constexpr const char* kSwitch = " ron 0.01 roff 1e6";
constexpr const char* kBodyDiode = " body 0.7 0.01";
constexpr const char* kThyristor = " vf 0.7 ron 0.01 roff 1e6";
constexpr const char* kLiIonCell = " 3.6 0.05";  // EMF and series resistance
constexpr const char* kLeadCell = " 2.1 0.01";

// A word of the image: no blanks or control bytes, no comment, not "-".
bool isWord(const std::string& text) {
    // Besides '#', the lone "-" is refused because it is the placeholder the ammeter line writes
    // for an absent output pin.
    if (text.empty() || text.front() == '#' || text == "-") return false;
    // Bytes are unsigned, so UTF-8 bytes pass; only control bytes, space and DEL fail. "Vout" is a
    // word, "V out" is not.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

// True for any net except ground and those with the unnamed prefix, including open-pin nets.
bool isNamed(const std::string& net) { return net != kGround && !net.starts_with(kUnnamedPrefix); }

class DisjointSets {
public:
    // Path halving: each step points x at its grandparent, so later finds on the same chain are
    // shorter.
    int find(int x) {
        grow(x);
        while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
        return x;
    }
    // False when a and b were joined already.
    bool unite(int a, int b) {
        a = find(a);
        b = find(b);
        if (a == b) return false;
        // There is no rank; a's root simply goes under b's root.
        parent_[a] = b;
        return true;
    }

private:
    // Indices not seen before become their own roots, so any non-negative node number is a valid
    // singleton on first use. With size 3, find(5) resizes to 6 and makes 3, 4 and 5 their own
    // parents.
    void grow(int x) {
        if (x < static_cast<int>(parent_.size())) return;
        std::size_t from = parent_.size();
        parent_.resize(x + 1);
        std::iota(parent_.begin() + static_cast<long>(from), parent_.end(), static_cast<int>(from));
    }
    std::vector<int> parent_;
};

// What a pin connects to: a circuit node, a logic net, or nothing the solver uses.
enum class Role { Node, Logic, Unused };

class Compiler {
public:
    Compiler(const NetlistFile& netlist, const std::vector<PartSignals>& signals, SignalTable& table)
        : netlist_(netlist), signals_(signals), table_(table) {}

    // The order is required. Every net must be claimed before probeNamedNets reads netRoles_. The
    // checks run last because current sources and conducting paths are complete only after every
    // part is compiled.
    std::string run() {
        std::vector<std::vector<Role>> roles;
        for (const NetlistPart& part : netlist_.parts) roles.push_back(rolesOf(part));
        for (std::size_t i = 0; i < roles.size(); ++i) claimNets(netlist_.parts[i], roles[i]);
        probeNamedNets();
        for (std::size_t i = 0; i < netlist_.parts.size(); ++i) compile(netlist_.parts[i], signals_[i]);
        checkSources();
        checkSize();
        // Node lines come before elements because elements refer to node numbers. Named node nets
        // get the lowest numbers, since probeNamedNets numbers them before any part compiles.
        return "TVXSIM2\nstep " + std::string(kStep) + "\n" + nodeLines_ + elements_ + probes_;
    }

private:
    using Compile = void (Compiler::*)(const NetlistPart&, const PartSignals&);
    struct Kind {
        const char* roles;  // per pin: 'n' node, 'l' logic net, '-' unused
        Compile compile;
    };

    // ---- pins and nets

    std::vector<Role> rolesOf(const NetlistPart& part) {
        // A block has no catalog kind; each port gives one pin, a logic net when oneBit and a node
        // otherwise.
        if (part.type == "Block" || part.type == "CBlock") {
            std::vector<Role> roles;
            for (const BlockPort& port : blockPorts(part)) roles.push_back(port.oneBit ? Role::Logic : Role::Node);
            return roles;
        }
        // kindOf throws for unknown and unsupported types, so such parts are rejected in the first
        // pass, before any net is claimed.
        const Kind& kind = kindOf(part);
        std::vector<Role> roles;
        for (const char* c = kind.roles; *c; ++c) roles.push_back(*c == 'n' ? Role::Node : *c == 'l' ? Role::Logic : Role::Unused);
        return roles;
    }

    static bool isInputPort(const NetlistPart& part) {
        return part.type == "AnalogInput" || part.type == "DigitalInput";
    }

    // A board port goes by its type and number ("DigitalOutput0"), else by its name.
    std::string portName(const NetlistPart& part, const std::string& suffix) const {
        auto port = part.attributes.find("Port");
        // The Port attribute is used only when it is 1 to 5 decimal digits. Type "DigitalOutput",
        // Port "0" and suffix ".out" give "DigitalOutput0.out"; when the table already holds that
        // name, the fallback is part.name + ".out".
        if (port != part.attributes.end() && !port->second.empty() &&
            port->second.find_first_not_of("0123456789") == std::string::npos && port->second.size() < 6) {
            std::string name = part.type + port->second + suffix;
            if (!table_.contains(name)) return name;
        }
        return part.name + suffix;
    }

    // An input port's value is named after the net it drives, when that has a name.
    std::string inputName(const NetlistPart& part) {
        const std::string net = netOfPin(part, 0);
        // probeNamedNets adds no probe under an input net's own name, which leaves that name free
        // for this writable signal.
        return isNamed(net) && netlist_.netAliases.contains(net) ? net : portName(part, ".value");
    }

    void claimNets(const NetlistPart& part, const std::vector<Role>& roles) {
        // Pin 0's net is recorded even when open; netOfPin then gives the _$$OPEN_ name that the
        // compile step uses too.
        if (isInputPort(part)) inputNets_.insert(netOfPin(part, 0));
        // Pins beyond the role list or the pin list are ignored, and empty nets are skipped; open
        // pins get their own net later.
        for (std::size_t pin = 0; pin < roles.size() && pin < part.pinNets.size(); ++pin) {
            const std::string& net = part.pinNets[pin];
            if (net.empty() || roles[pin] == Role::Unused) continue;
            // The first pin to claim a net fixes its role; any later pin with the other role
            // throws.
            auto [at, added] = netRoles_.emplace(net, roles[pin]);
            if (!added && at->second != roles[pin])
                throw DesignError(part.name + ": net " + net + " is both a circuit node and a logic signal");
        }
    }

    void probeNamedNets() {
        // Only nets some pin claimed are probed. Each probe is named after the net itself (when
        // named and not an input net) and after each alias. Node nets give Voltage probes against
        // ground; logic nets give Integer probes.
        for (const auto& [net, aliases] : netlist_.netAliases) {
            auto role = netRoles_.find(net);
            if (role == netRoles_.end() || net == kGround) continue;
            std::vector<std::string> names;
            if (isNamed(net) && !inputNets_.contains(net)) names.push_back(net);
            names.insert(names.end(), aliases.begin(), aliases.end());
            for (const std::string& name : names) {
                if (role->second == Role::Node) probe(name, "Voltage", "v " + std::to_string(nodeOfNet(net)) + " 0");
                else probe(name, "Integer", "d " + logicNetWord(net));
            }
        }
    }

    int nodeOfNet(const std::string& net) {
        if (net == kGround) return 0;
        // Nodes are numbered 1, 2, 3, … in first-use order: the first net asked for gets 1, the
        // next new one 2.
        auto [at, added] = nodes_.emplace(net, static_cast<int>(nodes_.size()) + 1);
        if (added) {
            // The node line carries the net's name when it is a word, else a numbered placeholder,
            // then every alias that is a word, e.g. "node 1 VOUT out".
            nodeLines_ += "node " + std::to_string(at->second) + " " + (isWord(net) ? net : "_$$NODE_" + std::to_string(at->second));
            auto aliases = netlist_.netAliases.find(net);
            if (aliases != netlist_.netAliases.end())
                for (const std::string& alias : aliases->second)
                    if (isWord(alias)) nodeLines_ += " " + alias;
            nodeLines_ += "\n";
        }
        return at->second;
    }

    // A pin on no net gets a node (or net) of its own.
    std::string netOfPin(const NetlistPart& part, int pin) {
        if (pin < static_cast<int>(part.pinNets.size()) && !part.pinNets[pin].empty()) return part.pinNets[pin];
        // Each open pin gets a unique net, e.g. pin 1 of "R1" becomes "_$$OPEN_R1.1", so two open
        // pins are never joined.
        return "_$$OPEN_" + part.name + "." + std::to_string(pin);
    }

    std::string node(const NetlistPart& part, int pin) { return std::to_string(nodeOfNet(netOfPin(part, pin))); }
    int nodeNumber(const NetlistPart& part, int pin) { return nodeOfNet(netOfPin(part, pin)); }

    std::string logicNetWord(const std::string& net) {
        auto [at, added] = logicWords_.emplace(net, "");
        // A non-word net is numbered by the map size after insertion: the third distinct logic
        // net, if not a word, becomes "_$$NET_3".
        if (added) at->second = isWord(net) ? net : "_$$NET_" + std::to_string(logicWords_.size());
        return at->second;
    }

    std::string logic(const NetlistPart& part, int pin) { return logicNetWord(netOfPin(part, pin)); }

    // The element drives `net`; a net has one driver.
    std::string driven(const NetlistPart& part, int pin) {
        const std::string net = netOfPin(part, pin);
        auto [at, added] = drivers_.emplace(net, part.name);
        // The error names the part that claimed the net first.
        if (!added) throw DesignError(part.name + ": net " + net + " is already driven by " + at->second);
        return logicNetWord(net);
    }

    // ---- words, values, registers, signals

    std::string elementWord(const std::string& name) {
        // Non-word names get a placeholder numbered by the words taken so far; a taken word gets
        // '~' appended until it is free, so "R1" twice gives "R1" and "R1~".
        std::string word = isWord(name) ? name : "_$$PART_" + std::to_string(elementWords_.size());
        while (!elementWords_.insert(word).second) word += "~";
        return word;
    }

    double number(const NetlistPart& part, const std::string& key) {
        // The field must be among the catalog's parameter fields for the part's type; the value is
        // parsed from the part's text for that field.
        for (const ParameterField& field : parameterFieldsOf(part.type))
            if (field.key == key) return numberOf(part.name, key, part.text(field));
        throw DesignError(part.name + ": no field " + key);
    }

    double positive(const NetlistPart& part, const std::string& key) {
        double value = number(part, key);
        // Written as !(value > 0) so NaN is rejected along with zero and negative values.
        if (!(value > 0)) throw DesignError(part.name + ": " + key + " must be positive, got " + shortest(value));
        return value;
    }

    std::string text(const NetlistPart& part, const std::string& key) { return " " + shortest(number(part, key)); }
    std::string positiveText(const NetlistPart& part, const std::string& key) {
        return " " + shortest(positive(part, key));
    }

    // " reg ADDR KIND ..." for the part's parameter fields, in catalog order.
    std::string registers(const NetlistPart& part, const PartSignals& signals) {
        std::string text = " reg";
        // One "address kind" pair per catalog field, in catalog order; addressOf.at throws
        // std::out_of_range when the part's signals lack a field's key.
        for (const ParameterField& field : parameterFieldsOf(part.type))
            text += " " + hexAddress(signals.addressOf.at(field.key)) + " " + field.type;
        return text;
    }

    void probe(const std::string& name, const std::string& type, const std::string& what) {
        if (table_.contains(name)) return;  // a name the design has already, e.g. a label named after a parameter
        // The probe line points at the address the table assigns to the new signal.
        probeAt(table_.add({name, type, "0", 0, false, true}), type, what);
    }

    void probeAt(int address, const std::string& type, const std::string& what) {
        probes_ += "probe " + hexAddress(address) + " " + type + " " + what + "\n";
    }

    // A writable signal for a value the board has no catalog field for.
    std::string input(const std::string& name, const std::string& type) {
        std::string signal = name;
        while (table_.contains(signal)) signal += "~";
        return hexAddress(table_.add({signal, type, "0", 0, true, true}));
    }

    void line(const std::string& text) { elements_ += text + "\n"; }

    // ---- checks

    void voltageBranch(const std::string& name, int a, int b) {
        // Each voltage-defined branch adds an unknown. unite fails when its ends are already
        // joined through voltage branches, so two sources both across nodes 1 and 0 throw on the
        // second.
        ++branches_;
        if (!voltageLoops_.unite(a, b)) throw DesignError(name + ": voltage sources form a loop");
        conducting(a, b);
    }
    // paths_ joins the ends of every element that calls this, voltage branches included;
    // checkSources reads it.
    void conducting(int a, int b) { paths_.unite(a, b); }
    void switching(int count = 1) { switchingDevices_ += count; }

    void checkSources() {
        // A current source is rejected when its two ends lie in different paths_ sets, that is,
        // when no element joins them.
        for (const auto& [name, ends] : currentSources_)
            if (paths_.find(ends.first) != paths_.find(ends.second))
                throw DesignError(name + ": current source into an open node");
    }

    void checkSize() {
        // Ground is not in nodes_, so it is not counted: 200 nodes and 60 branches give 260
        // unknowns, more than 256, and the call throws.
        const int unknowns = static_cast<int>(nodes_.size()) + branches_;
        if (unknowns > kMaxUnknowns)
            throw DesignError("the circuit has " + std::to_string(unknowns) + " unknowns; the virtual board's solver takes at most " +
                              std::to_string(kMaxUnknowns));
        if (switchingDevices_ > kMaxSwitchingDevices)
            throw DesignError("the circuit has " + std::to_string(switchingDevices_) +
                              " switches and diodes; the virtual board's solver takes at most " +
                              std::to_string(kMaxSwitchingDevices));
    }

    // ---- components

    static const Kind& kindOf(const NetlistPart& part);

    void compile(const NetlistPart& part, const PartSignals& signals) {
        if (part.type == "Block" || part.type == "CBlock") return compileBlock(part);
        Compile compile = kindOf(part).compile;
        // Topology-only kinds have a null compile and emit nothing.
        if (compile) (this->*compile)(part, signals);
    }

    // Returns the element's word.
    std::string twoTerminal(const NetlistPart& part, const PartSignals& signals, const char* letter,
                            const std::string& key) {
        // Reading node numbers also assigns them, so the order of these calls fixes the numbering.
        const int a = nodeNumber(part, 0), b = nodeNumber(part, 1);
        conducting(a, b);
        const std::string word = elementWord(part.name);
        line(std::string(letter) + " " + word + " " + std::to_string(a) + " " + std::to_string(b) +
             positiveText(part, key) + registers(part, signals));
        return word;
    }

    void resistor(const NetlistPart& part, const PartSignals& s) { twoTerminal(part, s, "R", "Resistance"); }
    void inductor(const NetlistPart& part, const PartSignals& s) {
        // The current probe names the element by its emitted word, which can differ from
        // part.name.
        probe(part.name + ".i", "Current", "i " + twoTerminal(part, s, "L", "Inductance"));
    }
    void capacitor(const NetlistPart& part, const PartSignals& s) {
        twoTerminal(part, s, "C", "Capacitance");
        // The voltage is measured from pin 0 to pin 1.
        probe(part.name + ".v", "Voltage", "v " + node(part, 0) + " " + node(part, 1));
    }

    void transformer(const NetlistPart& part, const PartSignals& s) {
        const int p1 = nodeNumber(part, 0), n1 = nodeNumber(part, 1), p2 = nodeNumber(part, 2), n2 = nodeNumber(part, 3);
        conducting(p1, n1);
        conducting(p2, n2);
        // Counts two unknowns toward checkSize without the loop check that voltageBranch makes.
        branches_ += 2;
        line("X " + elementWord(part.name) + " " + std::to_string(p1) + " " + std::to_string(n1) + " " +
             std::to_string(p2) + " " + std::to_string(n2) + positiveText(part, "TurnsRatio") + registers(part, s));
    }

    void voltageDC(const NetlistPart& part, const PartSignals& s) {
        const int p = nodeNumber(part, 0), n = nodeNumber(part, 1);
        voltageBranch(part.name, p, n);
        line("V " + elementWord(part.name) + " " + std::to_string(p) + " " + std::to_string(n) + " dc" +
             text(part, "Voltage") + registers(part, s));
    }

    void voltageAC(const NetlistPart& part, const PartSignals& s) {
        const int p = nodeNumber(part, 0), n = nodeNumber(part, 1);
        voltageBranch(part.name, p, n);
        line("V " + elementWord(part.name) + " " + std::to_string(p) + " " + std::to_string(n) + " sine" +
             text(part, "Amplitude") + positiveText(part, "Period") + text(part, "Phase") + registers(part, s));
        // The source's own output address gets a probe of its voltage.
        probeAt(s.outAddress, "Voltage", "v " + std::to_string(p) + " " + std::to_string(n));
    }

    // Time to Voltage: its output is the pin the arrow points at.
    void ramp(const NetlistPart& part, const PartSignals& s) {
        // Pin 1 is the positive end and pin 0 the negative, the reverse of the other sources.
        const int p = nodeNumber(part, 1), n = nodeNumber(part, 0);
        voltageBranch(part.name, p, n);
        line("V " + elementWord(part.name) + " " + std::to_string(p) + " " + std::to_string(n) + " ramp" +
             text(part, "Gain") + text(part, "Offset") + registers(part, s));
    }

    void currentDC(const NetlistPart& part, const PartSignals& s) {
        const int p = nodeNumber(part, 0), n = nodeNumber(part, 1);
        // Kept for checkSources, which can only judge once every part has been compiled.
        currentSources_.emplace_back(part.name, std::make_pair(p, n));
        line("I " + elementWord(part.name) + " " + std::to_string(p) + " " + std::to_string(n) + " dc" +
             text(part, "Current") + registers(part, s));
    }

    void diode(const NetlistPart& part, const PartSignals&) {
        const int a = nodeNumber(part, 0), c = nodeNumber(part, 1);
        conducting(a, c);
        switching();
        line("D " + elementWord(part.name) + " " + std::to_string(a) + " " + std::to_string(c) + kDiode);
    }

    void switchOf(const NetlistPart& part, bool body) {
        const int a = nodeNumber(part, 0), b = nodeNumber(part, 1);
        conducting(a, b);
        // A MOSFET counts two devices toward kMaxSwitchingDevices.
        switching(body ? 2 : 1);
        line("S " + elementWord(part.name) + " " + std::to_string(a) + " " + std::to_string(b) + " gate " +
             logic(part, 2) + kSwitch + (body ? kBodyDiode : ""));
    }
    void plainSwitch(const NetlistPart& part, const PartSignals&) { switchOf(part, false); }
    void mosfet(const NetlistPart& part, const PartSignals&) { switchOf(part, true); }

    void thyristor(const NetlistPart& part, const PartSignals&) {
        const int a = nodeNumber(part, 0), c = nodeNumber(part, 1);
        conducting(a, c);
        switching();
        line("T " + elementWord(part.name) + " " + std::to_string(a) + " " + std::to_string(c) + " gate " +
             logic(part, 2) + kThyristor);
    }

    void amplifier(const NetlistPart& part, const PartSignals& s) {
        const int out = nodeNumber(part, 2);
        // The output drives a branch from pin 2 to ground; the inputs are pins 0 and 1.
        voltageBranch(part.name, out, 0);
        line("E " + elementWord(part.name) + " " + std::to_string(out) + " 0 " + node(part, 0) + " " + node(part, 1) +
             text(part, "Gain") + text(part, "Offset") + registers(part, s));
    }

    void ammeter(const NetlistPart& part, const PartSignals&) {
        const int a = nodeNumber(part, 0), b = nodeNumber(part, 1);
        voltageBranch(part.name, a, b);
        std::string out = "-";
        // The third pin is optional; only when it is connected does a second voltage branch run
        // from it to ground.
        if (part.pinNets.size() > 2 && !part.pinNets[2].empty()) {
            const int o = nodeNumber(part, 2);
            voltageBranch(part.name, o, 0);
            out = std::to_string(o);
        }
        const std::string word = elementWord(part.name);
        line("M " + word + " " + std::to_string(a) + " " + std::to_string(b) + " " + out);
        probe(part.name + ".i", "Current", "i " + word);
    }

    void comparator(const NetlistPart& part, const PartSignals&) {
        // Compares the nodes on pins 0 and 1 and drives the logic net on pin 2.
        line("cmp " + elementWord(part.name) + " " + driven(part, 2) + " " + node(part, 0) + " " + node(part, 1));
    }

    void gate(const NetlistPart& part, const char* op, int inputs) {
        // The output is the pin after the inputs: pin 2 for two-input gates and pin 1 for "not",
        // matching the role strings in kindOf.
        std::string text = std::string(op) + " " + elementWord(part.name) + " " + driven(part, inputs);
        for (int pin = 0; pin < inputs; ++pin) text += " " + logic(part, pin);
        line(text);
    }
    void andGate(const NetlistPart& part, const PartSignals&) { gate(part, "and", 2); }
    void orGate(const NetlistPart& part, const PartSignals&) { gate(part, "or", 2); }
    void xorGate(const NetlistPart& part, const PartSignals&) { gate(part, "xor", 2); }
    void notGate(const NetlistPart& part, const PartSignals&) { gate(part, "not", 1); }
    void latch(const NetlistPart& part, const PartSignals&) {
        // Drives pin 2 from the logic nets on pins 0 and 1.
        line("latch " + elementWord(part.name) + " " + driven(part, 2) + " " + logic(part, 0) + " " + logic(part, 1));
    }

    std::string timing(const NetlistPart& part) {
        const double phase = number(part, "Phase");
        // A phase of zero is allowed; the period must be positive.
        if (phase < 0) throw DesignError(part.name + ": Phase must not be negative, got " + shortest(phase));
        return " period" + positiveText(part, "Period") + " phase " + shortest(phase);
    }

    void pwm(const NetlistPart& part, const PartSignals& s) {
        const double duty = number(part, "DutyCycle");
        // 0 and 1 are allowed; the negated test also rejects NaN.
        if (!(duty >= 0 && duty <= 1)) throw DesignError(part.name + ": DutyCycle must be within 0..1, got " + shortest(duty));
        // The word is reserved though it is not written, so no later element takes this name.
        elementWord(part.name);
        line("pwm " + driven(part, 0) + " duty " + shortest(duty) + timing(part) + registers(part, s));
    }

    void modulator(const NetlistPart& part, const PartSignals& s) {
        line("pwmmod " + elementWord(part.name) + " " + driven(part, 1) + " " + node(part, 0) + " ref" +
             positiveText(part, "Reference") + timing(part) + registers(part, s));
    }

    void analogInput(const NetlistPart& part, const PartSignals& s) {
        const int n = nodeNumber(part, 0);
        // The input's node is held against ground by a voltage branch, so it takes part in the
        // loop check.
        voltageBranch(part.name, n, 0);
        const std::string value = input(inputName(part), "Voltage");
        line("ain " + elementWord(part.name) + " " + std::to_string(n) + " 0" + text(part, "Gain") +
             text(part, "Offset") + " reg " + value + " Voltage" + registers(part, s).substr(4));
    }

    void analogOutput(const NetlistPart& part, const PartSignals& s) {
        const std::string word = elementWord(part.name);
        line("aout " + word + " " + node(part, 0) + text(part, "Gain") + text(part, "Offset") + registers(part, s));
        // The probe takes the port name when its Port number is usable, else the part name.
        probe(portName(part, ".out"), "Voltage", "out " + word);
    }

    void digitalInput(const NetlistPart& part, const PartSignals&) {
        const std::string level = input(inputName(part), "Integer");
        line("din " + elementWord(part.name) + " " + driven(part, 0) + " 0 reg " + level + " Integer");
    }

    void digitalOutput(const NetlistPart& part, const PartSignals&) {
        elementWord(part.name);
        // A digital output emits no element, only an Integer probe on its pin-0 logic net.
        probe(portName(part, ".out"), "Integer", "d " + logic(part, 0));
    }

    void motor(const NetlistPart& part, const PartSignals& s) {
        const int a = nodeNumber(part, 0), b = nodeNumber(part, 1);
        conducting(a, b);
        branches_ += 6;  // the shaft and the armature's inner nodes, the meter and the back-EMF
        const std::string word = elementWord(part.name);
        // B may be zero, while R, L and J must be positive.
        if (number(part, "B") < 0) throw DesignError(part.name + ": B must not be negative");
        line("motor " + word + " " + std::to_string(a) + " " + std::to_string(b) + " r" +
             positiveText(part, "Resistance") + " l" + positiveText(part, "Inductance") + " ke" + text(part, "Ke") +
             " kt" + text(part, "Kt") + " j" + positiveText(part, "J") + " b" + text(part, "B") + " t" +
             text(part, "T") + registers(part, s));
        // The shaft-speed probe refers to the motor by its emitted word.
        probe(part.name + ".w", "Gain", "w " + word);
    }

    void battery(const NetlistPart& part, const char* constants) {
        const int p = nodeNumber(part, 0), n = nodeNumber(part, 1);
        conducting(p, n);
        branches_ += 2;  // the EMF and the node behind it
        line("bat " + elementWord(part.name) + " " + std::to_string(p) + " " + std::to_string(n) + constants);
    }
    void cell(const NetlistPart& part, const PartSignals&) { battery(part, kLiIonCell); }
    void leadCell(const NetlistPart& part, const PartSignals&) { battery(part, kLeadCell); }

    // A script plays the block: its outputs are writable, its inputs probes.
    void compileBlock(const NetlistPart& part) {
        // Block inputs become probes, so a script can read them. Outputs become writable signals
        // driving din or ain elements.
        const std::vector<BlockPort> ports = blockPorts(part);
        for (int pin = 0; pin < static_cast<int>(ports.size()); ++pin) {
            const BlockPort& port = ports[static_cast<std::size_t>(pin)];
            const std::string name = part.name + "." + port.name;
            const std::string type = port.oneBit ? "Integer" : "Voltage";
            if (port.input) {
                probe(name, type, port.oneBit ? "d " + logic(part, pin) : "v " + node(part, pin) + " 0");
                continue;
            }
            const std::string word = elementWord(name);
            const std::string address = input(name, type);
            if (port.oneBit) {
                line("din " + word + " " + driven(part, pin) + " 0 reg " + address + " Integer");
            } else {
                const int n = nodeNumber(part, pin);
                voltageBranch(name, n, 0);
                // Gain 1 and offset 0 stand where analogInput writes catalog values.
                line("ain " + word + " " + std::to_string(n) + " 0 1 0 reg " + address + " Voltage - Gain - Offset");
            }
        }
    }

    const NetlistFile& netlist_;
    const std::vector<PartSignals>& signals_;
    SignalTable& table_;

    std::map<std::string, Role> netRoles_;
    std::set<std::string> inputNets_;  // driven by a board input port
    std::map<std::string, int> nodes_;
    std::map<std::string, std::string> logicWords_;
    std::map<std::string, std::string> drivers_;
    std::set<std::string> elementWords_;
    std::vector<std::pair<std::string, std::pair<int, int>>> currentSources_;
    DisjointSets voltageLoops_;
    DisjointSets paths_;
    int branches_ = 0;
    int switchingDevices_ = 0;

    std::string nodeLines_;
    std::string elements_;
    std::string probes_;
};

const Compiler::Kind& Compiler::kindOf(const NetlistPart& part) {
    // Built once on first call. Each role string has one letter per pin, so "nn---" gives a motor
    // two node pins and three unused ones.
    static const std::map<std::string, Kind> kinds{
        {"Resistor", {"nn", &Compiler::resistor}},
        {"Inductor", {"nn", &Compiler::inductor}},
        {"Capacitor", {"nn", &Compiler::capacitor}},
        {"Transformer", {"nnnn", &Compiler::transformer}},
        {"VoltageDC", {"nn", &Compiler::voltageDC}},
        {"VoltageAC", {"nn", &Compiler::voltageAC}},
        {"TimeToAnalog", {"nn", &Compiler::ramp}},
        {"CurrentDC", {"nn", &Compiler::currentDC}},
        {"Diode", {"nn", &Compiler::diode}},
        {"Switch", {"nnl", &Compiler::plainSwitch}},
        {"Mosfet", {"nnl", &Compiler::mosfet}},
        {"Thyristor", {"nnl", &Compiler::thyristor}},
        {"Amplifier", {"nnn", &Compiler::amplifier}},
        {"CurrentMeasurement", {"nnn", &Compiler::ammeter}},
        {"AnalogComparator", {"nnl", &Compiler::comparator}},
        {"AndGate", {"lll", &Compiler::andGate}},
        {"OrGate", {"lll", &Compiler::orGate}},
        {"XorGate", {"lll", &Compiler::xorGate}},
        {"NotGate", {"ll", &Compiler::notGate}},
        {"Latch", {"lll", &Compiler::latch}},
        {"PWM", {"l", &Compiler::pwm}},
        {"PWMModulator", {"nl", &Compiler::modulator}},
        {"AnalogInput", {"n", &Compiler::analogInput}},
        {"AnalogOutput", {"n", &Compiler::analogOutput}},
        {"DigitalInput", {"l", &Compiler::digitalInput}},
        {"DigitalOutput", {"l", &Compiler::digitalOutput}},
        {"DCMotor", {"nn---", &Compiler::motor}},
        {"Cell", {"nn", &Compiler::cell}},
        {"LeadBatt", {"nn", &Compiler::leadCell}},
        // Topology only: the netlist has already joined what they connect.
        {"Ground", {"", nullptr}},
        {"Wire", {"", nullptr}},
        {"Label", {"", nullptr}},
        {"HierarchicalSheet", {"", nullptr}},
        {"HierarchicalPin", {"", nullptr}},
    };
    auto found = kinds.find(part.type);
    if (found != kinds.end()) return found->second;
    // These three types get their own message; every other type missing from the map is unknown.
    if (part.type == "PMSM" || part.type == "BLDCM" || part.type == "ACIM")
        throw DesignError(part.name + ": the virtual board's solver does not run a " + part.type + " yet");
    throw DesignError(part.name + ": unknown component type " + part.type);
}

}  // namespace

std::string compileCircuit(const NetlistFile& netlist, const std::vector<PartSignals>& signals, SignalTable& table) {
    // Each call builds a fresh Compiler, so no nets, words or counts carry over between circuits;
    // only the table is changed.
    return Compiler(netlist, signals, table).run();
}

}  // namespace torvex::buildd
