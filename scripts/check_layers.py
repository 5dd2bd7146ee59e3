#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer above its own.

Layers, lowest first: the platform layers, the path helpers, the engine,
the file dialog wrapper and its preview pane, the window and tray, the
program. A file may include its own layer and the ones below it. A source
file in a folder of no layer is a fault as well, so that a new folder is
given its place. Prints each fault as FILE:LINE.

Usage: check_layers.py [SRC]   (default: src)
"""
import pathlib
import posixpath
import re
import sys

# Longest matching prefix wins; paths are relative to src/.
LAYERS = [
    ("platform/", 0),
    ("playlist/", 1),
    ("engine/", 2),
    ("playlist/mdl_dlg", 3),
    ("playlist/preview/", 3),
    ("tray/", 4),
    ("window/", 4),
    ("app/", 5),
]
LAYER_NAMES = ["platform", "path helpers", "engine", "file dialog", "window", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    best = None
    for prefix, rank in LAYERS:
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, rank)
    return None if best is None else best[1]


def included_path(rel, name):
    """Headers are named by their path under src/; a name starting with "."
    is taken relative to the including file's folder."""
    if name.startswith("."):
        return posixpath.normpath(posixpath.join(posixpath.dirname(rel), name))
    return name


def faults_in(src, file):
    rel = file.relative_to(src).as_posix()
    own = layer_of(rel)
    if own is None:
        yield f"{file}:1: belongs to no layer"
        return
    for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        target = layer_of(included_path(rel, match.group(1)))
        if target is not None and target > own:
            yield (f"{file}:{number}: {LAYER_NAMES[own]} includes "
                   f"{LAYER_NAMES[target]} header \"{match.group(1)}\"")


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
