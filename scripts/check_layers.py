#!/usr/bin/env python3
"""Fails when a folder includes or links what its layer may not use.

Each folder may use the folders and libraries of its row, whatever those folders may use in
turn, except what its row says it never uses. Tests, benchmarks and fuzz targets mirror their
folder: they may also use the test support and the folders beside theirs, never one above. Folders still to come are listed so that they are
checked from their first file.
"""

import os
import re
import subprocess
import sys

# folder: (folders it uses, libraries it uses, what it never uses)
PLATFORM = ["platform/foundation", "platform/osa", "platform/volumes", "platform/medialibrary",
            "platform/media"]
LAYERS = {
    "devicefile": ([], [], ["qt"]),
    "ipoddb_api": (["devicefile"], ["zlib", "freeimage"], ["qt"]),
    "devlatch": (["devicefile"], [], ["qt"]),
    "platform/foundation": (["devicefile"], ["qt-core", "libplist"], ["FrontUI"]),
    "platform/osa": (["platform/foundation"], ["qt-core", "lua"], ["FrontUI"]),
    "platform/volumes": (["platform/foundation"], ["qt-core"], ["FrontUI"]),
    "platform/medialibrary": (
        ["devicefile", "platform/foundation", "platform/osa", "platform/volumes",
         "platform/media"],
        ["qt-core", "sqlite", "libgpod", "glib", "taglib"], ["FrontUI"]),
    "platform/media": (["platform/foundation"], ["qt-core", "ffmpeg", "libdvdread", "sdl2"],
                       ["FrontUI", "qt-widgets", "qt-gui", "platform/appkit"]),
    "platform/appkit": (["platform/foundation"],
                        ["qt-core", "qt-gui", "qt-widgets", "qt-svg", "qt-svgwidgets", "qt-dbus"],
                        ["FrontUI"]),
    "FrontUI/access": (["ipoddb_api"] + PLATFORM, ["qt-core"],
                       ["qt-widgets", "qt-gui", "platform/appkit"]),
    "FrontUI/transfer": (["FrontUI/access"] + PLATFORM, ["libzip", "qt-xml"],
                         ["qt-widgets", "qt-gui", "platform/appkit"]),
    "FrontUI/widgets": (["FrontUI/access", "platform/appkit"], [], []),
    "FrontUI/player": (["FrontUI/widgets", "FrontUI/access", "platform/media"], [], []),
    "FrontUI/transfer/windows": (["FrontUI/transfer", "FrontUI/widgets", "FrontUI/access"], [], []),
    "FrontUI/browsers": (
        ["FrontUI/player", "FrontUI/widgets", "FrontUI/transfer", "FrontUI/access"], [],
        ["FrontUI/folders", "FrontUI/shell"]),
    "FrontUI/folders": (
        ["FrontUI/player", "FrontUI/widgets", "FrontUI/transfer", "FrontUI/access"], [],
        ["FrontUI/browsers", "FrontUI/shell"]),
    "FrontUI/shell": (["FrontUI/browsers", "FrontUI/folders", "FrontUI/transfer/windows",
                       "FrontUI/player"], ["qt-network"], []),
    # The build's own tool that packs the stored scripts.
    "tools/scriptpack": (["FrontUI/access"], [], []),
}

# Test support and what it may use; a mirror of a folder may use it too.
SUPPORT = {
    # The widget test main waits for the foundation's workers before the application goes.
    "tests/support": ["platform/foundation", "qt-core", "qt-widgets", "gtest", "libgpod", "glib"],
    "tests/fixtures": ["ipoddb_api", "zlib", "freeimage"],
    "bench/support": ["benchmark"],
}
MIRRORS = ["tests", "bench", "fuzz"]
# Tests also drive Qt's test helpers and write device volumes with libgpod.
TEST_LIBS = ["gtest", "benchmark", "libfuzzer", "qt-test", "libgpod", "glib"]

# Libraries by the first part of a header's path (angle brackets); anything else in angle
# brackets is the C++ or C library or the system's.
HEADER_LIBS = {
    "zlib.h": "zlib", "FreeImage.h": "freeimage", "sqlite3.h": "sqlite", "gpod": "libgpod",
    "glib.h": "glib", "glib": "glib", "taglib": "taglib", "lua.hpp": "lua", "lua.h": "lua",
    "lualib.h": "lua", "lauxlib.h": "lua", "plist": "libplist", "SDL2": "sdl2", "SDL.h": "sdl2",
    "libavformat": "ffmpeg", "libavcodec": "ffmpeg", "libavutil": "ffmpeg",
    "libswscale": "ffmpeg", "libswresample": "ffmpeg", "dvdread": "libdvdread", "zip.h": "libzip",
    "gtest": "gtest", "gmock": "gtest", "benchmark": "benchmark",
}
# Link names of CMake targets that are libraries of the table.
LINK_LIBS = {"Qt6::Core": "qt-core", "Qt6::Gui": "qt-gui", "Qt6::Widgets": "qt-widgets",
             "Qt6::Svg": "qt-svg", "Qt6::SvgWidgets": "qt-svgwidgets", "Qt6::DBus": "qt-dbus",
             "Qt6::Xml": "qt-xml"}

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def allowed(folder):
    """Folders and libraries a folder may use."""
    uses, libs, never = LAYERS[folder]
    out = set(libs)
    for lower in uses:
        out.add(lower)
        out |= allowed(lower)
    return {u for u in out if not forbids(never, u)}


def forbids(never, used):
    return any(used == n or used.startswith(n + "/") or used.startswith(n + "-") for n in never)


