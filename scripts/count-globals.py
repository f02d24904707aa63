#!/usr/bin/env python3
"""The process-wide mutable state that lives outside a state record, counted per area.

  scripts/count-globals.py                 a table per area of engine/ and game/ (the library folder:
                                           engine/system, game/race ...) and its total
  scripts/count-globals.py --list [AREA]   every finding as file:line: kind name, optionally of the areas
                                           whose folder starts with AREA (engine/files, engine/graphics/data)
  scripts/count-globals.py --root DIR      count another checkout
  scripts/count-globals.py --probe         check the reader on small sources of its own (PROBES)

What it counts, in the .h and .cpp files of engine/ and game/:
  variables  definitions at namespace scope (and static data members of classes, in or out of the class)
             that can change: neither const nor constexpr, nor thread_local;
  references references at namespace scope (`auto& g_x = qv_Area_State().x;`): names that only forward
             into a record;
  locals     function-local statics that can change (a static const or constexpr table is a constant);
  thread     thread_local variables, at any scope: per-thread scratch, which a record cannot hold. Not part
             of the total, listed so that they stay known;
  records    the state records themselves: the statics of an accessor qv_<Area>_State() and of
             qv_ProcessState_Static, which makes them. Not part of the total.
A declaration is const when the const applies to the object itself: `const char* g_name` changes,
`const char* const kName` does not. `extern` declarations are not definitions and are skipped, so a
variable declared in a header and defined in a source counts once.

It reads tokens, not a compiler's tree: comments, strings and preprocessor lines are dropped, braces are
classified (namespace, class, function body, initialiser) from the tokens before them. Good enough to
follow a count over time; --list shows what it found when a number looks wrong.
"""
import argparse
import re
import sys
from collections import defaultdict
from pathlib import Path

ROOTS = ("engine", "game")
SUFFIXES = {".h", ".hpp", ".inl", ".cpp", ".cc"}
KINDS = ("variables", "references", "locals")

TOKEN = re.compile(
    r"""(?P<ws>\s+)
      | (?P<comment>//[^\n]*|/\*.*?\*/)
      | (?P<raw>R"(?P<delim>[^(\s]*)\((?:.|\n)*?\)(?P=delim)")
      | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
      | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
      | (?P<number>\.?\d(?:[\w.']|[eEpP][+-])*)
      | (?P<ident>[A-Za-z_]\w*)
      | (?P<punct>::|->|\.\.\.|&&|\|\||<<=|>>=|[-+*/%^&|<>!=]=|.)""",
    re.VERBOSE | re.DOTALL)
PREPROCESSOR = re.compile(r"^[ \t]*#(?:[^\n\\]|\\.)*", re.MULTILINE | re.DOTALL)
FUNCTION_TAIL = {")", "const", "noexcept", "override", "final", "mutable", "volatile", "&", "&&", "try"}
CLASS_KEYS = {"class", "struct", "union", "enum"}
NOT_VARIABLES = {"using", "typedef", "friend", "static_assert", "namespace", "extern", "concept",
                 "operator", "return", "template"}


def tokens(text):
    """(kind, text, line) of every token but space, comments and preprocessor lines."""
    text = PREPROCESSOR.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    line = 1
    out = []
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        value = m.group(0)
        if kind not in ("ws", "comment"):
            if kind in ("raw", "string", "char"):
                kind, value = "literal", '""'
            out.append((kind, value, line))
        line += value.count("\n") if kind in ("ws", "comment", "literal") else 0
        if kind == "literal":
            line += m.group(0).count("\n")
    return out


def match_close(toks, i):
    """Index of the bracket that closes toks[i] ("{", "(" or "[")."""
    pairs = {"{": "}", "(": ")", "[": "]"}
    opener, closer = toks[i][1], pairs[toks[i][1]]
    depth = 0
    for j in range(i, len(toks)):
        if toks[j][1] == opener:
            depth += 1
        elif toks[j][1] == closer:
            depth -= 1
            if depth == 0:
                return j
    return len(toks) - 1


