#!/usr/bin/env python3
"""Generates Quellmark's controller-variable records and the state-buffer save
and restore from the two tables beside this script:

  slot_map.csv    every item the per-instance state buffer carries:
                  slot, kind, item, bit position (bit and field items), load-time value
  local_vars.csv  controller variables the buffer does not carry (and
  local_vars_*.csv, one per area, read after it in name order):
                  name, type, element count (arrays), load-time value,
                  scope (instance: one copy per converter, swapped around each
                  Step; process: one copy shared by all instances)

Outputs (committed; rerun after editing a table):
  StateVars.h, StateVars.cpp   records, their load-time values, one name per variable
  varInput.cpp                 DataBackup / DataRestore
  StateItems.cpp               item table used by the tests

  python3 gen_state.py           write the outputs
  python3 gen_state.py --check   exit 1 when a committed output differs
"""
import csv
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from gen_common import write_outputs  # noqa: E402
from collections import OrderedDict

HERE = os.path.dirname(os.path.abspath(__file__))

CTYPE = {
    "float": "float", "double": "double", "int32": "int32_t", "uint32": "uint32_t",
    "int64": "int64_t", "uint64": "uint64_t", "uint16": "uint16_t",
}

# Status words: the type of each word whose bits the map lists.
WORD_TYPES = OrderedDict([
    ("RequestBits", ["status_PowerModuleHeating", "status_Dehumidify", "status_CapacitorAutoCheck",
                     "gsc_OffsetRequest", "lsc_OffsetRequest", "lscVdc_OffsetRequest",
                     "gChopper_DischargeRequest", "gsc_Seq_TorqueRequest",
                     "gsc_Seq_ThermalTestRequest", "stator_SyncRequest"]),
    ("SeqStateBits", ["lsc_SeqStateBits", "gsc_Seq_StateBits"]),
    ("LscIRegLimBits", ["lsc_IRegLim"]),
    ("GscIRegLimBits", ["gsc_IRegLim"]),
    ("MainSeqStateBits", ["g_SeqStateBits"]),
    ("SeqGenContrlBits", ["g_SeqGenContrlBits"]),
    ("FaultCodeBits", ["g_LastFault"]),
])
WORD_COMMENT = {
    "RequestBits": "handshake word: request, active, done and fail bits",
    "SeqStateBits": "converter sequence state and power-module test bits",
    "LscIRegLimBits": "line-side current and DC-link regulator limit flags",
    "GscIRegLimBits": "rotor-side limit flags",
    "MainSeqStateBits": "main-sequence status word",
    "SeqGenContrlBits": "synchronisation phase handed to the rotor-side control",
    "FaultCodeBits": "a fault code: number, trip bit and class flags",
}
# Records and frame arrays: the type of each.
RECORD_TYPES = {"Grid_V0nAveDFT": "ZeroSeqDftRecord"}
FRAME_TYPES = {"gDatapass_T1T2Buffers": "DatapassT1T2Frame",
               "gDatapass_T2T3Buffers": "DatapassT2T3Frame"}
LOCAL_TYPES = {"SinCosPair", "RequestBits"}

KIND_ORDER = ["float", "double", "int32", "uint32", "int64", "uint64", "bit", "field"]
KIND_ENUM = {k: "StateKind::" + k.capitalize() for k in KIND_ORDER}
KIND_ENUM["int32"] = "StateKind::Int32"
KIND_ENUM["uint32"] = "StateKind::Uint32"
KIND_ENUM["int64"] = "StateKind::Int64"
KIND_ENUM["uint64"] = "StateKind::Uint64"

ITEM_RE = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)(?:\[(\d+)\])?(?:\.([A-Za-z_][A-Za-z0-9_]*)(?:\[(\d+)\])?)?$")


def die(msg):
    sys.exit("gen_state.py: " + msg)


