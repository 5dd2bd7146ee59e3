#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer above its own.

Each folder that holds sources is one layer. A file may include headers of
its own folder and of the layers ranked below it; folders of one rank are
peers, which never include each other. A private header is for its own
folder only. A source file in a folder of no
layer is a fault as well, so that a new folder is given its place. Prints
each fault as FILE:LINE.

Usage: check_layers.py [SRC]   (default: src)
"""
import pathlib
import posixpath
import re
import sys

# Lowest first; folders are relative to src/.
RANKS = [
    ["platform/text", "platform/store", "platform/dialogs", "platform/shell", "platform/screen"],
    ["sound/stream"],
    ["sound/devices"],
    ["playlist/paths"],
    ["engine"],
    ["playlist/dialog"],
    ["tray", "window/desktop", "window/settings"],
    ["window"],
    ["app"],
]
RANK_OF = {folder: rank for rank, folders in enumerate(RANKS) for folder in folders}
# Headers only their own folder includes: the engine's state record is the
# engine's, and the layers above ask the player instead.
PRIVATE = {"engine/player_record.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def included_path(rel, name):
    """Headers are named by their path under src/; a name starting with "."
    is taken relative to the including file's folder."""
    if name.startswith("."):
        return posixpath.normpath(posixpath.join(posixpath.dirname(rel), name))
    return name


def fault_of(own, target):
    if target == own or target not in RANK_OF or RANK_OF[target] < RANK_OF[own]:
        return None
    return "its peer" if RANK_OF[target] == RANK_OF[own] else "a layer above,"


def faults_in(src, file):
    rel = file.relative_to(src).as_posix()
    own = posixpath.dirname(rel)
    if own not in RANK_OF:
        yield f"{file}:1: belongs to no layer"
        return
    for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        header = included_path(rel, match.group(1))
        target = posixpath.dirname(header)
        fault = fault_of(own, target)
        if header in PRIVATE and target != own:
            fault = "the private header of"
        if fault:
            yield f"{file}:{number}: {own} includes {fault} {target}: \"{match.group(1)}\""


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    if not src.is_dir():
        print(f"check_layers.py: {src} is not a folder", file=sys.stderr)
        return 2
    faults = [fault for file in sorted(src.rglob("*"))
              if file.suffix in (".h", ".cpp") and file.is_file()
              for fault in faults_in(src, file)]
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) against the layer order", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