def top_level(stmt):
    """The statement's tokens outside (), [], {} and template arguments."""
    out, depth, angle = [], 0, 0
    for index, (kind, value, line) in enumerate(stmt):
        prev = stmt[index - 1][1] if index else ""
        if value in "([{":
            depth += 1
        elif value in ")]}":
            depth -= 1
        elif depth == 0 and value == "<" and index and stmt[index - 1][0] == "ident" and prev != "operator":
            angle += 1
        elif depth == 0 and value == ">" and angle:
            angle -= 1
        elif depth == 0 and value == ">>" and angle:
            angle = max(0, angle - 2)
        elif depth == 0 and angle == 0:
            out.append(stmt[index])
    return out


def after_group(stmt, start, opener, closer):
    """The tokens after the bracket group that opens at stmt[start]; none when it does not close."""
    depth = 0
    for j in range(start, len(stmt)):
        depth += {opener: 1, closer: -1}.get(stmt[j][1], 0)
        if depth == 0:
            return stmt[j + 1:]
    return []


def strip_prefixes(stmt):
    """The statement without template heads, attributes and access labels."""
    while stmt:
        words = [w for _, w, _ in stmt[:2]]
        if words[0] == "template" and len(stmt) > 1 and stmt[1][1] == "<":
            depth = 0
            for j in range(1, len(stmt)):
                if stmt[j][1] == "<":
                    depth += 1
                elif stmt[j][1] in (">", ">>"):
                    depth -= 1 if stmt[j][1] == ">" else 2
                    if depth <= 0:
                        stmt = stmt[j + 1:]
                        break
            else:
                return []
        elif words[0] == "alignas" and len(stmt) > 1 and stmt[1][1] == "(":
            stmt = after_group(stmt, 1, "(", ")")
        elif words[0] in ("public", "private", "protected") and words[1:] == [":"]:
            stmt = stmt[2:]
        elif words[0] == "[" and len(stmt) > 1 and stmt[1][1] == "[":
            stmt = after_group(stmt, 0, "[", "]")
        else:
            return stmt
    return stmt


def is_macro(word):
    return len(word) > 2 and re.fullmatch(r"[A-Z][A-Z0-9_]*", word) is not None and "_" in word


def top_assign(top):
    """Index of the initialiser's "=" among the top-level tokens, or -1."""
    for j, (_, w, _) in enumerate(top):
        if w == "=" and not (j and top[j - 1][1] == "operator"):
            return j
    return -1


