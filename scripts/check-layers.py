#!/usr/bin/env python3
"""Fails when an include crosses the layers the wrong way, naming each offending file:line.

  the SDK                  includes the standard library and its own headers only
  platform, core, inspect  no Qt, and nothing of the user interface (app/, devicepage/, ui/);
                           core is every other folder of src/: logging/, settings/, util/, ...
  devicepage               never app/
  inspect/                 included only by itself and the program (src/*.cpp)
  src/                     nothing of extensions/, but that inspect/ includes the V4L2 card
                           manager's finding of video devices, so that --inspect names the
                           devices the card manager opens (one finding, not two that may differ)
  our extensions           the SDK, Qt and their own headers; nothing of src/. Of theirs:
    extensions/common/       itself only
    extensions/shipped/      itself and common/: a module the program ships is built on
                             nothing of the demo's
    extensions/demo/         itself and common/

Usage: scripts/check-layers.py [ROOT]   (ROOT: the checkout, by default this script's parent)
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9_]+|Qt[A-Za-z0-9_]*/.*|q[a-z0-9_]+\.h)$")
SRC_FOLDERS = ("app", "devicepage", "extensions", "guard", "hwid", "inspect", "logging", "platform",
               "settings", "ui", "util")
UI_HEADERS = re.compile(r"^(app|devicepage|ui)/")
NO_QT = {"sdk", "platform", "core", "inspect"}


def layer_of(rel):
    """The layer of a file, by its path in the checkout; None for files outside the layers."""
    parts = rel.split("/")
    if parts[0] == "sdk" and len(parts) > 1 and parts[1] == "include":
        return "sdk"
    if parts[0] == "extensions":
        return "extension"
    if parts[0] != "src":
        return None
    if len(parts) == 2:
        return "program"
    folder = parts[1]
    if folder in ("app", "ui"):
        return "ui"
    if folder == "devicepage":
        return "devicepage"
    if folder == "platform":
        return "platform"
    if folder == "inspect":
        return "inspect"
    return "core"


def target_of(rel, spelled, quoted, root):
    """The include as a path below src/: beside the including file when it lies there (as a
    quoted include is looked up first), else as spelled, from src/ on the include path."""
    if quoted:
        here = os.path.normpath(os.path.join(os.path.dirname(rel), spelled))
        if os.path.exists(os.path.join(root, here)):
            return here[len("src/"):] if here.startswith("src/") else None
    return spelled


# What of extensions/ a layer of src/ may include.
SRC_EXTENSION_INCLUDES = {"inspect": ("shipped/v4l2/video_nodes.h",)}

# The folders of extensions/ each folder's files may include from, by the folder they lie in.
EXTENSION_INCLUDES = {"common": ("common",), "shipped": ("common", "shipped"), "demo": ("common", "demo")}


def extension_folder_of(path):
    """The folder of extensions/ (common, shipped, demo) a path in the checkout lies in, or None."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == "extensions" else None


def extension_target(rel, spelled, root):
    """A quoted include of one of our extensions as a path in the checkout: beside the file,
    else from extensions/, which every module of ours has on its include path; None when it
    is neither (a header of the SDK, of Qt or of the system)."""
    for here in (os.path.dirname(rel), "extensions"):
        path = os.path.normpath(os.path.join(here, spelled))
        if os.path.exists(os.path.join(root, path)):
            return path
    return None


def extension_problem(rel, spelled, root):
    target = extension_target(rel, spelled, root)
    if target is None:
        return None
    into, at = extension_folder_of(target), extension_folder_of(rel)
    if into is None or at not in EXTENSION_INCLUDES or into in EXTENSION_INCLUDES[at]:
        return None
    if at == "shipped" and into == "demo":
        return "a module the program ships includes nothing of the demo's"
    return "extensions/%s/ includes nothing of extensions/%s/" % (at, into)


def problem(layer, rel, spelled, quoted, root):
    if not quoted and QT_HEADER.match(spelled):
        if layer in NO_QT:
            return "Qt is not for the %s layer" % layer
        return None
    if layer == "extension" and quoted:
        why = extension_problem(rel, spelled, root)
        if why:
            return why
    target = target_of(rel, spelled, quoted, root)
    if layer == "sdk":
        if quoted and not spelled.startswith("zantrix/"):
            return "the SDK includes nothing but the standard library and zantrix/"
        return None
    if layer != "extension" and quoted and target is not None and not os.path.exists(os.path.join(root, "src", target)):
        if os.path.exists(os.path.join(root, "extensions", spelled)):
            if spelled in SRC_EXTENSION_INCLUDES.get(layer, ()):
                return None
            return "the program includes nothing of extensions/ but what SRC_EXTENSION_INCLUDES names"
    if target is None:
        return None
    top = target.split("/")[0]
    if top not in SRC_FOLDERS or not os.path.exists(os.path.join(root, "src", target)):
        return None  # a system header, or one of the extension's own
    if layer == "extension":
        if not os.path.exists(os.path.join(root, os.path.dirname(rel), spelled)):
            return "an extension builds on the SDK alone, not on src/"
        return None
    if layer in NO_QT and UI_HEADERS.search(target):
        return "the %s layer has no window: the user interface is above it" % layer
    if layer == "devicepage" and top == "app":
        return "the device pages never include app/: the page reaches the window through page_host.h"
    if top == "inspect" and layer not in ("inspect", "program"):
        return "only the program includes the inspector"
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    failures = 0
    for top in ("src", "sdk/include", "extensions"):
        for folder, _, files in sorted(os.walk(os.path.join(root, top))):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                layer = layer_of(rel)
                if layer is None:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        quoted = m.group(1) == '"'
                        why = problem(layer, rel, m.group(2), quoted, root)
                        if why:
                            failures += 1
                            print("%s:%d: %s: %s" % (rel, number, line.strip(), why))
    if failures:
        print("check-layers: %d include(s) cross the layers the wrong way" % failures, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
