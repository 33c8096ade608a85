#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target to corpus/<target>/seed-*.

Seeds are small valid inputs of each format plus a few damaged ones. Other
files in the corpus folders (inputs of past findings) are left alone.
Run it again after changing a seed here; commit what it writes.
"""

import io
import pathlib
import struct
import zipfile

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"
FIXTURE_PROJECT = pathlib.Path(__file__).resolve().parents[1] / "data" / "fixture-project"


def write(target, name, content):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(content, str):
        content = content.encode()
    (folder / f"seed-{name}").write_bytes(content)


def write_all(target, seeds):
    for name, content in seeds.items():
        write(target, name, content)


# --- the board's read-back stream --------------------------------------------

def nibble_parity(x):
    return (x >> 4) ^ (x & 0x0F)


def single_frame(address, value):
    frame = [0x01, value >> 24 & 0xFF, address & 0xFF, address >> 8 & 0xFF, 0,
             value & 0xFF, value >> 8 & 0xFF, value >> 16 & 0xFF]
    for check in range(0, 256, 2):
        frame[4] = check
        x = 0
        for b in frame:
            x ^= b
        if nibble_parity(x) == 0:
            return bytes(frame)
    raise ValueError("no check byte")


def multi_frame(list_id, values, filler=b"\x11\x22\x33\x44\x55\x66\x77"):
    frame = bytes([0x05, (list_id << 4) + len(values) & 0xFF, 0xAA, 0x7E])
    frame += b"".join(struct.pack("<I", v) for v in values) + filler
    x = 0
    for b in frame:
        x ^= b
    return frame + bytes([x])


def stream_choices(count, list_id, configured=True, reconfigure=False, pile_up=False, fifo_shift=4, lengths=(255,) * 6):
    mode = (1 if configured else 0) | (2 if reconfigure else 0) | (4 if pile_up else 0) | (fifo_shift << 3)
    return bytes([(list_id << 4) | count, mode]) + bytes(lengths)


def stream_seeds():
    single = single_frame(0x12, 5)
    assert single == bytes.fromhex("0100120016050000")
    two = [multi_frame(3, [0x1000, 0x2002 + 2 * i]) for i in range(4)]
    write("stream_parser", "single-frame", stream_choices(2, 3) + single)
    write("stream_parser", "multi-frames-cut-into-reads",
          stream_choices(2, 3, lengths=(2, 6, 0, 18, 4, 10)) + two[0] + single + two[1] + two[2] + single_frame(0x7FFF, 0xFFFFFFFF) + two[3])
    write("stream_parser", "stopped-list-empty-frames",
          stream_choices(0, 15, lengths=(11, 0, 12, 3, 1, 7)) + multi_frame(15, []) * 3 + single)
    fifteen = multi_frame(9, [2 * i for i in range(15)])
    write("stream_parser", "fifteen-registers-wrapping-fifo",
          stream_choices(15, 9, pile_up=True, fifo_shift=0, lengths=(60, 63, 5, 33, 62, 1)) + fifteen * 4)
    damaged = bytearray(two[0] + two[1] + single + two[2])
    damaged[9] ^= 0x10               # checksum error in the first frame
    damaged.insert(25, 0x01)         # a stray byte moves everything off the grid
    del damaged[50:52]               # two bytes lost
    write("stream_parser", "damaged-and-shifted",
          stream_choices(2, 3, pile_up=True, fifo_shift=1, lengths=(7, 13, 1, 19, 2, 40)) + bytes(damaged) + two[3] + single)
    host_message = bytes.fromhex("0002120000000000")
    write("stream_parser", "host-message-and-odd-values",
          stream_choices(2, 3) + host_message + multi_frame(3, [1, 2]) + two[0])
    write("stream_parser", "read-list-changes-between-reads",
          stream_choices(2, 3, reconfigure=True, lengths=(19, 20, 7, 11, 0, 3)) + b"".join(two) + multi_frame(4, [4, 6, 8]))
    write("stream_parser", "no-read-list-configured", stream_choices(2, 3, configured=False) + two[0] + single)


# --- project files ------------------------------------------------------------

INTERFACE = """translators:
  - name: vout
    type: Voltage
    address: 0x20
    default_value: 0
    w: false
    public: true
  - name: duty
    type: DutyCycle
    address: 041
    default_value: 1.5e-3
    w: yes
    public: Off
  - name: vout
    type: Current
    address: 99
    default_value:
    w: TRUE
    public: n