def classify(stmt):
    """(kind, name) of a declaration statement (its tokens before ";"), or None if it declares no
    variable: kind is "variables", "references" or "thread"."""
    stmt = strip_prefixes(stmt)
    if not stmt:
        return None
    words = [w for _, w, _ in stmt]
    if words[0] in NOT_VARIABLES or (words[0] == "inline" and words[1:2] == ["namespace"]):
        return None
    top = top_level(stmt)
    if all(k == "ident" and is_macro(w) for k, w, _ in top):
        # Only macro calls (QV_ZORV_PART_METHOD(name); or a run of QV_DEFINE_SETTING_KEY(...) lines, which
        # need no ";"): what they declare is behind the macro, which a token reader cannot see into.
        return None
    assign = top_assign(top)
    if assign >= 0 and [w for _, w, _ in top[assign + 1:assign + 2]] in (["delete"], ["default"], ["0"]) \
            and ")" in words:
        return None  # a deleted, defaulted or pure function
    head = top[:assign] if assign >= 0 else top
    head_words = [w for _, w, _ in head]
    if not head_words:
        return None
    if "__class__" in head_words:
        after = head_words[head_words.index("__class__") + 1:]
        if not [w for w in after if re.fullmatch(r"\w+", w) and not is_macro(w)]:
            return None  # a class definition without declarators
    elif head_words[0] in CLASS_KEYS and (len(head_words) <= 2 or ":" in head_words
                                          or head_words[1] in ("class", "struct") and len(head_words) <= 3):
        return None  # a forward declaration or an opaque enum
    if "constexpr" in words or "consteval" in words:
        return None
    if assign < 0:
        # A name directly followed by a parameter list declares a function, unless it is a macro
        # (QV_GUARDED_BY) or the name of a function pointer, (*name).
        pre = stmt
        for j in range(1, len(pre)):
            if pre[j][1] == "(" and pre[j - 1][0] == "ident" and not is_macro(pre[j - 1][1]) \
                    and pre[j - 1][1] not in ("decltype", "alignas", "__attribute__", "alignof", "sizeof") \
                    and pre[j - 1][1] not in KEYWORDS:
                return None
    # The name: the function pointer's ((*name)(...)), else the last plain word of the declarator.
    name = "?"
    by_reference = False  # a reference to an array or a function: T (&name)[N]
    full_head = stmt if assign < 0 else stmt[:next(j for j, t in enumerate(stmt) if t is top[assign])]
    fh = [w for _, w, _ in full_head]
    for j in range(len(fh) - 2):
        if fh[j] == "(" and fh[j + 1] in ("*", "&") and re.fullmatch(r"[A-Za-z_]\w*", fh[j + 2]):
            name = fh[j + 2]
            by_reference = fh[j + 1] == "&"
            break
    else:
        plain = [w for k, w, _ in head if k == "ident" and not is_macro(w) and w not in KEYWORDS]
        if plain:
            name = plain[-1]
            idx = len(head_words) - 1 - head_words[::-1].index(name)
            if idx >= 2 and head_words[idx - 1] == "::":
                name = head_words[idx - 2] + "::" + name
    if "thread_local" in words:
        return "thread", name
    if "&" in head_words or "&&" in head_words or by_reference:
        return "references", name
    # The object's own const: after the declarator's last "*", or anywhere when there is none.
    stars = [j for j, w in enumerate(head_words) if w == "*"]
    own = head_words[stars[-1] + 1:] if stars else head_words
    if "const" in own:
        return None
    return "variables", name


KEYWORDS = {"const", "volatile", "static", "inline", "mutable", "constinit", "thread_local", "unsigned",
            "signed", "long", "short", "int", "char", "bool", "float", "double", "auto", "void", "struct",
            "class", "enum", "union", "typename", "alignas", "__class__", "std", "size_t"}
RECORD_ACCESSOR = re.compile(r"qv_\w+_State|qv_ProcessState_Static|\w+_Record")
CONTROL = {"if", "for", "while", "switch", "else", "do", "try", "catch", "case", "default"}
LAMBDA_TAIL = {")", "]", "mutable", "noexcept"}


def scan(path, findings, text=None):
    toks = tokens(path.read_text(errors="replace") if text is None else text)
    scan_scope(toks, 0, len(toks), "namespace", path, findings)