def literal(kind, text):
    """A C++ literal of the variable's type for a load-time value."""
    if text == "":
        return None
    v = text.strip()
    if kind in ("float",):
        x = float(v)
        s = repr(x)
        return (s if ("." in s or "e" in s or "inf" in s) else s + ".0") + "f"
    if kind == "double":
        s = repr(float(v))
        return s if ("." in s or "e" in s) else s + ".0"
    n = int(float(v))
    if float(v) != n:
        die("integer variable with fractional load-time value " + v)
    suffix = {"uint32": "u", "uint64": "ull", "int64": "ll", "bit": "u", "field": "u"}.get(kind, "")
    return str(n) + suffix


class Var:
    def __init__(self, name, first_slot):
        self.name = name
        self.first = first_slot
        self.shape = None      # scalar | array | record | word | frames
        self.kind = None       # scalar/array element kind
        self.elems = {}        # array: index -> (slot, init)
        self.members = []      # record: (member, kind, slot, init) in slot order
        self.bits = []         # word: (bit name, kind, position, slot, init)
        self.frames = {}       # frames: (frame, idx) -> slot
        self.scalar_slot = None
        self.init = None


def read_slot_map():
    path = os.path.join(HERE, "slot_map.csv")
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    vars_ = OrderedDict()
    seen = set()
    items = []
    free = 0
    for r in rows:
        slot = int(r["slot"])
        kind = r["kind"]
        item = r["item"]
        if kind == "free":
            free += 1
            continue
        if kind not in KIND_ORDER:
            die("unknown kind %r at slot %d" % (kind, slot))
        if item in seen:
            die("item %s listed twice" % item)
        seen.add(item)
        m = ITEM_RE.match(item)
        if not m:
            die("cannot read item %r" % item)
        base, idx, member, midx = m.groups()
        v = vars_.get(base)
        if v is None:
            v = vars_[base] = Var(base, slot)
        init = r.get("init", "")
        items.append((slot, kind, item, r["bit"], base, idx, member, midx))
        if kind in ("bit", "field"):
            v.shape = v.shape or "word"
            if v.shape != "word":
                die("mixed use of " + base)
            v.bits.append((member, kind, r["bit"], slot, init))
        elif base in FRAME_TYPES:
            v.shape = "frames"
            v.kind = kind
            v.frames[(int(idx), int(midx))] = slot
            if init:
                die("frame items take no load-time value: " + item)
        elif member is not None:
            v.shape = v.shape or "record"
            v.members.append((member, kind, slot, init))
        elif idx is not None:
            v.shape = v.shape or "array"
            if v.kind not in (None, kind):
                die("array %s mixes kinds" % base)
            v.kind = kind
            v.elems[int(idx)] = (slot, init)
        else:
            if base in vars_ and v.shape is not None:
                die("variable %s listed twice" % base)
            v.shape = "scalar"
            v.kind = kind
            v.scalar_slot = slot
            v.init = init
    # Every slot 1..N once.
    slots = [int(r["slot"]) for r in rows]
    if slots != list(range(1, len(rows) + 1)):
        die("slots must run 1..%d without gaps" % len(rows))
    for v in vars_.values():
        if v.shape == "array" and sorted(v.elems) != list(range(len(v.elems))):
            die("array %s does not cover 0..n-1" % v.name)
    return vars_, items, free, len(rows)


def word_types(vars_):
    """type name -> list of (bit name, kind, lowest bit, width), checked across words."""
    owner = {}
    for t, words in WORD_TYPES.items():
        for w in words:
            owner[w] = t
    layouts = OrderedDict()
    for v in vars_.values():
        if v.shape != "word":
            continue
        t = owner.get(v.name)
        if t is None:
            die("status word %s has no type in WORD_TYPES" % v.name)
        fields = []
        for name, kind, bit, _slot, _init in v.bits:
            if kind == "field":
                lo, hi = (int(x) for x in bit.split("-"))
            else:
                lo = hi = int(bit)
            fields.append((name, lo, hi - lo + 1))
        fields.sort(key=lambda f: f[1])
        if t in layouts and layouts[t] != fields:
            die("words of type %s disagree on their bits (%s)" % (t, v.name))
        layouts[t] = fields
        v.kind = t
    return layouts


