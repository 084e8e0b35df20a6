#!/usr/bin/env python3
"""scripts/check-layers.py on copies of the checkout: the copy as it is passes, and an include
planted the wrong way fails, named by file and line."""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECKOUT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(CHECKOUT, "scripts", "check-layers.py")
CHECKED = ("src", os.path.join("sdk", "include"), "extensions")  # what the check reads


@contextlib.contextmanager
def copy_of_the_checkout():
    with tempfile.TemporaryDirectory() as root:
        for part in CHECKED:
            shutil.copytree(os.path.join(CHECKOUT, part), os.path.join(root, part))
        yield root


def run_check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_the_checkout_as_it_is_passes(self):
        with copy_of_the_checkout() as root:
            result = run_check(root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_an_include_planted_the_wrong_way_fails_naming_its_line(self):
        cases = [
            # logging/ lies below the user interface, whatever the file is called.
            ("src/logging/planted.cpp", '#include "ui/dialog_units.h"', "the core layer has no window"),
            ("src/logging/log_window.cpp", '#include "ui/log_window.h"', "the core layer has no window"),
            ("src/logging/planted.h", '#include "app/zantrix_app.h"', "the core layer has no window"),
            ("src/logging/planted.h", "#include <QWidget>", "Qt is not for the core layer"),
            ("src/platform/planted.cpp", '#include "ui/log_window.h"', "the platform layer has no window"),
            ("src/devicepage/planted.cpp", '#include "app/zantrix_app.h"', "the device pages never include app/"),
        ]
        for rel, include, why in cases:
            with self.subTest(file=rel, include=include), copy_of_the_checkout() as root:
                with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                    f.write("// planted\n\n%s\n" % include)
                result = run_check(root)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual(len(lines), 1, result.stdout)
                self.assertTrue(lines[0].startswith("%s:3: %s: %s" % (rel, include, why)), lines[0])
                self.assertIn("1 include(s) cross the layers the wrong way", result.stderr)


if __name__ == "__main__":
    unittest.main()
