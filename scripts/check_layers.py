#!/usr/bin/env python3
"""Fails when a file includes a header of a layer above its own, reaches the platform's extras
without a marked line, or includes a testing hook outside the tests and benchmarks.

Usage: check_layers.py [ROOT]       checks the tree at ROOT (default: this script's project)
       check_layers.py --self-test  plants each kind of violation in a scratch tree and expects it caught
"""
import os
import re
import sys
import tempfile

# Lowest first: a file may include headers of its own layer and of those below it.
LAYERS = ["Platform", "Lib", "Source/Core", "Source/Visuals", "Source/Player", "Source/App"]
# Above every layer: they may include anything the CMake lists let them see.
TOP = ["tests", "bench"]
# The UI texts are one header that the DJ and the shell share.
SHARED = {"Source/App/UIText.hpp": "Source/Player"}
# What a system file writes beside an include of a platform extra, saying why it needs one.
MARK = re.compile(r"past the platform's interface: \S", re.IGNORECASE)
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp")


def layer_of(path):
    for rank, layer in enumerate(LAYERS):
        if path == layer or path.startswith(layer + "/"):
            return rank
    if path.split("/")[0] in TOP:
        return len(LAYERS)
    return None


def header_rank(path):
    if path in SHARED:
        return LAYERS.index(SHARED[path])
    return layer_of(path)


def platform_part(path):
    """("Platform/Console", "extras") for Platform/Console/extras/cp437.h; None outside Platform."""
    parts = path.split("/")
    if parts[0] != "Platform" or len(parts) < 4:
        return None
    return "/".join(parts[:2]), parts[2]


def comment_above(lines, index):
    """The // comment lines right above lines[index], joined."""
    start = index
    while start > 0 and lines[start - 1].lstrip().startswith("//"):
        start -= 1
    return " ".join(line.strip().lstrip("/").strip() for line in lines[start:index])


def sources(root):
    for top in LAYERS[:2] + ["Source"] + TOP:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check(root):
    missing = [top for top in LAYERS + TOP if not os.path.isdir(os.path.join(root, top))]
    if missing:
        # A layer moved or renamed would otherwise leave nothing to check.
        return ["layer folder not found: " + top for top in missing]
    files = list(sources(root))
    by_name = {}
    for path in files:
        by_name.setdefault(os.path.basename(path), []).append(path)

    # The header beside the including file, or else every project header of that name: an
    # ambiguous name is checked against all of them rather than passed over.
    def resolve(including, name):
        beside = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, "/")
        candidates = by_name.get(os.path.basename(name), [])
        if beside in candidates:
            return [beside]
        return [p for p in candidates if p.endswith("/" + name)]

    faults = []
    for path in files:
        rank = layer_of(path)
        if rank is None:
            faults.append("%s: in no layer; add its folder to LAYERS" % path)
            continue
        own = platform_part(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            lines = text.read().split("\n")
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            for header in resolve(path, match.group(1)) if match else []:
                where = "%s:%d: %s" % (path, number, match.group(1))
                if header_rank(header) > rank:
                    faults.append("%s: a header of a layer above (%s)" % (where, header))
                part = platform_part(header)
                if not part or (own and own[0] == part[0]) or rank == len(LAYERS):
                    continue
                folder, kind = part
                if kind == "testing":
                    faults.append("%s: a testing hook outside tests/ and bench/" % where)
                elif kind == "src":
                    faults.append("%s: a private header of %s" % (where, folder))
                elif kind == "extras":
                    marked = MARK.search(line) or MARK.search(comment_above(lines, number - 1))
                    if rank == 0:
                        faults.append("%s: another platform layer's extra" % where)
                    elif not marked:
                        faults.append("%s: a platform extra without a line that says why it is "
                                      "\"past the platform's interface: ...\"" % where)
    return faults


def self_test():
    plants = {
        # file: (contents, the part of the fault's text that must name it)
        "Platform/Console/include/Windows.h": ("", None),
        "Platform/Console/extras/cp437.h": ("", None),
        "Platform/Console/testing/console_testing.h": ("", None),
        "Platform/Console/src/Internal.h": ("", None),
        "Platform/Console/src/Output.cpp": ('#include "console_testing.h"\n#include "Internal.h"\n', None),
        "Platform/FMOD/src/Api.cpp": ('#include "cp437.h"\n', "Api.cpp:1: cp437.h: another platform layer's extra"),
        "Source/Shell/Main.cpp": ("", "Source/Shell/Main.cpp: in no layer"),
        "Lib/ZTest/ZTest.hpp": ("", None),
        "Lib/ZConsole/ZConsole.cpp": ('#include "AudioSystem.hpp"\n', "ZConsole.cpp:1: AudioSystem.hpp: a header of a layer above"),
        "Source/Core/AudioSystem.hpp": ('#include "ZTest.hpp"\n#include "Windows.h"\n', None),
        "Source/Visuals/Glyphs.cpp": ('// Past the platform\'s interface: the\n// one table\n#include "cp437.h"\n', None),
        "Source/Visuals/Far.cpp": ('// past the platform\'s interface: far\n\n#include "cp437.h"\n', "Far.cpp:3: cp437.h: a platform extra"),
        "Source/Visuals/Bare.cpp": ('#include "cp437.h"  // needs it\n', "Bare.cpp:1: cp437.h: a platform extra"),
        "Source/Player/DJ.cpp": ('#include "UIText.hpp"\n#include "Menu.hpp"\n', "DJ.cpp:2: Menu.hpp: a header of a layer above"),
        "Source/App/UIText.hpp": ("", None),
        "Source/Core/Names.hpp": ("", None),
        "Source/App/Names.hpp": ("", None),
        "Source/Visuals/Named.cpp": ('#include "Names.hpp"\n', "Named.cpp:1: Names.hpp: a header of a layer above (Source/App/Names.hpp)"),
        "Source/App/Menu.hpp": ("", None),
        "Source/App/Lounge.cpp": ('#include "console_testing.h"\n', "Lounge.cpp:1: console_testing.h: a testing hook"),
        "Source/App/Screens.cpp": ('#include "Internal.h"\n', "Screens.cpp:1: Internal.h: a private header"),
        "tests/App/MenuTest.cpp": ('#include "Menu.hpp"\n#include "console_testing.h"\n#include "cp437.h"\n', None),
        "bench/Console/Bench.cpp": ('#include "console_testing.h"\n', None),
    }
    with tempfile.TemporaryDirectory() as root:
        for path, (contents, _) in plants.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(contents)
        faults = check(root)
    expected = [want for _, want in plants.values() if want]
    caught = [want for want in expected if any(want in fault for fault in faults)]
    stray = [fault for fault in faults if not any(want in fault for want in expected)]
    for want in expected:
        print(("caught:      " if want in caught else "NOT CAUGHT:  ") + want)
    for fault in stray:
        print("not planted: " + fault)
    return len(caught) == len(expected) and not stray


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 0 if self_test() else 1
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(root)
    for fault in faults:
        print(fault)
    if not faults:
        print("Every include keeps to its layer")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