def owner(path, folders):
    """The folder of the table a path lies in, the deepest one first."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def qt_modules():
    """Header name to Qt module, from the installed Qt headers."""
    roots = []
    try:
        out = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_HEADERS"], capture_output=True,
                             text=True, check=False).stdout.strip()
        if out:
            roots.append(out)
    except OSError:
        pass
    roots += ["/usr/include/x86_64-linux-gnu/qt6", "/usr/include/aarch64-linux-gnu/qt6",
              "/usr/include/qt6"]
    modules = {}
    for root in roots:
        if not os.path.isdir(root):
            continue
        for module in sorted(os.listdir(root)):
            if not module.startswith("Qt"):
                continue
            name = "qt-" + module[2:].lower()
            for header in os.listdir(os.path.join(root, module)):
                modules.setdefault(header, name)
        break
    return modules


QT = qt_modules()
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def library_of(header):
    first = header.split("/")[0]
    if first.startswith("Qt") and "/" in header:
        return "qt-" + first[2:].lower()
    if header.startswith("Q"):
        return QT.get(header, "qt-unknown")
    return HEADER_LIBS.get(first, HEADER_LIBS.get(header))


def resolve(includer, text, files):
    """The repository path of a quoted include, or None for a generated one."""
    here = os.path.dirname(includer)
    top = includer.split("/")[0]
    candidates = [os.path.normpath(os.path.join(here, text)), text]
    if top in MIRRORS:
        candidates += ["tests/" + text, "bench/" + text]
    for c in candidates:
        if c in files:
            return c
    if "/" in text:
        return text
    # A fixture header reached through a test's include folder.
    same = [f for f in files if f.startswith(top + "/") and os.path.basename(f) == text]
    return same[0] if len(same) == 1 else None


def expand(uses):
    """What a list of folders and libraries allows, with what those folders may use."""
    out = set(uses)
    for u in uses:
        if u in LAYERS:
            out |= allowed(u)
    return out


def rules_for(path):
    """(folder, set of what it may use) for a file, or None when the table is silent."""
    top = path.split("/")[0]
    if top not in MIRRORS:
        folder = owner(path, list(LAYERS))
        return (folder, allowed(folder)) if folder else None
    support = owner(path, list(SUPPORT))
    if support:
        return support, expand(SUPPORT[support])
    mirrored = owner(path[len(top) + 1:], list(LAYERS))
    if mirrored is None:
        return None
    # A test may also check against a folder beside its own, never one above it.
    base = {f for f in LAYERS if f == mirrored or mirrored not in allowed(f)}
    base |= allowed(mirrored)
    return top + "/" + mirrored, (base | set(SUPPORT) | set(TEST_LIBS) |
                                  {m + "/" + b for m in MIRRORS for b in base})


def used_folder(path):
    """The table's folder (or a mirror of one) that a repository path lies in."""
    top = path.split("/")[0]
    if top in MIRRORS:
        support = owner(path, list(SUPPORT))
        if support:
            return support
        inner = owner(path[len(top) + 1:], list(LAYERS))
        return top + "/" + inner if inner else None
    return owner(path, list(LAYERS))


def permitted(used, mine, folder):
    if used is None or used == folder:
        return True
    if used in mine:
        return True
    # A folder's mirror may use its own sub-folders' mirrors, a folder its own sub-folders.
    return used.startswith(folder + "/")


def check_includes(files):
    problems = []
    for path in sorted(files):
        if not path.endswith((".cpp", ".h", ".hpp", ".cc")):
            continue
        rules = rules_for(path)
        if rules is None:
            continue
        folder, mine = rules
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            kind, header = m.group(1), m.group(2)
            if kind == "<":
                used = library_of(header)
                if used is None:
                    continue
                ok = used in mine
            else:
                target = resolve(path, header, files)
                if target is None:
                    continue
                used = used_folder(target)
                ok = permitted(used, mine, folder)
            if not ok:
                problems.append(f"{path}:{line}: {folder} may not include {header} ({used})")
    return problems


TARGET = re.compile(r"velmora_library\(\s*([A-Za-z0-9_]+)")
LINKS = re.compile(r"(?:PUBLIC_LIBS|PRIVATE_LIBS|LIBS|PUBLIC|PRIVATE|INTERFACE)\s+([^)]*)")


def check_links(files):
    lists = [f for f in files if os.path.basename(f) == "CMakeLists.txt"]
    targets = {}
    for path in lists:
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            for name in TARGET.findall(f.read()):
                targets[name] = os.path.dirname(path)
    problems = []
    for path in sorted(lists):
        folder_path = os.path.dirname(path)
        rules = rules_for(folder_path + "/CMakeLists.txt")
        if rules is None:
            continue
        folder, mine = rules
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            text = f.read()
        for call in re.finditer(r"(velmora_\w+|target_link_libraries)\(([^)]*)\)", text):
            for words in LINKS.findall(call.group(2)):
                for word in words.split():
                    if word.startswith("velmora::"):
                        where = targets.get(word[len("velmora::"):])
                        used = used_folder(where) if where else None
                        ok = permitted(used, mine, folder)
                    elif word in LINK_LIBS:
                        used = LINK_LIBS[word]
                        ok = used in mine
                    else:
                        continue
                    if not ok:
                        line = text.count("\n", 0, call.start()) + 1
                        problems.append(f"{path}:{line}: {folder} may not link {word} ({used})")
    return problems


def main():
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                            cwd=ROOT, capture_output=True, text=True, check=True).stdout
    files = {f for f in listed.splitlines() if os.path.isfile(os.path.join(ROOT, f))}
    if not QT:
        print("layers: no Qt headers found to tell Qt's modules apart", file=sys.stderr)
        return 2
    problems = check_includes(files) + check_links(files)
    for p in problems:
        print(p)
    if problems:
        print(f"layers: {len(problems)} forbidden arrows")
        return 1
    print(f"layers: {len(files)} files, no forbidden arrows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
