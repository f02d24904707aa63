#!/usr/bin/env python3
"""Link-level layering check: no library defines a symbol that a library below it uses.

  scripts/check-link-layering.py BUILD_DIR      (a configured and built build folder)

scripts/check-layering.py checks the includes; this checks what the built static libraries reference,
which an include check cannot see: a function declared in a lower library's header (or by hand) and
defined in a higher one links only because the higher library happens to be on the program's link line,
and is a cycle all the same. For every static library of the build (CMake's code model gives them, with
their link dependencies, the same as the include check reads), `nm` lists what it defines and what it
leaves undefined; a symbol that a library leaves undefined and that only a library outside its own link
dependencies defines is reported, with both libraries. Weak definitions (inline functions and templates,
which every user instantiates) do not count, and neither do the allocation operators, which the engine
heap defines for every library below it too.
"""
import concurrent.futures
import importlib.util
import os
import re
import subprocess
import sys
from pathlib import Path

# operator new, new[], delete and delete[] in all their forms (sized, aligned, nothrow).
ALLOCATION = re.compile(r"^_Z(nw|na|dl|da)")
STRONG = set("TDBRGSCi")


def load_layering_module(repo: Path):
    found = importlib.util.spec_from_file_location("check_layering", repo / "scripts/check-layering.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def symbols(archive: Path):
    """(strongly defined, referenced but not defined) global symbols of a static library."""
    out = subprocess.run(["nm", "-g", "-P", "--no-sort", str(archive)], check=True, capture_output=True,
                         text=True).stdout
    defined, weak, undefined = set(), set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            undefined.add(name)
        elif kind in STRONG:
            defined.add(name)
        else:
            weak.add(name)
    return defined, undefined - defined - weak


def closure(name, targets):
    seen, todo = set(), [name]
    while todo:
        for dep in targets[todo.pop()]["deps"]:
            if dep in targets and dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def main() -> int:
    repo = Path(__file__).resolve().parent.parent
    if len(sys.argv) != 2:
        print("usage: scripts/check-link-layering.py BUILD_DIR", file=sys.stderr)
        return 2
    build = Path(sys.argv[1])
    build = build if build.is_absolute() else Path.cwd() / build
    targets, _ = load_layering_module(repo).load_codemodel(build, repo)
    libraries = {name: t["artifacts"][0] for name, t in targets.items()
                 if t["type"] == "STATIC_LIBRARY" and t["artifacts"]}
    missing = [name for name, archive in libraries.items() if not archive.is_file()]
    if missing:
        print(f"link layering: {', '.join(sorted(missing))} not built in {build}", file=sys.stderr)
        return 1

    jobs = int(os.environ.get("QV_JOBS") or os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
        listed = dict(zip(libraries, pool.map(symbols, libraries.values())))
    definers = {}
    for name, (defined, _) in listed.items():
        for symbol in defined:
            definers.setdefault(symbol, []).append(name)

    problems = []
    for name, (_, undefined) in sorted(listed.items()):
        below = closure(name, targets)
        for symbol in sorted(undefined):
            owners = definers.get(symbol)
            if not owners or ALLOCATION.match(symbol) or any(o in below for o in owners):
                continue
            problems.append((name, symbol, sorted(owners)))

    readable = demangle([symbol for _, symbol, _ in problems])
    for name, symbol, owners in problems:
        print(f"{name} uses {readable.get(symbol, symbol)}, defined in {' and '.join(owners)}, which "
              f"{'is' if len(owners) == 1 else 'are'} not below it (move the definition down, or reach "
              f"the higher library through an interface or hook table that {name} owns)", file=sys.stderr)
    if problems:
        print(f"link layering: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    print(f"link layering: {len(libraries)} libraries, every symbol they use is defined below them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