# What the reader must find in small sources: (source, [(kind, name), ...]). --probe runs them.
PROBES = (
    ("int g_count = 0;\nconst char* g_name;\nconst char* const kName = \"a\";\nconstexpr int kMax = 4;",
     [("variables", "g_count"), ("variables", "g_name")]),
    ("extern int g_shared;\nint Area::s_total;\nauto& g_alias = qv_Area_State().x;\nthread_local int t_scratch;",
     [("variables", "Area::s_total"), ("references", "g_alias"), ("thread", "t_scratch")]),
    ("int Next() { static int s_next = 0; static const int kTable[2] = {1, 2}; return ++s_next; }\n"
     "State& qv_Files_State() { static State s_state; return s_state; }",
     [("locals", "s_next"), ("records", "s_state")]),
    ("struct Pool { static inline int s_live = 0; int member; static int s_defined_outside; };",
     [("variables", "s_live")]),
    ("int g_guarded QV_GUARDED_BY(g_lock);\nvoid (*g_hook)(int);\nstd::function<void()> g_callback;\n"
     "void Declared(int);",
     [("variables", "g_guarded"), ("variables", "g_hook"), ("variables", "g_callback")]),
    # Macro calls declare nothing the reader can see, with or without their ";", and a variable that
    # follows a run of them is still found.
    ("QV_ZORV_PART_METHOD(qv_ZorvPart_Show);\nQV_ZORV_PART_METHOD(qv_ZorvPart_Hide);",
     []),
    ("QV_DEFINE_SETTING_KEY(PropKey_A, \"a\")\nQV_DEFINE_SETTING_KEY(PropKey_B, \"b\")\n"
     "QV_PARAM_MAP_CODECS(S32)\nint g_after = 1;",
     [("variables", "g_after")]),
)


def probe():
    """Runs PROBES; prints each case whose findings differ and returns the number of them."""
    failed = 0
    for source, expected in PROBES:
        findings = []
        scan(Path("probe.cpp"), findings, source)
        found = [(kind, name) for _, _, kind, name, _ in findings]
        if found != expected:
            failed += 1
            print(f"count-globals probe: {source!r}\n  expected {expected}\n  found    {found}")
    print(f"count-globals probe: {len(PROBES) - failed} passed, {failed} failed")
    return failed


def scan_group(toks, start, end, path, findings):
    """The lambdas inside a bracket group (a call's arguments): their bodies are function scope."""
    j = start
    while j < end:
        if toks[j][1] == "{":
            close = match_close(toks, j)
            if j > start and toks[j - 1][1] in LAMBDA_TAIL:
                scan_scope(toks, j + 1, close, "function", path, findings)
            else:
                scan_group(toks, j + 1, close, path, findings)
            j = close + 1
        else:
            j += 1


def scan_scope(toks, start, end, scope, path, findings, function=""):
    """Walks the statements of one scope: "namespace", "class" or "function" (of the named function)."""
    i = start
    stmt = []
    while i < end:
        kind, value, line = toks[i]
        if value == ";":
            report(stmt, scope, path, findings, function)
            stmt = []
            i += 1
        elif value in ("(", "["):
            close = match_close(toks, i)
            scan_group(toks, i + 1, close, path, findings)
            stmt.extend(toks[i:close + 1])
            i = close + 1
        elif value == "}":
            stmt = []
            i += 1
        elif value != "{":
            stmt.append(toks[i])
            i += 1
        else:
            opened, close = i, match_close(toks, i)
            i = close + 1
            inner = opened + 1
            body = strip_prefixes(stmt)
            words = [w for _, w, _ in body]
            top = top_level(body)
            top_words = [w for _, w, _ in top]
            if words[:1] == ["namespace"] or words[:2] == ["inline", "namespace"] \
                    or (words[:1] == ["extern"] and len(words) == 2):
                scan_scope(toks, inner, close, "namespace", path, findings)
                stmt = []
            elif scope == "function" and (not words or words[0] in CONTROL):
                scan_scope(toks, inner, close, "function", path, findings, function)
                stmt = []
            elif top_assign(top) >= 0:
                # An initialiser: = {...}, or a lambda's body.
                if words and words[-1] in LAMBDA_TAIL:
                    scan_scope(toks, inner, close, "function", path, findings)
                else:
                    scan_group(toks, inner, close, path, findings)
                stmt.extend(toks[opened:close + 1])
            elif is_function_head(body):
                scan_scope(toks, inner, close, "function", path, findings,
                           function if scope == "function" else function_name(body))
                following = toks[i][1] if i < end else ";"
                if scope == "function" and following in (")", ",", ";", "(", "."):
                    stmt.extend(toks[opened:close + 1])  # a lambda in a statement
                else:
                    stmt = []
            elif any(w in CLASS_KEYS for w in top_words):
                if "enum" not in top_words:
                    scan_scope(toks, inner, close, "class", path, findings)
                stmt.append(("ident", "__class__", line))
            else:
                # A brace initialiser (x{0}, return {a, b}).
                scan_group(toks, inner, close, path, findings)
                stmt.extend(toks[opened:close + 1])
    if stmt:
        report(stmt, scope, path, findings, function)


