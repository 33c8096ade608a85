/*
 * Describes reference circuits as plain part lists and renders each in two forms: a TVXSIM2 image
 * for the board's solver and an ngspice netlist. It then runs ngspice and reads back the samples.
 * Both forms share the diode and switch constants and the PWM timing. numberNodes fixes the
 * numbering imageOf uses. netlistOf writes the signals followed by the load's terminals, and
 * runNgspice reads the columns back in that same order.
 */
#include "sim/solver/ReferenceCircuits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace solvertest {

// A diode conducts as v / roff below vf and as vf + ron * i above it. A switch is either ron or
// roff. Both renderings use these values.
const double kDiodeVf = 0.7, kDiodeRon = 0.01, kOff = 1e6, kSwitchRon = 0.01;

namespace {

std::string num(double v) {
    char text[32];
    // %.17g keeps enough digits for a double to read back exactly.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Buck 24 V -> 12 V class: switch with body diode, free-wheeling diode, LC, load.
ReferenceCircuit buck(std::string name, double duty, double henry, double farad, double ohms) {
    // The free-wheeling diode runs from ground to sw, and Q1 has a body diode. The gate has a 10
    // us period, phase 0 and no duty step, and the run lasts 2 ms.
    return {std::move(name),
            {{'V', "Vin", "in", "0", 24},
             {'S', "Q1", "in", "sw", 0, "gate", true},
             {'D', "D1", "0", "sw"},
             {'L', "L1", "sw", "out", henry},
             {'C', "C1", "out", "0", farad},
             {'R', "Rload", "out", "0", ohms}},
            {{"gate", duty, 10e-6, 0, std::nullopt}},
            std::nullopt,
            2e-3,
            {{"vout", false, "out"}, {"iL", true, "L1"}},
            "Rload"};
}

}  // namespace

std::vector<ReferenceCircuit> referenceCircuits() {
    std::vector<ReferenceCircuit> cases;
    // The time constant is 200 ohm * 1 uF = 0.2 ms, so the 1 ms run covers five of them.
    cases.push_back({"rc_step",
                     {{'V', "V1", "in", "0", 1}, {'R', "R1", "in", "out", 200}, {'C', "C1", "out", "0", 1e-6}},
                     {},
                     std::nullopt,
                     1e-3,
                     {{"vout", false, "out"}},
                     "R1"});
    cases.push_back({"rlc_ringing",
                     {{'V', "V1", "in", "0", 10},
                      {'R', "R1", "in", "a", 2},
                      {'L', "L1", "a", "out", 100e-6},
                      {'C', "C1", "out", "0", 10e-6}},
                     {},
                     std::nullopt,
                     1e-3,
                     {{"vout", false, "out"}, {"iL", true, "L1"}},
                     "R1"});
    cases.push_back(buck("buck_ccm", 0.5, 100e-6, 22e-6, 5));
    cases.push_back(buck("buck_dcm", 0.5, 100e-6, 22e-6, 50));
    ReferenceCircuit dutyStep = buck("buck_duty_step", 0.5, 100e-6, 22e-6, 5);
    // The duty is 0.5 until 1 ms and 0.37 afterwards. gateWave applies the new duty from the first
    // period that starts at or after that time.
    dutyStep.pwms[0].duty = 0.5;
    dutyStep.pwms[0].dutyStep = {{1e-3, 0.37}};
    cases.push_back(dutyStep);
    ReferenceCircuit loadStep = buck("buck_load_step", 0.5, 100e-6, 22e-6, 5);
    // The load drops from 5 to 2.5 ohm at 1 ms. imageOf gives Rload a register, and netlistOf
    // switches in a parallel resistor.
    loadStep.loadStep = LoadStep{"Rload", 1e-3, 2.5};
    cases.push_back(loadStep);
    cases.push_back({"boost",
                     {{'V', "Vin", "in", "0", 12},
                      {'L', "L1", "in", "sw", 100e-6},
                      {'S', "Q1", "sw", "0", 0, "gate", true},
                      {'D', "D1", "sw", "out"},
                      {'C', "C1", "out", "0", 22e-6},
                      {'R', "Rload", "out", "0", 10}},
                     {{"gate", 0.5, 10e-6, 0, std::nullopt}},
                     std::nullopt,
                     2e-3,
                     {{"vout", false, "out"}, {"iL", true, "L1"}},
                     "Rload"});
    // Bipolar full bridge, 0.5 us dead time on both edges of a 20 us period,
    // positive on 60 % of it.
    cases.push_back({"full_bridge_rl",
                     {{'V', "Vdc", "dc", "0", 24},
                      {'S', "Q1", "dc", "a", 0, "g14", true},
                      {'S', "Q2", "a", "0", 0, "g23", true},
                      {'S', "Q3", "dc", "b", 0, "g23", true},
                      {'S', "Q4", "b", "0", 0, "g14", true},
                      {'R', "Rload", "a", "m", 2},
                      {'L', "L1", "m", "b", 1e-3}},
                     {{"g14", 0.575, 20e-6, 0, std::nullopt}, {"g23", 0.375, 20e-6, 12e-6, std::nullopt}},
                     std::nullopt,
                     2e-3,
                     {{"va", false, "a", 20e-6}, {"iL", true, "L1"}},
                     "Rload"});
    // 'A' is a 20 V sine with a 1 ms period between p and n. Rref ties n to ground through 1 Mohm.
    cases.push_back({"diode_bridge_rc",
                     {{'A', "Vac", "p", "n", 20, "", false, 1e-3},
                      {'R', "Rs", "p", "x", 0.5},
                      {'D', "D1", "x", "out"},
                      {'D', "D2", "n", "out"},
                      {'D', "D3", "0", "x"},
                      {'D', "D4", "0", "n"},
                      {'C', "C1", "out", "0", 100e-6},
                      {'R', "Rload", "out", "0", 50},
                      {'R', "Rref", "n", "0", 1e6}},
                     {},
                     std::nullopt,
                     3e-3,
                     {{"vout", false, "out"}},
                     "Rload"});
    return cases;
}

std::vector<std::string> loadTerminals(const ReferenceCircuit& c) {
    // loadResistor must name one of c.parts. Ground ends are left out.
    const Part& r = *std::find_if(c.parts.begin(), c.parts.end(), [&](const Part& p) { return p.name == c.loadResistor; });
    std::vector<std::string> nodes;
    for (const std::string& node : {r.a, r.b})
        if (node != "0") nodes.push_back(node);
    return nodes;
}

int Numbered::number(const std::string& node) const {
    // Returns the node's index, or nodes.size() when the node is absent.
    return static_cast<int>(std::find(nodes.begin(), nodes.end(), node) - nodes.begin());
}

Numbered numberNodes(const ReferenceCircuit& c) {
    // Ground is always number 0. Other nodes are numbered by first appearance, end a before end b,
    // so rc_step gives in = 1 and out = 2.
    Numbered n{{"0"}};
    for (const Part& p : c.parts)
        for (const std::string& node : {p.a, p.b})
            if (std::find(n.nodes.begin(), n.nodes.end(), node) == n.nodes.end()) n.nodes.push_back(node);
    return n;
}

std::string imageOf(const ReferenceCircuit& c, double step) {
    const Numbered numbered = numberNodes(c);
    std::ostringstream out;
    out << "TVXSIM2\nstep " << num(step) << "\n";
    for (size_t i = 1; i < numbered.nodes.size(); ++i) out << "node " << i << " " << numbered.nodes[i] << "\n";
    for (const Part& p : c.parts) {
        const std::string ends = p.name + " " + std::to_string(numbered.number(p.a)) + " " + std::to_string(numbered.number(p.b));
        switch (p.kind) {
        case 'R':
            out << "R " << ends << " " << num(p.value);
            if (c.loadStep && c.loadStep->resistor == p.name) out << " reg " << kLoadRegister << " Resistance";
            break;
        case 'L': out << "L " << ends << " " << num(p.value); break;
        case 'C': out << "C " << ends << " " << num(p.value); break;
        case 'V': out << "V " << ends << " dc " << num(p.value); break;
        // An 'A' part becomes a sine with amplitude value, period period and phase 0.
        case 'A': out << "V " << ends << " sine " << num(p.value) << " " << num(p.period) << " 0"; break;
        case 'I': out << "I " << ends << " " << num(p.value); break;
        case 'D':
            out << "D " << ends << " vf " << num(kDiodeVf) << " ron " << num(kDiodeRon) << " roff " << num(kOff);
            break;
        case 'S':
            out << "S " << ends << " gate " << p.gate << " ron " << num(kSwitchRon) << " roff " << num(kOff);
            if (p.body) out << " body " << num(kDiodeVf) << " " << num(kDiodeRon);
            break;
        }
        out << "\n";
    }
    // Each PWM takes three consecutive registers for duty, period and phase, so the next PWM
    // starts three higher.
    unsigned address = kFirstPwmRegister;
    for (const PwmSource& p : c.pwms) {
        out << "pwm " << p.net << " duty " << num(p.duty) << " period " << num(p.period) << " phase " << num(p.phase)
            << " reg " << address << " DutyCycle " << address + 1 << " Time " << address + 2 << " Time\n";
        address += 3;
    }
    return out.str();
}

namespace {

// The gate as a piecewise-linear wave switching 0.5 ns after the 10 ns ticks
// the board's generator switches on, so that a sample on the tick still sees
// the old state, as the board's does.
std::string gateWave(const PwmSource& p, double duration) {
    // Times are converted to 10 ns ticks, so a 20 us period is 2000 ticks.
    const long long period = std::llround(p.period * 1e8);
    const long long phase = std::llround(p.phase * 1e8);
    const long long end = std::llround(duration * 1e8);
    std::vector<std::pair<long long, int>> edges;  // tick, level after
    // Whenever the phase is not a whole period, the edges start one period before zero, so the
    // level at t = 0 is known. For the full bridge's g23, phase 1200 of 2000 gives a start of -800
    // with 750 ticks on. That puts edges at -800 (up) and -50 (down), so the level at time 0 is 0
    // and the first edge written is at 1200.
    long long start = ((phase % period) + period) % period;
    if (start > 0) start -= period;
    for (; start <= end; start += period) {
        double duty = p.duty;
        if (p.dutyStep && static_cast<double>(start) * 1e-8 >= p.dutyStep->first - 1e-12) duty = p.dutyStep->second;
        const long long on = std::llround(duty * static_cast<double>(period));
        // Duty 0 gives no rising edge and duty 1 no falling edge, so the wave stays flat.
        if (on > 0) edges.push_back({start, 1});
        if (on < period) edges.push_back({start + on, 0});
    }
    std::ostringstream out;
    int level = 0;
    // The level at time 0 is the level after the last edge at or before it.
    for (const auto& [tick, after] : edges)
        if (tick <= 0) level = after;
    out << "PWL(0 " << level;
    for (const auto& [tick, after] : edges) {
        if (tick <= 0 || after == level) continue;
        const double t = static_cast<double>(tick) * 1e-8;
        // Each edge holds the old level at the tick and reaches the new level 1 ns later. With
        // levels 0 and 1, the switch models' 0.5 threshold is therefore crossed 0.5 ns after the
        // tick.
        out << "\n+ " << num(t) << " " << level << " " << num(t + 1e-9) << " " << after;
        level = after;
    }
    out << ")";
    return out.str();
}

}  // namespace

std::string netlistOf(const ReferenceCircuit& c, double grid, const std::string& outFile) {
    std::ostringstream out;
    // ngspice reads the first line as the title.
    out << c.name << "\n";
    // A switch turns on when its control node is above 0.5 V, which matches the 0/1 gate waves.
    out << ".model SWM SW(VT=0.5 VH=0 RON=" << num(kSwitchRon) << " ROFF=" << num(kOff) << ")\n";
    // The board's diode: v / roff below vf, vf + ron * i above.
    out << ".model DPWL pwl(x_array=[-1000 " << num(kDiodeVf) << " 1000] y_array=[" << num(-1000 / kOff) << " "
        << num(kDiodeVf / kOff) << " " << num(kDiodeVf / kOff + (1000 - kDiodeVf) / kDiodeRon)
        << "] input_domain=1e-6 fraction=FALSE)\n";
    // Each diode is an XSPICE code-model instance, named a1, a2 and so on in order, that senses
    // anode-cathode voltage and drives current through DPWL. Its slope is 1/roff up to vf and
    // 1/ron above, so at 1000 V the current is about 99930 A.
    int diodes = 0;
    auto diode = [&](const std::string& anode, const std::string& cathode) {
        out << "a" << ++diodes << " %vd(" << anode << " " << cathode << ") %id(" << anode << " " << cathode
            << ") DPWL\n";
    };
    for (const Part& p : c.parts) {
        const std::string ends = p.a + " " + p.b;
        switch (p.kind) {
        case 'R': out << "R" << p.name << " " << ends << " " << num(p.value) << "\n"; break;
        case 'L': out << p.name << " " << ends << " " << num(p.value) << "\n"; break;
        case 'C': out << "C" << p.name << " " << ends << " " << num(p.value) << "\n"; break;
        case 'V': out << "V" << p.name << " " << ends << " DC " << num(p.value) << "\n"; break;
        case 'A':
            out << "V" << p.name << " " << ends << " SIN(0 " << num(p.value) << " " << num(1 / p.period) << ")\n";
            break;
        case 'I': out << "I" << p.name << " " << ends << " DC " << num(p.value) << "\n"; break;
        case 'D': diode(p.a, p.b); break;
        case 'S':
            out << "S" << p.name << " " << ends << " " << p.gate << " 0 SWM\n";
            // The body diode runs from b to a, against the switch's direction.
            if (p.body) diode(p.b, p.a);
            break;
        }
    }
    for (const PwmSource& p : c.pwms) out << "V" << p.net << " " << p.net << " 0 " << gateWave(p, c.duration) << "\n";
    if (c.loadStep) {
        // The new load as the old one in parallel with a resistor switched in.
        const Part& r = *std::find_if(c.parts.begin(), c.parts.end(), [&](const Part& p) { return p.name == c.loadStep->resistor; });
        // The switched resistor in parallel with the old load must equal the new load: 1 / (1/2.5
        // - 1/5) = 5 ohm for buck_load_step.
        const double parallel = 1 / (1 / c.loadStep->ohms - 1 / r.value);
        out << ".model SWL SW(VT=0.5 VH=0 RON=" << num(parallel) << " ROFF=1e12)\n";
        out << "Sloadstep " << r.a << " " << r.b << " loadctl 0 SWL\n";
        // The control ramps from 0 to 1 over 1 ns centred on the step time, so it crosses 0.5 V
        // exactly at that time.
        out << "Vloadctl loadctl 0 PWL(0 0 " << num(c.loadStep->at - 0.5e-9) << " 0 " << num(c.loadStep->at + 0.5e-9)
            << " 1)\n";
    }
    // Switched nodes go out as their running integral, for window means.
    for (const Signal& s : c.signals)
        if (s.window > 0)
            out << "Bint_" << s.what << " 0 int_" << s.what << " I=v(" << s.what << ")\nCint_" << s.what << " int_"
                << s.what << " 0 1\nRint_" << s.what << " int_" << s.what << " 0 1e15\n";
    // The run uses the grid step up to the duration, with a 20 ns maximum internal step. uic
    // starts it from initial conditions rather than an operating point.
    out << ".tran " << num(grid) << " " << num(c.duration) << " 0 20n uic\n";
    // linearize resamples onto the grid, and wrdata writes a time and value pair per vector.
    // Windowed signals are written as int_ nodes: a B source charges a 1 F capacitor with v(node),
    // so the node holds the running integral, and a window mean is its change over the window
    // divided by the window's length.
    out << ".control\nrun\nlinearize\nwrdata " << outFile;
    for (const Signal& s : c.signals)
        out << (s.inductorCurrent ? " i(" + s.what + ")" : s.window > 0 ? " v(int_" + s.what + ")" : " v(" + s.what + ")");
    for (const std::string& node : loadTerminals(c)) out << " v(" << node << ")";
    out << "\nquit\n.endc\n.end\n";
    return out.str();
}

Samples runNgspice(const ReferenceCircuit& c, double grid, const std::string& dir) {
    Samples result;
    const std::string netlist = dir + "/" + c.name + ".cir";
    const std::string data = dir + "/" + c.name + ".dat";
    const std::string log = dir + "/" + c.name + ".log";
    // The old data file is removed first, so a run that writes nothing shows up as empty rather
    // than as stale data.
    std::ofstream(netlist) << netlistOf(c, grid, data);
    std::remove(data.c_str());
    const std::string command = "ngspice -b " + netlist + " >" + log + " 2>&1";
    // A nonzero status from the shell stops before any data is read.
    if (std::system(command.c_str()) != 0) {
        result.error = "ngspice failed (is it installed?), see " + log;
        return result;
    }
    std::ifstream in(data);
    // There is one column pair per signal and per load terminal, in netlistOf's order. Each pair's
    // time is read and dropped.
    result.signals.resize(c.signals.size() + loadTerminals(c).size());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        for (auto& signal : result.signals) {
            double t = 0, v = 0;
            words >> t >> v;
            signal.push_back(v);
        }
    }
    // A missing or empty data file also lands here, because no samples were pushed.
    if (result.signals.empty() || result.signals[0].empty()) result.error = "ngspice wrote no samples to " + data;
    return result;
}

}  // namespace solvertest
