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
  varInputRuns.h               the save and restore by runs (varInput.cpp builds it)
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


SIZE = {"float": 4, "double": 8, "int32": 4, "uint32": 4, "int64": 8, "uint64": 8}


def item_offsets(vars_):
    """Byte offset of every non-bit item in ControllerState, laid out as the
    compiler lays out the generated record (members in declaration order, each
    at its alignment); varInput.cpp asserts the run ends against offsetof."""
    offsets = {}
    pos = 0

    def place(size, align):
        nonlocal pos
        pos = (pos + align - 1) // align * align
        at = pos
        pos += size
        return at

    for v in vars_.values():
        if v.shape == "scalar":
            offsets[v.name] = place(SIZE[v.kind], SIZE[v.kind])
        elif v.shape == "array":
            at = place(SIZE[v.kind] * len(v.elems), SIZE[v.kind])
            for i in range(len(v.elems)):
                offsets["%s[%d]" % (v.name, i)] = at + i * SIZE[v.kind]
        elif v.shape == "frames":
            at = place(SIZE[v.kind] * v.nslots * v.nframes, SIZE[v.kind])
            for (fi, j) in v.frames:
                offsets["%s[%d].Slots[%d]" % (v.name, fi, j)] = at + (fi * v.nslots + j) * SIZE[v.kind]
        elif v.shape == "record":
            inner, align = [], 1
            rpos = 0
            for member, kind, _slot, _init in v.members:
                rpos = (rpos + SIZE[kind] - 1) // SIZE[kind] * SIZE[kind]
                inner.append((member, rpos))
                rpos += SIZE[kind]
                align = max(align, SIZE[kind])
            at = place((rpos + align - 1) // align * align, align)
            for member, off in inner:
                offsets["%s.%s" % (v.name, member)] = at + off
        else:  # status word
            place(4, 4)
    return offsets


def codec_runs(vars_, items):
    """The items in slot order as runs: ("run", kind, [items]) for adjacent slots
    of one kind whose variables are adjacent in the record, ("word", base, [items])
    for adjacent bit and field items of one status word."""
    offsets = item_offsets(vars_)
    runs = []
    for it in items:
        slot, kind, item, bit, base = it[:5]
        last = runs[-1] if runs else None
        prev = last[2][-1] if last else None
        if kind in ("bit", "field"):
            if last and last[0] == "word" and last[1] == base and prev[0] == slot - 1:
                last[2].append(it)
            else:
                runs.append(["word", base, [it]])
        elif (last and last[0] == "run" and last[1] == kind and prev[0] == slot - 1
              and offsets[item] == offsets[prev[2]] + SIZE[kind]):
            last[2].append(it)
        else:
            runs.append(["run", kind, [it]])
    return runs


RUN_NAME = {"float": "floats", "double": "doubles", "int32": "int32s", "uint32": "uint32s",
            "int64": "int64s", "uint64": "uint64s"}


def gen_var_input(vars_, items):
    o = [HEADER_NOTE,
         "// Saves the carried controller variables into an instance's state buffer and\n"
         "// restores them from it. Slot k is the double at byte 8k; slot 0 and the free\n"
         "// slots are neither read nor written. The items go by runs: adjacent slots of\n"
         "// one kind whose variables are adjacent in g_state convert as one array, and\n"
         "// the bits of a status word are gathered into the word and stored once.\n"
         "// Included by varInput.cpp once per instruction-set build of the codec, each in\n"
         "// the namespace SLOTCODEC_ISA names.\n",
         "#pragma once\n\n#include <cstddef>\n\n"
         "#include \"state/SlotCodec.h\"\n#include \"state/StateVars.h\"\n\n"
         "namespace slotcodec {\ninline namespace SLOTCODEC_ISA {\n\n"
         "// The variables of a run as an array: the run starts at byte `offset` of g_state.\n"
         "template <class T> T* at(size_t offset) {\n"
         "    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(&g_state) + offset);\n}\n\n"
         "// Each run's variables lie back to back.\n"]
    runs = codec_runs(vars_, items)
    save, restore = [], []
    for shape, what, its in runs:
        first, lastit = its[0], its[-1]
        slot, n = first[0], len(its)
        if shape == "word":
            restore.append("    {\n        int32_t v[%d];\n        get_int32s<%d>(b + 8 * %d, v);\n"
                           "        uint32_t w = word_bits(g_state.%s);\n" % (n, n, slot, what))
            save.append("    {\n        const uint32_t w = word_bits(g_state.%s);\n" % what)
            for k, (s_, kind, item, bit, *_) in enumerate(its):
                lo, hi = (int(x) for x in bit.split("-")) if "-" in bit else (int(bit), int(bit))
                restore.append("        w = set_bits(w, v[%d], %d, %d);  // %s\n" % (k, lo, hi - lo + 1, item))
                save.append("        put_bits(b + 8 * %d, w, %d, %d);\n" % (s_, lo, hi - lo + 1))
            restore.append("        set_word_bits(g_state.%s, w);\n    }\n" % what)
            save.append("    }\n")
            continue
        t = CTYPE[what]
        where = "at<%s>(offsetof(ControllerState, %s))" % (t, first[2])
        note = first[2] if n == 1 else "%s .. %s" % (first[2], lastit[2])
        if n > 1:
            o.append("static_assert(offsetof(ControllerState, %s) == offsetof(ControllerState, %s) + %d * sizeof(%s));\n"
                     % (lastit[2], first[2], n - 1, t))
        restore.append("    get_%s<%d>(b + 8 * %d, %s);  // %s\n" % (RUN_NAME[what], n, slot, where, note))
        save.append("    put_%s<%d>(b + 8 * %d, %s);\n" % (RUN_NAME[what], n, slot, where))
    o.append("\nvoid SaveRuns(unsigned char* b) {\n")
    o.extend(save)
    o.append("}\n\nvoid RestoreRuns(const unsigned char* b) {\n")
    o.extend(restore)
    o.append("}\n\n}  // namespace SLOTCODEC_ISA\n}  // namespace slotcodec\n")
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
        "varInputRuns.h": gen_var_input(vars_, items),
        "StateItems.h": items_h,
        "StateItems.cpp": items_cpp,
    }
    if not write_outputs(HERE, outputs, "gen_state.py"):
        print("gen_state.py: %d variables, %d items, %d free slots" % (len(vars_), nitems, free))


if __name__ == "__main__":
    main()
