#!/usr/bin/env python3
"""Builds the table of scripts/bench.sh from the Google Benchmark JSON files of one run.

    scripts/bench-table.py RESULTS_DIR PEERS_FILE [HEADER_FILE]

Names are BM_<Topic>_<Side>[/args]. The side "Engine" is ours; a side that starts with "Engine" and goes on
("EngineHeap") is another engine path, shown on a row of its own and never taken as a peer; every other side
is a peer doing the same work. A side whose line in the peers file starts with "(engine)" is an engine path
too (the engine with an option off, an engine call under another name): a row of its own, never a peer.
A side whose line starts with "(budget)" is not the same work but a yardstick the engine's side should stay
under: it is never taken as the best peer, and a row that has only budgets shows its ratio marked
"(budget)". A peer whose line starts with "(also)" gets a row of its own beside the best peer's when it is
not the best (a peer of another kind, such as an image format beside a general-purpose compressor).
Everything after the first "/" (arguments, threads, real_time) belongs to the row, so both sides must be
registered alike to meet; only a peer registered without any arguments serves every argument of the engine's
sides of its topic that have no peer of their own (one picture decoded, one archive built, whatever the
engine's variant), and its row says so.

A peer whose line starts with "(own row)" (the same work under other settings, such as another step length)
gets a row of its own for every engine side, labelled with its side; the best of the other peers keeps its
row as before.

Times are CPU times, or wall-clock times for benchmarks registered with UseRealTime (threaded work).
With several repetitions each side's figure is its median, and the ratio's range pairs the n-th repetition of
the engine with the n-th of the peer (run interleaved, so a pair saw about the same machine load).
Names that do not parse, and rows that have peers but no engine side, are listed under the table so that no
benchmark drops out of it unseen.
"""
import json
import os
import re
import statistics
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def show(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f us" % (ns / 1e3)
    return "%.1f ns" % ns


def read_peers(path):
    """BM_<Topic>_<Side> (or a side alone, the fallback for every topic) -> what that peer is."""
    peers = {}
    if not os.path.exists(path):
        return peers
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 1)
            peers[parts[0]] = parts[1] if len(parts) > 1 else ""
    return peers


def natural_key(key):
    """Row order: by topic, then by arguments with numbers compared as numbers."""
    return [(0, int(part), "") if part.isdigit() else (1, 0, part) for part in re.split(r"(\d+)", key)]


def split_name(name):
    """(topic, side, args) of a benchmark name, or None when it does not follow the convention."""
    m = re.match(r"^BM_([A-Za-z0-9]+)_([A-Za-z0-9]+)(/.*)?$", name)
    if not m:
        return None
    return m.group(1), m.group(2), m.group(3) or ""