def read_locals():
    # local_vars.csv, then every local_vars_<area>.csv in name order.
    files = ["local_vars.csv"] + sorted(n for n in os.listdir(HERE)
                                        if n.startswith("local_vars_") and n.endswith(".csv"))
    rows = []
    for name in files:
        with open(os.path.join(HERE, name), newline="") as f:
            rows.extend(csv.DictReader(f))
    out = {"instance": [], "process": []}
    names = set()
    for r in rows:
        if r["name"] in names:
            die("local variable %s listed twice" % r["name"])
        names.add(r["name"])
        if r["scope"] not in out:
            die("scope of %s must be instance or process" % r["name"])
        if r["type"] not in CTYPE and r["type"] not in LOCAL_TYPES:
            die("unknown type %s of %s" % (r["type"], r["name"]))
        out[r["scope"]].append(r)
    return out


HEADER_NOTE = "// Generated by gen_state.py from slot_map.csv and local_vars.csv. Do not edit.\n"


def gen_header(vars_, layouts, locals_):
    o = [HEADER_NOTE,
         "// Quellmark's controller variables. Every variable that the per-instance state\n"
         "// buffer carries is a member of g_state, in slot order; the variables the buffer\n"
         "// does not carry are members of g_local (one copy per converter, swapped in and\n"
         "// out around each Step) or g_process (shared by all instances). Each variable is\n"
         "// also reachable under its own name, which compiles to direct addressing.\n",
         "#pragma once\n\n#include <bit>\n#include <cstdint>\n\n#include \"control/ControlTypes.h\"\n\n"]
    for t, fields in layouts.items():
        o.append("// %s\nstruct %s {\n" % (WORD_COMMENT.get(t, "status word"), t))
        pos = 0
        for name, lo, width in fields:
            if lo > pos:
                o.append("    uint32_t Reserved%d : %d;\n" % (pos, lo - pos))
            o.append("    uint32_t %s : %d;\n" % (name, width))
            pos = lo + width
        if pos < 32:
            o.append("    uint32_t Reserved : %d;\n" % (32 - pos))
        o.append("};\nstatic_assert(sizeof(%s) == 4);\n\n" % t)
    o.append("// Whole-word access to a status word.\n"
             "template <class W> inline uint32_t Bits_Word(const W& w) { return std::bit_cast<uint32_t>(w); }\n"
             "template <class W> inline void Bits_SetWord(W& w, uint32_t v) { w = std::bit_cast<W>(v); }\n\n")
    for v in vars_.values():
        if v.shape == "record":
            t = RECORD_TYPES.get(v.name)
            if not t:
                die("record %s has no type in RECORD_TYPES" % v.name)
            v.kind = t
            o.append("struct %s {\n" % t)
            for member, kind, _slot, init in v.members:
                lit = literal(kind, init) or "0"
                o.append("    %s %s = %s;\n" % (CTYPE[kind], member, lit))
            o.append("};\n\n")
        elif v.shape == "frames":
            t = FRAME_TYPES[v.name]
            nslots = max(j for (_i, j) in v.frames) + 1
            nframes = max(i for (i, _j) in v.frames) + 1
            if len(v.frames) != nslots * nframes:
                die("frames of %s are incomplete" % v.name)
            v.nframes, v.nslots = nframes, nslots
            o.append("struct %s {\n    %s Slots[%d];\n};\n\n" % (t, CTYPE[v.kind], nslots))

    o.append("struct ControllerState {\n")
    for v in vars_.values():
        o.append("    " + member_decl(v) + "\n")
    o.append("};\n\n")
    for scope, tname in (("instance", "InstanceLocals"), ("process", "ProcessVars")):
        o.append("struct %s {\n" % tname)
        for r in locals_[scope]:
            o.append("    " + local_decl(r) + "\n")
        o.append("};\n\n")
    o.append("extern ControllerState g_state;\nextern InstanceLocals g_local;\nextern ProcessVars g_process;\n\n")
    for v in vars_.values():
        o.append(ref_decl("g_state", v.name, var_type(v), var_dims(v)) + "\n")
    for scope, rec in (("instance", "g_local"), ("process", "g_process")):
        for r in locals_[scope]:
            t = CTYPE.get(r["type"], r["type"])
            dims = "[%s]" % r["count"] if r["count"] else ""
            o.append(ref_decl(rec, r["name"], t, dims) + "\n")
    return "".join(o)


