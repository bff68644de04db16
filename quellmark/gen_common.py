"""Shared by the code generators: write the generated files, or with --check
report the ones that differ from what the tables give."""
import os
import sys


def write_outputs(here, outputs, tool):
    """outputs: file name -> text, written beside the generator."""
    check = "--check" in sys.argv[1:]
    stale = []
    for name, text in outputs.items():
        path = os.path.join(here, name)
        old = open(path).read() if os.path.exists(path) else None
        if old != text:
            stale.append(name)
            if not check:
                with open(path, "w") as f:
                    f.write(text)
    if check and stale:
        sys.exit("%s: stale generated files: %s" % (tool, ", ".join(stale)))
    return check
