#!/usr/bin/env python3
"""Fails when a source file includes what its layer may not reach.

Usage: check_layers.py <source root>

The layers and what each may include, as ARCHITECTURE.md draws them. A rule
names folders ("gl/") or single headers ("ffgl/ffgl_abi.h"); a file may always
include from its own folder. Tests, benchmarks and tools may reach anything
and are not scanned. Besides the layer table:

- Project headers are included in quotes by their path from the source root
  (which is on every include path): no angle brackets, no "..".
- An effect lives in its own folder under effects/, never directly in it.
- A single header a layer may include lends it nothing more: what that header
  includes, and so on, must be reachable from the includer's layer too.
- GL headers come only through gl/gl_api.h (and, below every other layer, in
  the kit's own GL loader).
- The subject worker's side of analysis/ (the worker, the frame analyzer and
  the per-frame analysis steps: every analysis/ file but the render thread's)
  reaches nothing of gl/, not even through other headers.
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

# The files that may include GL's own headers: the loader header every layer
# above the kit uses, and the kit's GL loader (the kit includes no layer).
GL_HEADER_FILES = {GL_API, "ffgl/ffgl_gl_loader.cpp"}
GL_HEADER = re.compile(r"^(GL|GLES\d*|OpenGL)/|^glew\.h$")

# The render thread's side of the subject stage; every other analysis/ file is
# the worker's.
RENDER_SIDE = {
    "analysis/network_mask_pass.h",
    "analysis/network_mask_pass.cpp",
    "analysis/pass_uniforms.h",
    "analysis/subject.h",
    "analysis/subject.cpp",
    "analysis/subject_gpu.h",
    "analysis/subject_gpu.cpp",
    "analysis/subject_off.cpp",
    "analysis/subject_passes.h",
    "analysis/subject_passes.cpp",
}
# Worker files that still reach gl/ through a header, with the reason. Printed
# as notes, not failures; each goes when its reason does.
WORKER_WAIVERS: dict[tuple[str, str], str] = {}

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".inl"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def layer_of(relative):
    """The layer key a file belongs to and its own folder, or (None, None)."""
    parts = relative.split("/")
    if len(parts) >= 3 and parts[0] == "effects":
        return "effects/*/", "effects/" + parts[1] + "/"
    key = parts[0] + "/"
    return (key, key) if key in LAYERS and len(parts) >= 2 else (None, None)


def rule_allows(include, own_folder, rules):
    if include.startswith(own_folder):
        return True
    return any(include.startswith(rule) if rule.endswith("/") else include == rule
               for rule in rules)


class Tree:
    def __init__(self, root):
        self.root = root
        layer_folders = {key.split("/")[0] for key in LAYERS}
        self.folders = layer_folders | {path.name for path in root.iterdir() if path.is_dir()}
        self.cache = {}

    def includes(self, relative):
        """(bracket, path) of every include of a file of the tree."""
        if relative not in self.cache:
            path = self.root / relative
            text = path.read_text(encoding="utf-8", errors="replace") if path.is_file() else ""
            self.cache[relative] = INCLUDE.findall(text)
        return self.cache[relative]

    def is_project(self, include):
        return include.split("/")[0] in self.folders

    def reached(self, header):
        """Project headers a header includes, directly or through others."""
        seen, todo = set(), [header]
        while todo:
            for _, include in self.includes(todo.pop()):
                if self.is_project(include) and include not in seen:
                    seen.add(include)
                    todo.append(include)
        return seen


def check_file(tree, relative, found, notes):
    key, own = layer_of(relative)
    if relative.startswith("effects/") and relative.count("/") == 1:
        found.append(f"{relative}: an effect lives in its own folder under effects/")
        return
    if key is None:
        return
    rules = LAYERS[key]
    worker_side = key == "analysis/" and relative not in RENDER_SIDE
    for bracket, include in tree.includes(relative):
        where = f"{relative}: includes {bracket}{include}{'>' if bracket == '<' else bracket}"
        if GL_HEADER.search(include):
            if relative not in GL_HEADER_FILES:
                found.append(f"{where}; GL headers come only through {GL_API}")
            continue
        if not tree.is_project(include) and ".." not in include.split("/"):
            continue  # a system or library header
        if bracket == "<":
            found.append(f"{where}; project headers are included in quotes")
        if ".." in include.split("/"):
            found.append(f"{where}; include by the path from the source root, without ..")
            continue
        if not rule_allows(include, own, rules):
            found.append(f"{where}, which {key} may not reach")
            continue
        reached = tree.reached(include)
        if include not in own and not any(include.startswith(r) for r in rules if r.endswith("/")):
            # A single-header exemption: its own includes must be in reach too.
            for header in sorted(reached):
                if not rule_allows(header, own, rules):
                    found.append(f"{where}, which reaches \"{header}\" through it; "
                                 f"{key} may not reach that")
        gl = sorted(h for h in reached if h.startswith("gl/"))
        if worker_side and (gl or include.startswith("gl/")):
            what = f"{where}, which reaches {', '.join(gl)}" if gl else where
            waiver = WORKER_WAIVERS.get((relative, include))
            if waiver:
                notes.append(f"note: {what} ({waiver})")
            else:
                found.append(f"{what}; the subject worker's side reaches nothing of gl/")


def check(root):
    tree = Tree(root)
    found, notes = [], []
    folders = sorted({key.split("/")[0] for key in LAYERS})
    for folder in folders:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                check_file(tree, path.relative_to(root).as_posix(), found, notes)
    return found, notes


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found, notes = check(pathlib.Path(sys.argv[1]))
    for line in notes + found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