def var_type(v):
    if v.shape in ("scalar", "array", "frames"):
        return CTYPE[v.kind] if v.shape != "frames" else FRAME_TYPES[v.name]
    return v.kind


def var_dims(v):
    if v.shape == "array":
        return "[%d]" % len(v.elems)
    if v.shape == "frames":
        return "[%d]" % v.nframes
    return ""


def member_decl(v):
    t = var_type(v)
    if v.shape == "scalar":
        return "%s %s = %s;" % (t, v.name, literal(v.kind, v.init) or "0")
    if v.shape == "array":
        inits = [literal(v.kind, v.elems[i][1]) for i in range(len(v.elems))]
        if any(inits):
            return "%s %s[%d] = {%s};" % (t, v.name, len(v.elems),
                                           ", ".join(x or "0" for x in inits))
        return "%s %s[%d] = {};" % (t, v.name, len(v.elems))
    if v.shape == "frames":
        return "%s %s[%d] = {};" % (t, v.name, v.nframes)
    if v.shape == "word":
        sets = ["." + name + " = " + literal(kind, init) for name, kind, _b, _s, init in
                sorted(v.bits, key=lambda b: int(b[2].split("-")[0])) if init]
        return "%s %s = {%s};" % (t, v.name, ", ".join(sets))
    return "%s %s = {};" % (t, v.name)


def local_decl(r):
    t = CTYPE.get(r["type"], r["type"])
    if r["count"]:
        if r["init"]:
            die("arrays in local_vars.csv take no load-time value")
        return "%s %s[%s] = {};" % (t, r["name"], r["count"])
    if r["init"]:
        return "%s %s = %s;" % (t, r["name"], literal(r["type"], r["init"]))
    return "%s %s = {};" % (t, r["name"])


def ref_decl(rec, name, t, dims):
    if dims:
        return "inline constexpr %s (&%s)%s = %s.%s;" % (t, name, dims, rec, name)
    return "inline constexpr %s& %s = %s.%s;" % (t, name, rec, name)


def gen_vars_cpp():
    return (HEADER_NOTE + "#include \"state/StateVars.h\"\n\n"
            "ControllerState g_state;\nInstanceLocals g_local;\nProcessVars g_process;\n")


