#!/usr/bin/env python3
"""The include check on small trees: each include against the order is
reported with its file and line, and the includes the order allows pass."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else "scripts/check_layers.py"

ALLOWED = {
    "sound/stream/a.cpp": '#include "platform/text/t.h"',
    "sound/devices/d.cpp": '#include "sound/stream/a.h"',
    "playlist/paths/mdl_file.cpp": '#include "platform/text/t.h"',
    "engine/e.cpp": '#include "playlist/paths/mdl_file.h"',
    "playlist/dialog/mdl_dlg.cpp": '#include "playlist/dialog/p.h"',
    "playlist/dialog/p.cpp": '#include "engine/e.h"',
    "window/desktop/m.cpp": '#include "playlist/paths/mdl_file.h"',
    "window/w.cpp": '#include "tray/t.h"',
    "window/k.cpp": '#include "window/desktop/m.h"',
    "app/main.cpp": '#include "window/w.h"',
    "sound/stream/b.cpp": '#include "b.moc"',
    "engine/h.cpp": '#include "engine/player_record.h"',
}
AGAINST = {
    "platform/dialogs/d.cpp": '#include "engine/e.h"',
    "platform/store/s.cpp": '#include "playlist/paths/mdl_file.h"',
    "platform/text/u.cpp": '#include "platform/store/s.h"',
    "sound/stream/c.cpp": '#include "sound/devices/d.h"',
    "playlist/paths/mdl_file2.cpp": '#include "playlist/dialog/mdl_dlg.h"',
    "engine/f.cpp": '#include "playlist/dialog/p.h"',
    "engine/g.h": '#  include "window/w.h"',
    "window/x.cpp": '#include "engine/player_record.h"',
    "tray/t.cpp": '#include "window/w.h"',
    "window/desktop/n.cpp": '#include "window/settings/s.h"',
    "playlist/dialog/q.cpp": '#include "app/main.h"',
    "platform/shell/r.cpp": '#include "../../engine/e.h"',
}


def run(tree):
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp)
        for path, include in tree.items():
            (src / path).parent.mkdir(parents=True, exist_ok=True)
            (src / path).write_text(f"// {path}\n#include <vector>\n{include}\n")
        result = subprocess.run([sys.executable, CHECK, str(src)], capture_output=True, text=True)
        return result.returncode, result.stdout.replace(str(src) + "/", "")


class CheckLayers(unittest.TestCase):
    def test_the_order_passes(self):
        self.assertEqual(run(ALLOWED), (0, ""))

    def test_each_include_against_it_is_named_with_file_and_line(self):
        code, out = run({**ALLOWED, **AGAINST})
        self.assertEqual(code, 1)
        self.assertEqual(sorted(line.split(" ")[0] for line in out.splitlines()),
                         sorted(f"{path}:3:" for path in AGAINST))

    def test_a_folder_of_no_layer_is_a_fault(self):
        # a folder inside a layer's folder is not of that layer
        for folder in ("gadgets", "engine/extra", "platform"):
            with self.subTest(folder):
                code, out = run({**ALLOWED, f"{folder}/x.cpp": '#include "platform/text/t.h"'})
                self.assertEqual((code, out), (1, f"{folder}/x.cpp:1: belongs to no layer\n"))


if __name__ == "__main__":
    unittest.main()
