#pragma once

// TVXSIM2: a circuit for the board's solver, as text.
//
// Line 1 is "TVXSIM2". Every further line is words separated by blanks;
// blank lines and lines starting with '#' are skipped. A line the reader does
// not understand fails the boot with "line N: ..." (the magic is line 1).
// Numbers are anything strtod reads in full and must be finite; R, L, C,
// periods and the step must be > 0. Counts below are 10 ns ticks.
//
// NODE   a node number: 0 is ground, others must be declared by a `node` line
//        before use.
// NET    a digital net: any word; a net nobody drives is low.
// NAME   an element's name, unique per image (used by probes).
// [reg ADDR KIND ...]   optional, always last: the registers of the element's
//        parameters, one ADDR KIND pair per parameter in the order the line
//        lists them; ADDR '-' leaves that parameter without a register.
//        ADDR is decimal or 0x-hex, from 0x0100. KIND is the word encoding:
//          Voltage Current Gain Offset Torque Flux  signed,   word = x * 65535
//          DutyCycle TurnsRatio Friction            unsigned, word = x * 65535
//          Inductance Capacitance Inertia           unsigned, word = 42.94837 / x
//          Time                                     unsigned, word = x / 10 ns
//          PhaseShift                               signed,   word = deg / 360 * 65535
//          Resistance   two registers: ADDR holds R * 65535 (read), ADDR+1 1/R
//          SinePeriod   two registers: ADDR+1 holds the period in 10 ns (read)
//          Integer      the word as an unsigned number
//        A parameter's register reads back the value in force: the image's
//        value until the host writes a valid word. Words giving R, L, C,
//        turns ratio or a period <= 0 are ignored (stat rejected_writes).
//
// step SECONDS                          step at boot, a multiple of 10 ns
// node N NAME [ALIAS...]               declares node N (1, 2, ...) named NAME
// R NAME A B OHMS                       [reg ADDR Resistance]
// L NAME A B HENRY [ic AMPS]            [reg ADDR Inductance]     current A->B
// C NAME A B FARAD [ic VOLTS]           [reg ADDR Capacitance]
// V NAME P N [dc] VOLTS                 [reg ADDR Voltage]         v(P) - v(N)
// V NAME P N sine AMPL PERIOD DEG       [reg ADDR Voltage ADDR SinePeriod ADDR PhaseShift]
//                                       AMPL * sin(2 pi t / PERIOD + DEG)
// V NAME P N ramp GAIN OFFSET           [reg ADDR Gain ADDR Offset]  (TimeToAnalog)
//                                       GAIN * t + OFFSET
// I NAME P N [dc] AMPS                  [reg ADDR Current]   flows P -> N through
//                                       the source (it draws AMPS out of P)
// X NAME P1 N1 P2 N2 RATIO              [reg ADDR TurnsRatio]  ideal transformer:
//                                       v1 = RATIO * v2, RATIO = n1 / n2
// D NAME ANODE CATHODE vf V ron R roff R     piecewise-linear diode
// S NAME A B gate NET ron R roff R [body VF RON]   switch or MOSFET, closed
//                                       while NET is high; `body` adds a diode
//                                       from B (anode) to A (cathode), roff as
//                                       the switch's
// T NAME ANODE CATHODE gate NET vf V ron R roff R  thyristor: turns on when
//                                       forward biased with NET high, off when
//                                       its current falls to zero
// E NAME OUTP OUTN INP INN GAIN OFFSET  [reg ADDR Gain ADDR Offset]  amplifier:
//                                       v(OUTP,OUTN) = GAIN * v(INP,INN) + OFFSET
// M NAME A B OUT                        ammeter: 0 V from A to B; OUT ('-' for
//                                       none) is driven to ground at 1 V/A of
//                                       the current A -> B
// ain NAME NODE VALUE GAIN OFFSET       [reg ADDR Voltage ADDR Gain ADDR Offset]
//                                       analog input: NODE driven to ground at
//                                       GAIN * VALUE + OFFSET
// aout NAME NODE GAIN OFFSET            [reg ADDR Gain ADDR Offset]  analog
//                                       output: probe kind `out` reads
//                                       GAIN * v(NODE) + OFFSET
// din NAME NET LEVEL                    [reg ADDR Integer]  digital input:
//                                       drives NET, high when LEVEL != 0
// pwm NET duty D period S phase S       [reg ADDR DutyCycle ADDR Time ADDR Time]
//                                       high for D * period from each period
//                                       start (phase + k * period); written
//                                       values apply from the next period start
// pwmmod NAME NET IN ref V period S phase S  [reg ADDR Voltage ADDR Time ADDR Time]
//                                       as pwm with duty v(IN) / V, clamped to
//                                       0..1, sampled at each period start
// and NAME OUT IN...   or NAME OUT IN...   xor NAME OUT IN...   not NAME OUT IN
// cmp NAME OUT P N                      comparator: OUT high while v(P) > v(N)
// latch NAME Q S R                      SR latch, reset wins; starts low
//     (logic is re-evaluated at every PWM edge, comparators on the node
//     voltages at the start of the step)
// motor NAME A B r R l L ke KE kt KT j J b B t T  [reg ADDR Resistance
//                                       ADDR Inductance ADDR Gain ADDR Gain
//                                       ADDR Inertia ADDR Friction ADDR Torque]
//                                       DC motor: armature R-L and back-EMF
//                                       KE*w between A and B; J dw/dt =
//                                       KT*i - B*w - T; probe `w NAME` is w
// bat NAME P N EMF R                    [reg ADDR Voltage ADDR Resistance]
//                                       cell/battery: EMF behind R
// probe ADDR KIND v A B                 v(A) - v(B)
// probe ADDR KIND i NAME                current of R, L, C, V, I, S, D, T, M, X
//                                       (winding 1), E (output), motor or bat,
//                                       in the element's A -> B direction
// probe ADDR KIND d NET                 1 while NET is high, else 0
// probe ADDR KIND out NAME              an aout's value
// probe ADDR KIND w NAME                a motor's speed (rad/s)
//     Probes are read-only registers, encoded by KIND, saturating.
//
// Limits: at most 128 switches, diodes, body diodes and thyristors together;
// nodes numbered up to 2000; at most 2000 unknowns: the nodes (a motor adds 4
// inner ones, a battery 1) plus one per V, ain, bat, X, E and M, two per M
// with an output and two per motor.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sim/solver/Circuit.h"
#include "sim/solver/Codec.h"

