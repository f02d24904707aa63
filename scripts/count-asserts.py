#!/usr/bin/env python3
"""The engine asserts, counted per library: how many checks of what a caller must hold each library makes.

  scripts/count-asserts.py               a table per library of engine/, game/ and platform/ (lines, asserts,
                                         asserts per 1,000 lines) and the totals per area
  scripts/count-asserts.py --markdown    the same table in Markdown (docs/layout.md keeps one)
  scripts/count-asserts.py --list LIB    every assert of the libraries whose folder starts with LIB, as
                                         file:line: macro
  scripts/count-asserts.py --root DIR    count another checkout
  scripts/count-asserts.py --probe       check the counter on small sources of its own (PROBES)

A library is the deepest folder whose CMakeLists.txt declares one (qv_library): engine/network/bits is a
library of its own, so its files count there and not in engine/network. Lines are every line of the
library's .h, .hpp, .inl, .cpp and .cc files. An assert is a use of one of ASSERT_MACROS outside comments,
strings and preprocessor lines, so the macros' own definitions and a commented-out check do not count.
"""
import argparse
import re
import sys
from collections import defaultdict
from pathlib import Path

AREAS = ("engine", "game", "platform")
SUFFIXES = {".h", ".hpp", ".inl", ".cpp", ".cc"}
# The engine's assert macros (engine/system/diag/qv_Assert.h): on in the checking build, nothing in release.
ASSERT_MACROS = ("QV_ASSERT", "QV_ASSERT_MSG", "QV_ASSERT_TEXT")
LIBRARY = re.compile(r"^\s*qv_library\s*\(", re.MULTILINE)

# What the counter must drop before it looks for a macro: comments, strings, characters and preprocessor
# lines (with their continuations).
SKIPPED = re.compile(
    r"""//[^\n]*
      | /\*.*?\*/
      | R"(?P<delim>[^(\s]*)\((?:.|\n)*?\)(?P=delim)"
      | (?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"
      | (?:u8|u|U|L)?'(?:\\.|[^'\\\n])+'
      | ^[ \t]*\#(?:[^\n\\]|\\.)*""",
    re.VERBOSE | re.DOTALL | re.MULTILINE)
USE = re.compile(r"\b(" + "|".join(ASSERT_MACROS) + r")\s*\(")

PROBES = [
    ("QV_ASSERT(a);\nQV_ASSERT_MSG(b, \"b\");\nQV_ASSERT_TEXT(c, t);\n", 3),
    ("// QV_ASSERT(a);\n/* QV_ASSERT(b); */\nconst char* s = \"QV_ASSERT(c)\";\n", 0),
    ("#define QV_ASSERT(cond) \\\n    QV_ASSERT_MSG(cond, #cond)\nint x;\n", 0),
    ("QV_ASSERT_PHYSICS_THREAD();\nQV_ASSERTS_ENABLED;\nif (x) QV_ASSERT (y);\n", 1),
]


def asserts_in(text):
    """(line, macro) of every assert in the text."""
    kept = SKIPPED.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    return [(kept.count("\n", 0, m.start()) + 1, m.group(1)) for m in USE.finditer(kept)]


def probe():
    failed = 0
    for source, expected in PROBES:
        found = len(asserts_in(source))
        if found != expected:
            failed += 1
            print(f"count-asserts probe: {source!r}\n  expected {expected}\n  found    {found}")
    print(f"count-asserts probe: {len(PROBES) - failed} passed, {failed} failed")
    return failed


def libraries(root):
    """The folders below the repo that declare a library, deepest first."""
    found = [p.parent.relative_to(root) for area in AREAS for p in (root / area).rglob("CMakeLists.txt")
             if LIBRARY.search(p.read_text(errors="replace"))]
    return sorted(found, key=lambda p: (-len(p.parts), str(p)))


def owner(rel, folders):
    for folder in folders:
        if rel.parts[:len(folder.parts)] == folder.parts:
            return folder.as_posix()
    return None


def count(root):
    """{library: [lines, asserts, [(file, line, macro)]]}."""
    folders = libraries(root)
    table = defaultdict(lambda: [0, 0, []])
    for area in AREAS:
        for path in sorted((root / area).rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            rel = path.relative_to(root)
            library = owner(rel, folders)
            if library is None:
                continue
            text = path.read_text(errors="replace")
            row = table[library]
            row[0] += text.count("\n") + (0 if not text or text.endswith("\n") else 1)
            found = asserts_in(text)
            row[1] += len(found)
            row[2] += [(rel.as_posix(), line, macro) for line, macro in found]
    return table


def per_thousand(asserts, lines):
    return 1000.0 * asserts / lines if lines else 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--list", metavar="LIB")
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--probe", action="store_true", help="check the counter on its own small sources")
    args = parser.parse_args()
    if args.probe:
        return 1 if probe() else 0
    table = count(args.root)
    if args.list is not None:
        for library in sorted(table):
            if library.startswith(args.list):
                for rel, line, macro in table[library][2]:
                    print(f"{rel}:{line}: {macro}")
        return 0
    rows = [(library, table[library][0], table[library][1]) for library in sorted(table)]
    for area in AREAS:
        inside = [r for r in rows if r[0].split("/")[0] == area]
        rows.append((f"{area} (all)", sum(r[1] for r in inside), sum(r[2] for r in inside)))
    rows.append(("all", sum(table[lib][0] for lib in table), sum(table[lib][1] for lib in table)))
    if args.markdown:
        print("| library | lines | asserts | per 1,000 lines |\n|---|---:|---:|---:|")
        for name, lines, asserts in rows:
            print(f"| `{name}` | {lines:,} | {asserts:,} | {per_thousand(asserts, lines):.2f} |")
        return 0
    print(f"{'library':32}{'lines':>10}{'asserts':>10}{'per 1,000':>11}")
    for name, lines, asserts in rows:
        print(f"{name:32}{lines:>10}{asserts:>10}{per_thousand(asserts, lines):>11.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