def function_name(stmt):
    """The name a function head declares: the word before its parameter list."""
    for j in range(1, len(stmt)):
        if stmt[j][1] == "(" and stmt[j - 1][0] == "ident" and not is_macro(stmt[j - 1][1]):
            return stmt[j - 1][1]
    return ""


def is_function_head(stmt):
    """True when the tokens before a "{" end a function's head (the parameters, qualifiers, a trailing
    return type or a constructor's initialiser list)."""
    words = [w for _, w, _ in stmt]
    if not words or ")" not in words:
        return False
    if words[-1] in FUNCTION_TAIL or words[-1] == "]":
        return True
    top = [w for _, w, _ in top_level(stmt)]
    if "->" in top:
        return True  # a trailing return type
    # A constructor's initialiser list, ") : a(1), b{2}", ending with a member's initialiser.
    if ":" in top and words[-1] in (")", "}"):
        colon = words.index(":")
        return ")" in words[:colon]
    return False


def report(stmt, scope, path, findings, function):
    stmt = strip_prefixes(stmt)
    if not stmt:
        return
    words = [w for _, w, _ in stmt]
    line = stmt[0][2]
    if scope == "namespace":
        if words[0] == "extern":
            return
        result = classify(stmt)
    elif scope == "class":
        # Static data members defined in the class; the others are defined, and counted, at namespace
        # scope.
        if "static" not in words[:3] or ("inline" not in words[:3] and "thread_local" not in words[:3]):
            return
        result = classify([t for t in stmt if t[1] not in ("static", "inline")])
    elif scope == "function":
        if words[0] not in ("static", "thread_local"):
            return
        result = classify(stmt[1:] if words[0] == "static" else stmt)
        if result and result[0] != "thread":
            # The static of a record's accessor (qv_Files_State) is the record itself.
            result = ("records" if RECORD_ACCESSOR.fullmatch(function) else "locals", result[1])
    else:
        return
    if result:
        findings.append((path, line, result[0], result[1], scope))


def area_of(root, path):
    parts = path.relative_to(root).parts
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--list", nargs="?", const="", default=None, metavar="AREA")
    parser.add_argument("--probe", action="store_true", help="check the reader on its own small sources")
    args = parser.parse_args()
    if args.probe:
        return 1 if probe() else 0
    findings = []
    for top in ROOTS:
        for path in sorted((args.root / top).rglob("*")):
            if path.suffix in SUFFIXES and path.is_file():
                scan(path, findings)
    if args.list is not None:
        for path, line, kind, name, _ in findings:
            rel = path.relative_to(args.root).as_posix()
            if rel.startswith(args.list):
                print(f"{rel}:{line}: {kind} {name}")
        return 0
    table = defaultdict(lambda: defaultdict(int))
    for path, _, kind, _, _ in findings:
        table[area_of(args.root, path)][kind] += 1
    columns = KINDS + ("total", "thread", "records")
    print(f"{'area':28}" + "".join(f"{c:>11}" for c in columns))
    sums = defaultdict(int)
    for area in sorted(table):
        row = table[area]
        row["total"] = sum(row[k] for k in KINDS)
        for c in columns:
            sums[c] += row[c]
        print(f"{area:28}" + "".join(f"{row[c]:>11}" for c in columns))
    print(f"{'all':28}" + "".join(f"{sums[c]:>11}" for c in columns))
    return 0


if __name__ == "__main__":
    sys.exit(main())
