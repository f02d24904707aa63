#!/usr/bin/env python3
"""Two tables of engine-over-peer ratios.

    scripts/bench-table.py RESULTS_DIR PEERS_FILE [HEADER_FILE]
    scripts/bench-table.py --run [--rows bench/table.txt] [--build build/bench] [--cpu N] [--reps 5]
                           [--min-time 0.1] [--no-build] [--write README.md]

--run measures the rows of the README's performance table (bench/table.txt: each row names its program,
its benchmark, the engine's side and the peer's, and whether the two do the same work) in one run: each
program that holds a row runs once, pinned to one core (taskset), with only its rows' benchmarks, both sides
interleaved at random over the repetitions; rows of N threads (a benchmark registered with Threads(N) and
UseRealTime, "threads:N" in its name) run in a run of their own, pinned to N cores: the chosen one and the
allowed cores below it. It writes the table (date, commit, machine, engine / peer per
row, what each side does, whether they do the same work) to standard output, or with --write FILE between
the markers "<!-- bench-table: begin -->" and "<!-- bench-table: end -->" of FILE. It builds the programs
it runs first (Release, as scripts/bench.sh builds them) unless --no-build, and fails on a row that did not
run.

Without --run it builds the table of scripts/bench.sh from the Google Benchmark JSON files of one run.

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
import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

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


def results_table():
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


# ---- The README's table: one pinned run of the rows bench/table.txt names ---------------------------------

def read_rows(path):
    """[(program, benchmark, engine side, peer side, work, what the engine does)] of the rows file."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [field.strip() for field in line.split(" | ")]
            if len(fields) != 6:
                sys.exit("%s:%d: want 6 fields separated by ' | ', found %d" % (path, number, len(fields)))
            program, benchmark, engine, peer, work, what = fields
            if work != "same" and not work.startswith("other: "):
                sys.exit("%s:%d: the work field is \"same\" or \"other: <how the peer's work differs>\"" % (path, number))
            topic, _, args = benchmark.partition("/")
            threads = re.search(r"(?:^|/)threads:(\d+)(?:/|$)", args)
            rows.append({"program": program, "topic": topic, "args": "/" + args if args else "", "engine": engine,
                         "peer": peer, "work": work, "what": what, "line": number,
                         "threads": int(threads.group(1)) if threads else 1})
    return rows


def side_name(row, side):
    return "BM_%s_%s%s" % (row["topic"], side, row["args"])


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo", encoding="utf-8") as f:
            kib = int(f.readline().split()[1])
        memory = ", %.0f GiB" % (kib / 1024 / 1024)
    except (OSError, ValueError, IndexError):
        pass
    return "%s, %d logical processors%s" % (model or "unknown processor", os.cpu_count() or 0, memory)


def commit():
    def git(*args):
        return subprocess.run(["git", "-C", REPO] + list(args), capture_output=True, text=True).stdout.strip()
    head = git("rev-parse", "--short=9", "HEAD") or "unknown"
    dirty = git("status", "--porcelain", "--untracked-files=no")
    return head + (" with uncommitted changes" if dirty else "")


