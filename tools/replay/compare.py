#!/usr/bin/env python3
"""Compares two replay outputs of one recording (replay.c writes them).

    compare.py REFERENCE OTHER [--tolerance T]

Without --tolerance every output of every step and the final state buffer must
be bit-identical. With it, each output may differ from the reference by at
most T times the range (max - min over the reference run) of its channel, and
the state buffer, read as doubles, by at most T times the largest magnitude of
its slots; a NaN must meet a NaN. Prints the largest difference of each kind
relative to its scale, and exits 1 when a difference is beyond what is allowed.
"""
import argparse
import math
import struct
import sys
from array import array


def read(path):
    with open(path, "rb") as f:
        header = f.readline().decode("ascii")
        parts = header.split()
        if len(parts) != 7 or parts[:2] != ["emt-replay", "1"]:
            sys.exit(f"compare: {path}: not a replay output")
        _, _, _, _, outputs, slots, steps = parts
        outputs, slots, steps = int(outputs), int(slots), int(steps)
        rows = array("d")
        rows.frombytes(f.read(8 * outputs * (steps + 1)))
        state = f.read(8 * slots)
        if len(rows) != outputs * (steps + 1) or len(state) != 8 * slots or f.read(1):
            sys.exit(f"compare: {path}: not a whole replay output")
    return header, outputs, steps, rows, state


def main():
    p = argparse.ArgumentParser()
    p.add_argument("reference")
    p.add_argument("other")
    p.add_argument("--tolerance", type=float)
    a = p.parse_args()
    href, n, steps, ref, sref = read(a.reference)
    hoth, _, _, oth, soth = read(a.other)
    if href != hoth:
        print(f"compare: the outputs are of different recordings:\n  {href.strip()}\n  {hoth.strip()}")
        return 1

    worst, worst_at, differing = 0.0, None, set()
    for c in range(n):
        r, o = ref[c::n], oth[c::n]
        if r.tobytes() == o.tobytes():
            continue
        finite = [v for v in r if math.isfinite(v)]
        span = (max(finite) - min(finite)) if finite else 0.0
        for k, (x, y) in enumerate(zip(r, o)):
            if struct.pack("<d", x) == struct.pack("<d", y):
                continue
            differing.add(c)
            if math.isnan(x) or math.isnan(y) or not math.isfinite(x - y):
                d = math.inf
            else:
                d = abs(x - y) / span if span > 0 else math.inf
            if d > worst:
                worst, worst_at = d, (c, k, x, y)
    state_worst = 0.0
    if sref != soth:
        sr, so = array("d", sref), array("d", soth)
        scale = max((abs(v) for v in sr if math.isfinite(v)), default=0.0)
        for x, y in zip(sr, so):
            if struct.pack("<d", x) == struct.pack("<d", y):
                continue
            d = abs(x - y) / scale if scale > 0 and math.isfinite(x - y) else math.inf
            state_worst = max(state_worst, d)

    print(f"{len(differing)} of {n} outputs differ over {steps + 1} rows; largest difference "
          f"{worst:.3g} of the channel's range"
          + (f" (output {worst_at[0]}, row {worst_at[1]}: {worst_at[2]!r} vs {worst_at[3]!r})" if worst_at else "")
          + f"; state buffer {'identical' if sref == soth else f'differs by up to {state_worst:.3g} of its scale'}")
    if a.tolerance is None:
        ok = not differing and sref == soth
    else:
        ok = worst <= a.tolerance and state_worst <= a.tolerance
    if not ok:
        print("compare: beyond " + ("bit identity" if a.tolerance is None else f"the tolerance {a.tolerance:g}"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