namespace torvex::sim::solver {

inline constexpr std::string_view kImageMagic = "TVXSIM2\n";

// What a parameter register sets.
enum class Target : uint8_t {
    ResistorOhms, ResistorSiemens, InductorHenry, CapacitorFarad,
    SourceP1, SourceP2, SourceP3, CurrentAmps, TransformerRatio,
    AmplifierGain, AmplifierOffset, ControlledGain,
    PwmDuty, PwmReference, PwmPeriod, PwmPhase, DigitalInputLevel,
    OutputGain, OutputOffset,
};

struct ParameterRegister {
    uint16_t address;  // the register whose word carries the value
    uint16_t base;     // the parameter's first register
    Codec codec;
    Target target;
    uint32_t index;    // into the target's element list
    double imageValue;
};

enum class ProbeKind : uint8_t {
    Voltage, ResistorCurrent, InductorCurrent, CapacitorCurrent, SourceCurrent, CurrentSourceCurrent,
    TransformerCurrent, AmplifierCurrent, AmmeterCurrent, SwitchCurrent, DiodeCurrent, NetLevel, AnalogOutput,
};

struct Probe {
    uint16_t address;
    Codec codec;
    ProbeKind kind;
    int a = 0, b = 0;  // nodes, or a (element index / net)
};

struct CircuitImage {
    Circuit circuit;
    std::vector<ParameterRegister> parameters;
    std::vector<Probe> probes;
};

// Reads a TVXSIM2 image. Throws std::invalid_argument "line N: ..." for a
// line it cannot take.
CircuitImage readImage(std::span<const uint8_t> image);

}  // namespace torvex::sim::solver
