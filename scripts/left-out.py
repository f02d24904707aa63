#!/usr/bin/env python3
"""The index of calls that wait for a later library: every "left out" note in the sources.

  scripts/left-out.py                      two tables: notes by the library that holds them, and by the
                                           library they wait for, with counts
  scripts/left-out.py --waits-for LIB      the notes that wait for LIB, as file:line: text
  scripts/left-out.py --held-by LIB        the notes held by LIB (its folder's sources), as file:line: text
  scripts/left-out.py --buildable          the notes whose every library exists (its folder makes it): what
                                           could be wired now, unless the note's text says why not; with
                                           --held-by or --waits-for, only those notes
  scripts/left-out.py --check              fails (exit 1) on a note of an old form or a library name that no
                                           library bears, so that the form cannot drift

A call into a library that is not built yet is left out of the product and marked where it would be made:

    // left out(<library it waits for>): <what is called, and what the caller does meanwhile>

A note that waits for several libraries names them all, separated by commas: "left out(game/players,
game/network): ...". The note's text runs from its head to the end of its sentence (a comment line that ends
with a full stop), a blank comment line, a numbered step or the next note, whichever comes first.

Libraries are named as the project names them: "engine/" dropped from an engine library's folder
("graphics/render", "audio"; "effects" for engine/graphics/effects), the folder itself for the game, the
platform layers and the programs ("game/players", "platform/win32", "apps/wrakkmonger"). The libraries are the
folders whose CMakeLists.txt makes one, so a new library is known as soon as its folder is, and those that
the architecture names before their folders exist (PLANNED).

The old forms that --check refuses: "left out:" without a library (also "left out before it:" and the like),
"not built yet", "wired in with" and "wired in by", in the comments of engine/, game/, platform/ and apps/.
"""
import argparse
import re
import sys
from collections import Counter
from pathlib import Path

ROOTS = ("engine", "game", "platform", "apps")
SOURCE_SUFFIXES = {".h", ".hpp", ".inl", ".cpp", ".cc", ".c"}
# Libraries the architecture names whose folders are not made yet (every one it names has its folder now).
PLANNED = set()
# Engine folders whose library the project calls by another name.
RENAMED = {"graphics/effects": "effects"}
LIBRARY_MAKERS = re.compile(r"^\s*(qv_library|add_executable)\s*\(", re.MULTILINE)

# A mention of the form itself, "left out(<library>)", is no note.
NOTE = re.compile(r"\bleft out\((?!<)([^)]*)\)(:?)")
OLD_FORMS = [
    (re.compile(r"\bleft out(?: (?:before|after|between) (?:it|them))?\s*:", re.IGNORECASE), '"left out:" without a library'),
    (re.compile(r"\bnot built yet\b", re.IGNORECASE), '"not built yet"'),
    (re.compile(r"\bwired in (?:with|by)\b", re.IGNORECASE), '"wired in with/by"'),
]
STEP = re.compile(r"\d+\.\s")


def library_name(folder: str) -> str:
    name = folder[len("engine/"):] if folder.startswith("engine/") else folder
    return RENAMED.get(name, name)


def find_libraries(repo: Path):
    """The library folders (relative, with "/"), deepest first, and the set of library names (those with a
    folder and the planned ones)."""
    folders = []
    for root in ROOTS:
        for cmake in (repo / root).rglob("CMakeLists.txt"):
            if LIBRARY_MAKERS.search(cmake.read_text(errors="replace")):
                folders.append(cmake.parent.relative_to(repo).as_posix())
    folders.sort(key=lambda f: f.count("/"), reverse=True)
    return folders, {library_name(f) for f in folders} | PLANNED


