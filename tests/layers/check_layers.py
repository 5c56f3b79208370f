#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer it may not reach.

Usage: check_layers.py <source root>

The layers and what each may include, as ARCHITECTURE.md draws them. A rule
names folders ("gl/") or single headers ("ffgl/ffgl_abi.h"); a file may always
include from its own folder. Only project includes ("folder/file.h") are
checked; tests, benchmarks and tools may reach anything and are not scanned.
"""
import pathlib
import re
import sys

ABI = "ffgl/ffgl_abi.h"
GL_API = "gl/gl_api.h"
# The table of GL state a host expects back: fxhost check compares plug-ins
# against the same defaults the project's modules reset to.
GL_STATE = "gl/gl_state.h"
SCENE_RECORD = "analysis/scene_info.h"
DESCRIPTOR = "shell/effect_descriptor.h"

# Folder (or folder pattern ending in "*/") -> what it may include.
LAYERS = {
    "ffgl/": [],
    "log/": [ABI],
    "gl/": ["log/"],
    "effect/": ["gl/", "log/", SCENE_RECORD],
    "effects/*/": ["effect/", "gl/", "log/", SCENE_RECORD, DESCRIPTOR],
    "nn/": ["log/"],
    "analysis/": ["nn/", "gl/", "log/"],
    "shell/": ["ffgl/", "log/", "effect/", "gl/", "analysis/", SCENE_RECORD],
    "host/": [ABI, GL_API, GL_STATE],
}

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".inl"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(relative):
    """The layer key a file belongs to, or None when it is not checked."""
    parts = relative.split("/")
    if len(parts) >= 3 and parts[0] == "effects":
        return "effects/*/", "effects/" + parts[1] + "/"
    key = parts[0] + "/"
    return (key, key) if key in LAYERS and len(parts) >= 2 else (None, None)


def allowed(include, own_folder, rules):
    if include.startswith(own_folder):
        return True
    return any(include.startswith(rule) if rule.endswith("/") else include == rule
               for rule in rules)


def crossings(root):
    found = []
    folders = sorted({key.split("/")[0] for key in LAYERS})
    paths = [path for folder in folders for path in sorted((root / folder).rglob("*"))]
    for path in paths:
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(root).as_posix()
        key, own = layer_of(relative)
        if key is None:
            continue
        for include in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if "/" in include and not allowed(include, own, LAYERS[key]):
                found.append(f"{relative}: includes \"{include}\", which {key} may not reach")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = crossings(pathlib.Path(sys.argv[1]))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