def main():
    results, peers_file = sys.argv[1], sys.argv[2]
    header = open(sys.argv[3], encoding="utf-8").read() if len(sys.argv) > 3 else ""
    peers = read_peers(peers_file)

    programs = []   # (program, [row keys in order])
    times = {}      # (program, row key) -> {side: [ns per repetition]}
    unparsed = []   # (program, name)
    errors = []     # (program, name, message)
    for json_name in sorted(os.listdir(results)):
        if not json_name.endswith(".json"):
            continue
        program = json_name[:-5]
        try:
            with open(os.path.join(results, json_name), encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            errors.append((program, "(whole program)", "no readable results: %s" % e))
            continue
        order = []
        for run in data.get("benchmarks", []):
            if run.get("run_type", "iteration") != "iteration":
                continue
            name = run.get("run_name", run["name"])
            if run.get("error_occurred"):
                errors.append((program, name, run.get("error_message", "error")))
                continue
            parsed = split_name(name)
            if not parsed:
                if (program, name) not in unparsed:
                    unparsed.append((program, name))
                continue
            topic, side, args = parsed
            key = topic + args
            if key not in order:
                order.append(key)
            # The measure the benchmark asked for: wall-clock time where it said so (threaded work), else the
            # time its thread was on a processor, which other programs' load disturbs far less.
            measure = "real_time" if "/real_time" in name else "cpu_time"
            t = float(run[measure]) * UNIT_NS[run.get("time_unit", "ns")]
            times.setdefault((program, key), {}).setdefault(side, []).append(t)
        programs.append((program, sorted(order, key=natural_key)))

    def engine_path(topic, side):
        what = peers.get("BM_%s_%s" % (topic, side), peers.get(side, ""))
        return side.startswith("Engine") or what.startswith("(engine)")

    def description(topic, side):
        what = peers.get("BM_%s_%s" % (topic, side), peers.get(side, ""))
        return what[len("(own row)"):].lstrip() if what.startswith("(own row)") else what

    def own_row(topic, side):
        return peers.get("BM_%s_%s" % (topic, side), peers.get(side, "")).startswith("(own row)")

    def budget(topic, side):
        return description(topic, side).startswith("(budget)")

    def also(topic, side):
        return description(topic, side).startswith("(also)")

    out = [header.rstrip("\n"), ""] if header else []
    out.append("| Program | Benchmark | Engine | Peer | Peer time | Engine / peer | Range over runs | What the peer is |")
    out.append("|---|---|---:|---|---:|---:|---:|---|")
    no_engine = []
    rows = 0
    for program, order in programs:
        borrowed = set()  # argument-less peer rows that served the engine's rows of their topic
        for key in order:
            sides = times[(program, key)]
            topic = key.split("/", 1)[0]
            engines = [s for s in sides if engine_path(topic, s)]
            if not engines:
                continue
            peer_row = sides
            peer_sides = [s for s in sides if not engine_path(topic, s)]
            shared = ""
            if not peer_sides and key != topic and (program, topic) in times:
                peer_row = times[(program, topic)]
                peer_sides = [s for s in peer_row if not engine_path(topic, s)]
                if peer_sides:
                    borrowed.add(topic)
                    shared = " (the peer run once, without arguments, for every argument)"
            own = sorted(s for s in peer_sides if own_row(topic, s))
            others = [s for s in peer_sides if s not in own]
            real_peers = [s for s in others if not budget(topic, s)]
            budgets = [s for s in others if budget(topic, s)]
            best = min(real_peers, key=lambda s: statistics.median(peer_row[s])) if real_peers else None
            marked = ""
            if best is None and budgets:
                best = min(budgets, key=lambda s: statistics.median(peer_row[s]))
                marked = " (budget)"
            beside = [s for s in real_peers if s != best and also(topic, s)]
            for side in sorted(engines, key=lambda s: (s != "Engine", s)):
                label = key if side == "Engine" else "%s [%s]" % (key, side)
                e = sides[side]
                e_med = statistics.median(e)
                compared = ([best] if best is not None else []) + beside + own
                if not compared:
                    rows += 1
                    out.append("| %s | %s | %s | (none) | | | | |" % (program, label, show(e_med)))
                    continue
                for peer in compared:
                    rows += 1
                    p = peer_row[peer]
                    p_med = statistics.median(p)
                    pairs = [a / b for a, b in zip(e, p) if b > 0]
                    spread = "%.2f-%.2f" % (min(pairs), max(pairs)) if len(pairs) > 1 else ""
                    out.append("| %s | %s | %s | %s | %s | %.2f%s | %s | %s%s |" %
                               (program, label, show(e_med), peer, show(p_med), e_med / p_med,
                                marked if peer == best else "", spread, description(topic, peer), shared))
        for key in order:
            sides = times[(program, key)]
            topic = key.split("/", 1)[0]
            if not any(engine_path(topic, s) for s in sides) and not (key == topic and topic in borrowed):
                no_engine.append((program, key, sorted(sides)))

    out.append("")
    out.append("%d rows." % rows)
    if unparsed or no_engine or errors:
        out.append("")
        out.append("## Not in the table")
        for program, name in unparsed:
            out.append("- %s: `%s` does not follow BM_<Topic>_<Side>[/args]" % (program, name))
        for program, key, sides in no_engine:
            out.append("- %s: `%s` has no Engine side (sides: %s)" % (program, key, ", ".join(sides)))
        for program, name, message in errors:
            out.append("- %s: `%s` stopped: %s" % (program, name, message))
    missing = sorted({s for (prog, key), sides in times.items() for s in sides
                      if not s.startswith("Engine") and "BM_%s_%s" % (key.split("/", 1)[0], s) not in peers
                      and s not in peers})
    if missing:
        out.append("")
        out.append("Peers without a line in bench/peers.txt: " + ", ".join(missing))
    print("\n".join(out))


if __name__ == "__main__":
    main()