def gen_var_input(vars_, items):
    o = [HEADER_NOTE,
         "// Saves the carried controller variables into an instance's state buffer and\n"
         "// restores them from it. Slot k is the double at byte 8k; slot 0 and the free\n"
         "// slots are neither read nor written.\n",
         "#include \"state/varInput.h\"\n\n#include \"state/SlotCodec.h\"\n#include \"state/StateVars.h\"\n\n"
         "using namespace slotcodec;\n\n"]
    save, restore = [], []
    done_arrays = set()
    for slot, kind, item, bit, base, idx, member, midx in items:
        v = vars_[base]
        if v.shape in ("array", "frames"):
            if base in done_arrays:
                continue
            done_arrays.add(base)
            k = v.kind
            if v.shape == "array":
                first = v.elems[0][0]
                n = len(v.elems)
                if [v.elems[i][0] for i in range(n)] != list(range(first, first + n)):
                    die("array %s is not in consecutive slots" % base)
                save.append("    for (int i = 0; i < %d; ++i) put_%s(b, %d + i, g_state.%s[i]);\n" % (n, k, first, base))
                restore.append("    for (int i = 0; i < %d; ++i) g_state.%s[i] = get_%s(b, %d + i);\n" % (n, base, k, first))
            else:
                for fi in range(v.nframes):
                    first = v.frames[(fi, 0)]
                    if [v.frames[(fi, j)] for j in range(v.nslots)] != list(range(first, first + v.nslots)):
                        die("frame %s[%d] is not in consecutive slots" % (base, fi))
                    save.append("    for (int i = 0; i < %d; ++i) put_%s(b, %d + i, g_state.%s[%d].Slots[i]);\n" % (v.nslots, k, first, base, fi))
                    restore.append("    for (int i = 0; i < %d; ++i) g_state.%s[%d].Slots[i] = get_%s(b, %d + i);\n" % (v.nslots, base, fi, k, first))
            continue
        lv = "g_state." + item
        if kind == "bit":
            save.append("    put_bit(b, %d, %s);\n" % (slot, lv))
            restore.append("    %s = get_bit(b, %d);\n" % (lv, slot))
        elif kind == "field":
            save.append("    put_field(b, %d, %s);\n" % (slot, lv))
            restore.append("    %s = get_field10(b, %d);\n" % (lv, slot))
        else:
            save.append("    put_%s(b, %d, %s);\n" % (kind, slot, lv))
            restore.append("    %s = get_%s(b, %d);\n" % (lv, kind, slot))
    o.append("void DataBackup(char* buffer) {\n    unsigned char* b = reinterpret_cast<unsigned char*>(buffer);\n")
    o.extend(save)
    o.append("}\n\nvoid DataRestore(const char* buffer) {\n    const unsigned char* b = reinterpret_cast<const unsigned char*>(buffer);\n")
    o.extend(restore)
    o.append("}\n")
    return "".join(o)


def gen_items(vars_, items, free, nslots):
    o = [HEADER_NOTE,
         "// Every item of the slot map with the address of its variable (for a bit or\n"
         "// field item, the address of its status word and the item's bits).\n",
         "#include \"state/StateItems.h\"\n\n#include \"state/StateVars.h\"\n\n"]
    o.append("const StateItem kStateItems[kStateItemCount] = {\n")
    for slot, kind, item, bit, base, idx, member, midx in items:
        if kind in ("bit", "field"):
            lo, hi = (int(x) for x in bit.split("-")) if "-" in bit else (int(bit), int(bit))
            addr = "&g_state.%s" % base
        else:
            lo = hi = 0
            addr = "&g_state.%s" % item
        o.append("    {%d, %s, \"%s\", %s, %d, %d},\n" % (slot, KIND_ENUM[kind], item, addr, lo, hi - lo + 1))
    o.append("};\n")
    counts = {k: 0 for k in KIND_ORDER}
    for it in items:
        counts[it[1]] += 1
    o.append("\n// %d items, %d free slots, %d slots.\n" % (len(items), free, nslots))
    return "".join(o), len(items), counts


def main():
    vars_, items, free, nslots = read_slot_map()
    layouts = word_types(vars_)
    locals_ = read_locals()
    header = gen_header(vars_, layouts, locals_)
    items_cpp, nitems, _counts = gen_items(vars_, items, free, nslots)
    items_h = (HEADER_NOTE + "#pragma once\n\n#include \"state/StateItem.h\"\n\n"
               "inline constexpr int kStateItemCount = %d;\ninline constexpr int kStateSlotCount = %d;\n"
               "extern const StateItem kStateItems[kStateItemCount];\n" % (nitems, nslots + 1))
    outputs = {
        "StateVars.h": header,
        "StateVars.cpp": gen_vars_cpp(),
        "varInput.cpp": gen_var_input(vars_, items),
        "StateItems.h": items_h,
        "StateItems.cpp": items_cpp,
    }
    if not write_outputs(HERE, outputs, "gen_state.py"):
        print("gen_state.py: %d variables, %d items, %d free slots" % (len(vars_), nitems, free))


if __name__ == "__main__":
    main()