def run_table(argv):
    parser = argparse.ArgumentParser(prog="bench-table.py --run")
    parser.add_argument("--run", action="store_true")
    parser.add_argument("--rows", default=os.path.join(REPO, "bench", "table.txt"))
    parser.add_argument("--peers", default=os.path.join(REPO, "bench", "peers.txt"))
    parser.add_argument("--build", default=os.path.join(REPO, "build", "bench"))
    parser.add_argument("--cpu", type=int, default=None, help="the core every program runs on (default: the last one allowed)")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--min-time", default="0.1")
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--write", default="", help="a file whose marked table section is replaced")
    args = parser.parse_args(argv)
    rows = read_rows(args.rows)
    peers = read_peers(args.peers)
    allowed = sorted(os.sched_getaffinity(0))
    cpu = args.cpu if args.cpu is not None else allowed[-1]
    programs = []
    # (program, threads): a program's single-threaded rows run together pinned to one core, its rows of N
    # threads ("threads:N" in the benchmark's arguments) in a run of their own pinned to N cores.
    runs = []
    for row in rows:
        if row["program"] not in programs:
            programs.append(row["program"])
        if (row["program"], row["threads"]) not in runs:
            runs.append((row["program"], row["threads"]))

    def cores(threads):
        # One core, or N cores ending at the chosen one (the allowed cores below it, highest first).
        if threads == 1:
            return [cpu]
        below = [c for c in allowed if c <= cpu]
        if len(below) < threads:
            sys.exit("bench-table: a row of %d threads needs %d cores at or below core %d" % (threads, threads, cpu))
        return below[-threads:]

    def core_text(threads):
        chosen = cores(threads)
        return "core %d" % chosen[0] if len(chosen) == 1 else "cores %s" % ",".join(str(c) for c in chosen)
    jobs = os.environ.get("QV_JOBS", str(os.cpu_count() or 2))
    if not args.no_build:
        subprocess.run([os.path.join(REPO, "scripts", "install-deps.sh"), "--bench"], check=True)
        # The engine as the game's Release run has it (scripts/run.sh): its asserts off. The benchmarks'
        # own checks of both sides' answers do not depend on them.
        subprocess.run(["cmake", "-S", REPO, "-B", args.build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DQV_BUILD_TESTS=OFF", "-DQV_BUILD_BENCH=ON", "-DQV_ASSERTS=OFF"], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", args.build, "-j", jobs, "--target"] + programs, check=True)
    results = os.path.join(args.build, "table-results")
    os.makedirs(results, exist_ok=True)
    commit_text = commit()
    started = datetime.datetime.now(datetime.timezone.utc)
    load_start = open("/proc/loadavg").read().split()[:3]
    times = {}  # benchmark name -> [ns per repetition]
    failed = []
    for program, threads in runs:
        names = []
        for row in rows:
            if row["program"] == program and row["threads"] == threads:
                names += [side_name(row, row["engine"]), side_name(row, row["peer"])]
        pattern = "^(%s)$" % "|".join(re.sub(r"([.\\[\](){}*+?|^$])", r"\\\1", n) for n in dict.fromkeys(names))
        out = os.path.join(results, program + ("" if threads == 1 else "-threads%d" % threads) + ".json")
        if os.path.exists(out):
            os.remove(out)
        binary = os.path.join(args.build, "bench", program)
        print("bench-table: %s on %s" % (program, core_text(threads)), file=sys.stderr, flush=True)
        proc = subprocess.run(["taskset", "-c", ",".join(str(c) for c in cores(threads)), binary,
                               "--benchmark_filter=" + pattern,
                               "--benchmark_min_time=" + args.min_time, "--benchmark_repetitions=%d" % args.reps,
                               "--benchmark_enable_random_interleaving=true", "--benchmark_out=" + out,
                               "--benchmark_out_format=json"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if proc.returncode:
            failed.append("%s exited with %d: %s" % (program, proc.returncode, proc.stderr.strip()[-300:]))
        try:
            with open(out, encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        for run in data.get("benchmarks", []):
            if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
                continue
            name = run.get("run_name", run["name"])
            measure = "real_time" if "/real_time" in name else "cpu_time"
            times.setdefault(name, []).append(float(run[measure]) * UNIT_NS[run.get("time_unit", "ns")])
    seconds = (datetime.datetime.now(datetime.timezone.utc) - started).total_seconds()
    load_end = open("/proc/loadavg").read().split()[:3]

    def peer_text(row):
        what = peers.get("BM_%s_%s" % (row["topic"], row["peer"]), peers.get(row["peer"], ""))
        for mark in ("(own row)", "(also)", "(budget)", "(engine)"):
            if what.startswith(mark):
                what = what[len(mark):].lstrip()
        return what.replace("|", "/")

    out = ["<!-- bench-table: begin (written by scripts/bench-table.py --run; bench/table.txt names the rows) -->",
           "Measured on %s at commit %s, on %s; load average %s at the start, %s at the end; %.0f s in all."
           % (started.strftime("%Y-%m-%d %H:%M UTC"), commit_text, machine(), " ".join(load_start), " ".join(load_end),
              seconds),
           "Every program ran once, pinned to core %d (a Release build, the engine asserts off as the game runs them), with only the benchmarks below, each side "
           "%d times at `--benchmark_min_time=%s`, interleaved at random with the other side. A time is the median "
           "CPU time of one iteration; \"engine / peer\" is the ratio of the medians (above 1 the engine is slower) "
           "and \"range\" pairs the n-th run of each side." % (cpu, args.reps, args.min_time)
           + "".join(" The rows of %d threads ran in a run of their own, pinned to %s, and their times are wall-clock "
                     "times (the benchmark's real time)." % (n, core_text(n))
                     for n in sorted({r["threads"] for r in rows} - {1})),
           "",
           "| Program | Benchmark | Engine | Peer | Peer time | Engine / peer | Range | Same work | What the engine does | What the peer does |",
           "|---|---|---:|---|---:|---:|---:|---|---|---|"]
    for row in rows:
        e = times.get(side_name(row, row["engine"]), [])
        p = times.get(side_name(row, row["peer"]), [])
        label = row["topic"] + row["args"] + ("" if row["engine"] == "Engine" else " [%s]" % row["engine"])
        same = "yes" if row["work"] == "same" else "no: " + row["work"][len("other: "):]
        if not e or not p:
            missing = [n for n, t in ((side_name(row, row["engine"]), e), (side_name(row, row["peer"]), p)) if not t]
            failed.append("%s: %s did not run" % (row["program"], ", ".join(missing)))
            out.append("| %s | %s | | %s | | (did not run) | | %s | %s | %s |" % (row["program"], label, row["peer"], same,
                                                                             row["what"], peer_text(row)))
            continue
        e_med, p_med = statistics.median(e), statistics.median(p)
        pairs = [a / b for a, b in zip(e, p) if b > 0]
        spread = "%.2f-%.2f" % (min(pairs), max(pairs)) if len(pairs) > 1 else ""
        out.append("| %s | %s | %s | %s | %s | %.2f | %s | %s | %s | %s |"
                   % (row["program"], label, show(e_med), row["peer"], show(p_med), e_med / p_med, spread, same,
                      row["what"], peer_text(row)))
    out.append("<!-- bench-table: end -->")
    table = "\n".join(out) + "\n"
    if args.write:
        with open(args.write, encoding="utf-8") as f:
            text = f.read()
        begin = text.find("<!-- bench-table: begin")
        end = text.find("<!-- bench-table: end -->")
        if begin < 0 or end < begin:
            sys.exit("bench-table: %s has no <!-- bench-table: begin --> ... <!-- bench-table: end --> section" % args.write)
        end += len("<!-- bench-table: end -->\n")
        with open(args.write, "w", encoding="utf-8") as f:
            f.write(text[:begin] + table + text[end:])
        print("bench-table: wrote the table into %s" % args.write, file=sys.stderr)
    else:
        sys.stdout.write(table)
    for failure in failed:
        print("bench-table: %s" % failure, file=sys.stderr)
    return 1 if failed else 0


def main():
    if "--run" in sys.argv[1:]:
        sys.exit(run_table(sys.argv[1:]))
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    results_table()


if __name__ == "__main__":
    main()