"""


def interface_seeds():
    write_all("interface_file", {
        "example": INTERFACE,
        "empty": "",
        "flow-style-and-aliases": ("base: &b {type: Voltage, address: 1, default_value: 0, w: on, public: y}\n"
            "translators: [{name: a, type: Voltage, address: -5, default_value: x, w: false, public: true}, *b]\n"),
        "address-too-large": INTERFACE.replace("0x20", "3000000000"),
        "missing-key": "translators:\n  - name: a\n    type: Voltage\n",
        "translators-mapping": "translators:\n  a: 1\n",
        "scalar-document": "just text\n",
        "not-yaml": "translators: [\n  - name: {\n",
        "nested-sequences": "translators: [[[[[[]]]]]]\n",
    })


def signal_table_seeds():
    write_all("signal_table_file", {
        "example": "signals:\n  sig1: value1\n  sig2: value2\n",
        "empty-flow": "signals: {}\n",
        "nulls-and-duplicates": "signals:\n  a:\n  b: ~\n  c: null\n  a: later\n",
        "quoted-texts": "signals:\n  'x: y': \"~\"\n  \"#hash\": 'null'\n  \" lead\": \"true\"\n  multi: \"line\\nbreak\"\n  num: 0x1F\n",
        "sequence-value": "signals:\n  a: [1, 2]\n",
        "signals-sequence": "signals:\n  - a\n",
        "no-signals-key": "other: 1\n",
        "not-yaml": "signals: {a: [}\n",
    })


def log_bytes(names, records, count=None):
    out = struct.pack("<Q", len(names) if count is None else count)
    out += b"".join(n + b"\0" for n in names)
    for record in records:
        out += struct.pack(f"<{len(record)}d", *record)
    return out


def signal_log_seeds():
    write_all("signal_log", {
        "two-signals": log_bytes([b"a", b"b"], [(0.0, 1.0, 2.0), (0.001, 1.5, -2.0), (0.002, 1e300, float("nan"))]),
        "no-signals": log_bytes([], []),
        "names-without-records": log_bytes([b"v\xc3\xb6ut", b"i"], []),
        "cut-record-and-stray": (log_bytes([b"x", b"y", b"z"], [(0.0, 1.0, 2.0, 3.0), (0.5, 4.0, 5.0, 6.0)])
                                 + struct.pack("<dd", 1.0, 7.0) + b"\x01\x02\x03"),
        "sixty-four-signals": log_bytes([b"s%d" % i for i in range(64)], [tuple(range(65))]),
        "sixty-five-signals": log_bytes([b"s"] * 65, []),
        "last-name-cut": log_bytes([b"a"], [], count=2) + b"partial",
        "short": b"\x02\x00\x00",
    })


# --- user block sources ---------------------------------------------------------

def verilog_seeds():
    write_all("verilog_ports", {
        "ports": "module m(input wire [7:0] a, output reg y, input clk);\nendmodule\n",
        "parameters": ("// header\nmodule filter #(parameter W = 16, D = 4*4, parameter N = 2147483648)\n"
            "  (input [W-1:0] d, input logic [D:0] e, output [N-1:0] q, inout [W/0:0] z,\n"
            "   input [3%2:0] bad, output [0:7] r, s);\nendmodule\n"),
        "comments-and-literals": ("/* module fake(input x); */\nmodule real_one ( // input hidden,\n  input a /* , input b */,\n"
            "  output [8'hFF:0] w, output \"str\" );\nendmodule\n"),
        "unmatched-and-keywords": "module k(input [7:0] a, b, input reg_a, output register, input_enable, ,);\n",
        "no-module": "wire x; assign x = 1;\n",
        "header-never-closes": "module a ( input x\nmodule b #( parameter P = 1 ) ( input y\n",
        "plain-port-list": ("`timescale 1ns/1ps\nmodule old(a, q, n);\n  parameter integer W = 4;\n  input a;\n"
            "  output [W-1:0] q;\n  reg [W-1:0] q;\n  output n; wire [$clog2(W):0] n;\n"
            "  function f; input x; f = x; endfunction\n  always @(*) begin : b reg t; end\nendmodule\n"),
        "preprocessor-and-attributes": ("`define BUS(n) [(n)-1:0]\n`define HAS_B\n(* top *) module p #(parameter W = 8)(\n"
            "`ifdef HAS_B\n  (* keep *) input `BUS(W) b, c,\n`else\n  input x,\n`endif\n  output reg signed [W > 4 ? 2**W : 1:0] q = 1'b0,\n"
            "  output integer n\n);\n  localparam L = W << 1;\nendmodule\n"),
        "body-declares-ports": "module s(...);\n  input [3:0] a;\n  output y;\nendmodule\n",
    })


def range_seeds():
    write_all("verilog_range", {
        "parameter": "parameter W = 16\n[W-1:0]",
        "plain": "\n[7:0]",
        "reversed": "\n[0:7]",
        "single-bit": "\n[5]",
        "unsupported-operator": "\n[3%2:0]",
        "left-to-right": "parameter A = 4, B = 8\n[A+B*2-1 : B/3]",
        "widest": "\n[-2147483648:2147483647]",
        "overflow-and-zero-division": "parameter BIG = 2147483647\n[BIG+1:1/0]",
        "name-inside-name": "parameter W = 3, WIDTH = 10\n[WIDTH-W:0]",
    })


def c_seeds():
    write_all("c_ports", {
        "ports": "typedef enum { A0, A1 } AnalogInputs;\ntypedef enum { DONE } DigitalOutputs;\n",
        "values-and-other-enums": ("enum state { IDLE, RUN };\ntypedef enum { AIN0 = 0, AIN1 = 1, } AnalogInputs;\n"
            "typedef enum {EN} DigitalInputs; // typedef enum { HIDDEN } AnalogOutputs;\n"
            "/* typedef enum { GONE } DigitalOutputs; */ typedef enum { DUTY } AnalogOutputs ;\n"),
        "no-ports": "int main(void) { return 0; }\n",
        "unclosed": "typedef enum { A, B AnalogInputs;\ntypedef enum { \"}\" } DigitalInputs;",
        "conditionals": ("\ufeff#ifndef BLOCK_H\r\n#define BLOCK_H\r\n#define FAST 1\r\n#if 0\r\ntypedef enum { OLD } AnalogInputs;\r\n#endif\r\n"
            "typedef enum tag __attribute__((packed)) {\r\n  A0, // note \\\r\n  A9,\r\n#if FAST && defined(BLOCK_H)\r\n  A1 = (1 << 2),\r\n"
            "#elif __has_feature(x)\r\n  A2,\r\n#else\r\n  A3,\r\n#endif\r\n} AnalogInputs;\r\n#endif\r\n"),
        "x-macro": "#define PORTS(X) X(A) X(B)\n#define E(n) n,\ntypedef enum { PORTS(E) } DigitalInputs;\n",
    })


# --- schematic files ------------------------------------------------------------

def fixture(kind, name):
    return (FIXTURE_PROJECT / kind / f"{name}.yml").read_bytes()


def item(type_, x, y, attributes, orient="1.000000+0.000000j"):
    lines = [f"  - type_: {type_}", f"    x: {x}", f"    y: {y}", "    attributes:", f"      orient: {orient}"]
    lines += [f"      {key}: {value}" for key, value in attributes]
    return "\n".join(lines) + "\n"


def circuit_seeds():
    write_all("circuit_file", {
        "fixture-main": fixture("circuit", "main"),
        "fixture-filter-sheet": fixture("circuit", "filt"),
        "fixture-aux": fixture("circuit", "aux"),
        "main-only": "is_main: true\n",
        "empty-flow": "is_main: Off\nwidgets: []\n",
        "unnamed-and-named-like-keys": "widgets:\n" + "".join([
            item("Wire", 0, 0, [("length", 10)]),
            item("Wire", 10, 0, [("length", 20)]),
            item("Resistor", 3, 4, [("Name", "Wire#1")]),
            item("Ground", 1, 1, []),
            item("Ground", 2, 1, [("Name", "''")]),
            item("Wire", 20, 0, [("length", "1e999")]),
            item("Label", 5, 5, [("Net", "vout"), ("Name", "Wire#010")]),
        ]),
        "same-name-twice": "widgets:\n" + item("Resistor", 1, 0, [("Name", "R1")]) + item("Capacitor", 2, 0, [("Name", "R1")]),
        "orientations": "widgets:\n" + "".join([
            item("Ground", 0, 0, [], "(1+0j)"),
            item("Ground", 0, 0, [], "0.000000+-1.000000j"),
            item("Ground", 0, 0, [], "'turned -0.7071067811865476+0.7071067811865476j here'"),
            item("Ground", 0, 0, [], "1" + "0" * 300 + ".5+-0.0000005j"),
        ]),
        "odd-coordinates": "widgets:\n" + "".join([
            item("Resistor", ".nan", "-.inf", [("Name", "R1")]),
            item("Resistor", "0x10", "-0", [("Name", "R2")]),
            item("Resistor", "1e-320", "0.1", [("Name", "R3")]),
        ]),
        "blocks": "widgets:\n" + "".join([
            item("Block", 0, 0, [("Name", "G1"), ("FileName", "gain.v")]),
            item("Block", 0, 40, [("Name", "G2"), ("FileName", "missing.v")]),
            item("Block", 0, 80, [("Name", "G3"), ("FileName", "empty.v")]),
            item("CBlock", 60, 0, [("Name", "C1"), ("FileName", "pwm.c")]),
            item("HierarchicalSheet", 90, 0, [("Name", "S1"), ("HierarchicalSheet", "filt")]),
        ]),
        "attribute-texts": "widgets:\n" + item("Resistor", 0, 0, [
            ("Name", "R1"), ("Note", ""), ("Tilde", "~"), ("Quoted", "\"null\""), ("Listed", "[1, 2]"),
            ("Mapped", "{a: 1}"), ("Multi", "\"line\\nbreak\""), ("Return", "\"ends\\r\""),
            ("Tab", "\"\\tlead\""), ("'key: colon'", "'#hash'"), ("Unicode", "\"\\u03A9 \\u2028 \\uFEFF\""),
            ("? " + "k" * 1100 + "\n      ", "long key"), ("Bell", "\"\\a\""), ("Nul", "\"a\\0b\""),
        ]),
        "aliases": ("base: &orient {orient: 1+0j, Name: R9}\n"
                    "widgets: [{type_: Resistor, x: 1, y: 2, attributes: *orient}, "
                    "{type_: Resistor, x: 1, y: 2, attributes: *orient}]\n"),
        "missing-orient": "widgets: [{type_: Ground, x: 0, y: 0, attributes: {Name: g}}]\n",
        "unknown-type": "widgets: [{type_: Resistr, x: 0, y: 0, attributes: {orient: 1+0j}}]\n",
        "not-a-boolean": "is_main: maybe\n",
        "not-yaml": "widgets: [\n",
    })


def monitor_seeds():
    plot = lambda x, y, name=None: item("Plot", 0, 0, [("Signal", "v"), ("dim_x", x), ("dim_y", y)] + ([("Name", name)] if name else []))
    write_all("monitor_file", {
        "fixture-panel": fixture("monitor", "panel"),
        "empty-flow": "widgets: []\n",
        "empty": "",
        "sizes-at-and-beyond-bounds": "widgets:\n" + "".join([
            plot(100, 12), plot(101, 11.999), plot("50abc", "' 60'"), plot(".inf", "nan"), plot("-1e400", "1e-400"),
        ]),
        "not-resizable-with-size": "widgets:\n" + item("AnalogMeasurement", 5, 5, [("dim_x", 20), ("dim_y", 20)]),
        "every-widget": "widgets:\n" + "".join(
            item(type_, i * 10, 0, [("Signal", f"s{i}")])
            for i, type_ in enumerate(["DigitalMeasurement", "DigitalActuator", "AnalogMeasurement", "AnalogActuator", "Plot"])),
        "named-widgets": "widgets:\n" + plot(50, 50, "P1") + plot(60, 60, "P1") + plot(70, 70, "Plot#1"),
        "circuit-item-type": "widgets: [{type_: Resistor, x: 0, y: 0, attributes: {orient: 1+0j}}]\n",
        "is-main-ignored": "is_main: true\nwidgets: [{type_: Plot, x: 1, y: 1, attributes: {orient: '(0+1j)'}}]\n",
        "widgets-mapping": "widgets: {Plot: 1}\n",
    })


# --- build service answers ------------------------------------------------------

def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as archive:
        for name, content in entries:
            archive.writestr(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), content, compress_type=compression)
    return buffer.getvalue()


def archive_seeds():
    design = [("Torvex.bin", b"TVXSIM1\nsine 0x0106 65535 0.02\n"), ("interface.yml", INTERFACE)]
    write("result_archive", "design", zip_bytes(design + [("docs/", b""), ("extra/readme.txt", b"a\0b")]))
    write("result_archive", "design-stored", zip_bytes(design, zipfile.ZIP_STORED))
    write("result_archive", "hostile-names",
          zip_bytes(design + [("../escaped.txt", b"x"), ("/tmp/torvex-escaped.txt", b"x"),
                              ("sub/../../escaped.txt", b"x"), ("..", b"x"), ("sub/..", b"x"), ("./ok.txt", b"x")]))
    write("result_archive", "no-image", zip_bytes(design[1:]))
    write("result_archive", "empty-image", zip_bytes([("Torvex.bin", b""), design[1]]))
    write("result_archive", "file-and-directory-clash",
          zip_bytes(design + [("a", b"file"), ("a/b", b"under a file"), ("Torvex.bin/", b"")]))
    write("result_archive", "not-an-archive", "DONE but no zip")


def poll_seeds():
    write_all("poll_answer", {
        "done": b"DONE>>PK\x03\x04 archive bytes >> more",
        "building": "BUILDING>>42",
        "no-separator": "ERROR",
        "separator-only": ">>",
    })


def build_status_answers(start, installs, answers):
    return bytes([start, installs]) + b"\n".join(a if isinstance(a, bytes) else a.encode() for a in answers)


def build_status_seeds():
    write_all("build_status", {
        "progress-then-done": build_status_answers(0, 1, ["NEW>>", "37>>", "  12abc>>", "DONE>>PK\x03\x04 archive"]),
        "done-not-installed": build_status_answers(1, 0, ["DONE>>not an archive", "NEW>>"]),
        "numbers-at-the-edges": build_status_answers(0, 0, [
            "-2147483648>>", "2147483647>>", "2147483648>>", "-2147483649>>", "99999999999999999999>>",
            "000000000000000000000042>>", "+7>>", "-0>>", "\t\v\f\r 5>>", "- 5>>", "+>>", "0x1F>>"]),
        "unreadable": build_status_answers(2, 0, ["busy>>", ">>", "no separator", "done>>", "DONE >>", " NEW>>", "\x00>>"]),
        "error-with-reason": build_status_answers(0, 1, ["ERROR>>V1: Amplitude is not a number >> more", "DONE>>late"]),
        "cancelled-by-service": build_status_answers(1, 1, ["CANCELLED>>", "37>>"]),
        "answers-after-final": build_status_answers(4, 1, ["NEW>>", "DONE>>x", "ERROR>>"]),
        "embedded-nul": build_status_answers(0, 0, [b"12\x00>>", b"\x0012>>", b"DONE\x00>>"]),
    })


# --- netlists the reference build service compiles ---------------------------

def netlist(parts, aliases=None):
    """netlist.yml text; parts: (name, type, nets of the pins, attributes)."""
    lines, nets = ["components:"], {}
    for name, type_, pins, attributes in parts:
        lines += [f"  {name}:", f"    type: {type_}", "    pins:"]
        for number, net in enumerate(pins):
            lines += [f"      - number: {number}", "        pin_type: 0", f"        owner_name: {name}"]
            nets.setdefault(net, []).append((name, number))
        lines.append("    attributes:" + ("" if attributes else " {}"))
        lines += [f"      {key}: {value}" for key, value in attributes.items()]
    lines.append("nets:")
    for net, pins in sorted(nets.items()):
        lines.append(f"  {net}:")
        for owner, number in pins:
            lines += [f"    - number: {number}", "      pin_type: 0", f"      owner_name: {owner}"]
    if aliases:
        lines.append("aliases:")
        lines += [f"  {alias}: {net}" for alias, net in aliases.items()]
    return "\n".join(lines) + "\n"


def build_netlist_seeds():
    buck = [
        ("Vin", "VoltageDC", ["in", "GND"], {"Voltage": 24}),
        ("Q1", "Mosfet", ["in", "sw", "gate"], {}),
        ("D1", "Diode", ["GND", "sw"], {}),
        ("L1", "Inductor", ["sw", "out"], {"Inductance": "100e-6"}),
        ("C1", "Capacitor", ["out", "GND"], {"Capacitance": "220e-6"}),
        ("R1", "Resistor", ["out", "GND"], {"Resistance": 5}),
        ("P1", "PWM", ["gate"], {"DutyCycle": 0.5, "Period": "10e-6"}),
    ]
    block = ("typedef enum { X } AnalogInputs;\\ntypedef enum { Y } AnalogOutputs;\\n")
    write_all("build_netlist", {
        "buck": "\x00" + netlist(buck, {"vout": "out"}),
        "buck-as-program": "\x01" + netlist(buck + [("V2", "VoltageAC", ["ac", "GND"], {"Amplitude": 10})]),
        "ports-gates-and-a-block": "\x00" + netlist([
            ("V1", "VoltageDC", ["a", "GND"], {}),
            ("K1", "AnalogComparator", ["a", "GND", "c"], {}),
            ("N1", "NotGate", ["c", "n"], {}),
            ("DO", "DigitalOutput", ["n"], {"Port": 0}),
            ("DI", "DigitalInput", ["en"], {"Port": 3}),
            ("AI", "AnalogInput", ["ai"], {}),
            ("B1", "CBlock", ["a", "y"], {"Content": f'"{block}"'}),
        ]),
        "source-loop": "\x00" + netlist([("V1", "VoltageDC", ["a", "GND"], {}), ("V2", "VoltageDC", ["a", "GND"], {})]),
        "open-current-source": "\x00" + netlist([("I1", "CurrentDC", ["a", "GND"], {})]),
        "odd-names-and-values": "\x00" + netlist([
            ('"R 1"', "Resistor", ['"a b"', "GND"], {"Resistance": "nan"}),
            ("R2", "Resistor", ["GND", "GND"], {"Resistance": "-1"}),
        ]),
        "not-a-netlist": "\x00components: [1, 2\nnets: {",
    })


if __name__ == "__main__":
    stream_seeds()
    interface_seeds()
    signal_table_seeds()
    signal_log_seeds()
    verilog_seeds()
    range_seeds()
    c_seeds()
    archive_seeds()
    poll_seeds()
    circuit_seeds()
    monitor_seeds()
    build_status_seeds()
    build_netlist_seeds()