def holder_of(path: str, folders) -> str:
    for folder in folders:
        if path.startswith(folder + "/"):
            return library_name(folder)
    parts = path.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def comment_start(line: str) -> int:
    """Where the line's // comment starts (outside string and character literals), or -1."""
    quote = None
    i = 0
    while i < len(line) - 1:
        c = line[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif line.startswith("//", i):
            return i
        i += 1
    return -1


class Note:
    def __init__(self, path, line, holder, libraries, text):
        self.path, self.line, self.holder, self.libraries, self.text = path, line, holder, libraries, text


def scan_file(repo: Path, path: Path, folders, notes, problems, known):
    rel = path.relative_to(repo).as_posix()
    lines = path.read_text(errors="replace").split("\n")
    holder = holder_of(rel, folders)
    for index, line in enumerate(lines):
        start = comment_start(line)
        if start < 0:
            continue
        comment = line[start + 2:]
        for pattern, what in OLD_FORMS:
            if pattern.search(comment):
                problems.append(f"{rel}:{index + 1}: {what}: {comment.strip()}")
        for match in NOTE.finditer(comment):
            libraries = [name.strip() for name in match.group(1).split(",")]
            if not match.group(2):
                problems.append(f"{rel}:{index + 1}: a left out(...) note without its colon")
            for name in libraries:
                if name not in known:
                    problems.append(f"{rel}:{index + 1}: no library is called {name!r}")
            notes.append(Note(rel, index + 1, holder, libraries, note_text(lines, index, start, match.end())))


def note_text(lines, index, start, end):
    """The note from its head on, with the comment lines that carry on its sentence."""
    first = lines[index]
    parts = [first[start + 2 + end:].strip()]
    indent = first[:start]
    if indent.strip():  # a comment after code on the same line
        return parts[0]
    following = index + 1
    while not parts[-1].endswith(".") and following < len(lines):
        line = lines[following]
        if not line.startswith(indent + "//") or line[len(indent):len(indent) + 2] != "//":
            break
        body = line[len(indent) + 2:].strip()
        if not body or STEP.match(body) or NOTE.search(body):
            break
        parts.append(body)
        following += 1
    return " ".join(parts)


def scan(repo: Path):
    folders, known = find_libraries(repo)
    notes, problems = [], []
    for root in ROOTS:
        for path in sorted((repo / root).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                scan_file(repo, path, folders, notes, problems, known)
    built = {library_name(folder) for folder in folders}
    for note in notes:
        note.buildable = all(name in built for name in note.libraries)
    return notes, problems


def print_table(title, counts, buildable):
    width = max([len("library")] + [len(name) for name in counts])
    print(f"{title}\n")
    print(f"  {'library':<{width}}  notes  buildable")
    for name, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
        print(f"  {name:<{width}}  {count:5d}  {buildable[name]:9d}")
    print(f"  {'(all)':<{width}}  {sum(counts.values()):5d}  {sum(buildable.values()):9d}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--waits-for", metavar="LIB", help="list the notes that wait for this library")
    parser.add_argument("--held-by", metavar="LIB", help="list the notes held by this library")
    parser.add_argument("--buildable", action="store_true",
                        help="list only the notes whose every library exists")
    parser.add_argument("--check", action="store_true", help="fail on old forms and unknown library names")
    args = parser.parse_args()
    repo = Path(__file__).resolve().parent.parent
    notes, problems = scan(repo)

    if args.check:
        for problem in problems:
            print(problem)
        if problems:
            print(f"left-out: {len(problems)} note(s) not of the form \"// left out(<library>): <what is called>\"")
            return 1
        print(f"left-out: {len(notes)} notes, all of the form")
        return 0
    if args.waits_for or args.held_by or args.buildable:
        chosen = [note for note in notes
                  if (not args.waits_for or args.waits_for in note.libraries)
                  and (not args.held_by or note.holder == args.held_by)
                  and (not args.buildable or note.buildable)]
        for note in chosen:
            print(f"{note.path}:{note.line}: ({', '.join(note.libraries)}) {note.text}")
        what = [f"wait for {args.waits_for}"] if args.waits_for else []
        what += [f"held by {args.held_by}"] if args.held_by else []
        print(f"{len(chosen)} {'buildable ' if args.buildable else ''}notes{' ' if what else ''}{' and '.join(what)}")
        return 0
    print_table("Notes by the library that holds them", Counter(note.holder for note in notes),
                Counter(note.holder for note in notes if note.buildable))
    print_table("Notes by the library they wait for (a note naming several counts for each)",
                Counter(name for note in notes for name in note.libraries),
                Counter(name for note in notes if note.buildable for name in note.libraries))
    return 0


if __name__ == "__main__":
    sys.exit(main())
