#!/usr/bin/env python3
"""The table of scripts/bench-race-frame.sh: for each window size, the frame by pass and whole (the
engine's milliseconds, the hand-written program's, engine / hand-written), the picture check, and the
benchmark race's memory (peak resident set under /usr/bin/time -v, the session log's end-of-race memory
line and how much of its resident set its parts name) and start-up time, each against its aim.

  race-frame-table.py OUT_DIR "SIZES" COMMIT LOAD_START LOAD_END
"""
import json
import re
import sys
from pathlib import Path

PASSES = ["shadow_map", "gbuffer", "linear_depth", "lighting", "sky", "translucent", "post", "2d", "present"]
PASS_RATIO_AIM = 1.2
FRAME_RATIO_AIM = 1.2
PEAK_AIM_MB = {"1280x720": 250, "1920x1080": 350}
ACCOUNT_AIM = 0.10
STARTUP_AIM_MS = 1000


def mark(ok):
    return "yes" if ok else "NOT REACHED"


def frame_rows(path):
    """The engine's and the hand-written benchmarks' entries of one run's JSON (None when missing)."""
    try:
        data = json.loads(path.read_text())
    except (OSError, ValueError):
        return None, None
    engine = hand = None
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        if b["name"].startswith("BM_RaceFrame_Engine"):
            engine = b
        elif b["name"].startswith("BM_RaceFrame_HandGL"):
            hand = b
    return engine, hand


def memory_figures(log_path, session_path):
    figures = {}
    text = log_path.read_text(errors="replace") if log_path.exists() else ""
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    if m:
        figures["peak_mb"] = int(m.group(1)) / 1024.0
    m = re.search(r"Start-up: (\d+) ms to the first front-end frame", text)
    if m:
        figures["startup_ms"] = int(m.group(1))
    m = re.search(r"Exit status: (\d+)", text)
    figures["exit"] = int(m.group(1)) if m else None
    session = session_path.read_text(errors="replace") if session_path.exists() else ""
    line = next((l for l in session.splitlines() if "Memory: " in l), None)
    if line:
        figures["line"] = line[line.index("Memory: "):]
        m = re.search(r"Memory: (\d+) MB resident \(peak (\d+) MB\)", line)
        if m:
            figures["log_resident_mb"] = int(m.group(1))
            figures["log_peak_mb"] = int(m.group(2))
        m = re.search(r"(\d+) MB not accounted for", line)
        if m:
            figures["unaccounted_mb"] = int(m.group(1))
    return figures


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(sys.argv[1])
    sizes = sys.argv[2].split()
    print(f"# The sample race's frame and memory (commit {sys.argv[3]})\n")
    print(f"Load average {sys.argv[4]} at the start, {sys.argv[5]} at the end.\n")
    for size in sizes:
        engine, hand = frame_rows(out / f"frame_{size}.json")
        print(f"## {size.replace('x', ' x ')}\n")
        if not engine or not hand or engine.get("error_occurred") or hand.get("error_occurred"):
            print(f"The frame benchmark did not run: see {out}/frame_{size}.log\n")
        else:
            print("| Pass | Engine (ms) | Hand-written (ms) | Engine / hand-written | Within 1.2 |")
            print("|---|---:|---:|---:|---|")
            for p in PASSES:
                e, h = engine.get(p + "_ms", 0.0), hand.get(p + "_ms", 0.0)
                ratio = e / h if h > 0 else float("nan")
                ok = h <= 0 or ratio <= PASS_RATIO_AIM
                print(f"| {p} | {e:.2f} | {h:.2f} | {ratio:.2f} | {mark(ok)} |")
            print(f"| outside the passes | - | {hand.get('other_ms', 0.0):.2f} | - | - |")
            e, h = engine.get("passes_ms", 0.0), hand.get("passes_ms", 0.0)
            print(f"| all passes | {e:.2f} | {h:.2f} | {e / h if h else float('nan'):.2f} | - |")
            e, h = engine["real_time"], hand["real_time"]
            ratio = e / h if h else float("nan")
            print(f"| **whole frame** (mean of {engine['iterations']} frames) | {e:.2f} | {h:.2f} | {ratio:.2f} | "
                  f"{mark(ratio <= FRAME_RATIO_AIM)} |\n")
            print(f"Picture check: {hand.get('differing_pixels_pct', 100.0):.3f} % of pixels differ by more than 2 steps "
                  f"(largest difference {hand.get('largest_difference', 0):.0f}, mean {hand.get('mean_difference', 0):.3f}); "
                  f"{hand.get('draws', 0):.0f} draws in the recorded frame.\n")
        m = memory_figures(out / f"memory_{size}.log", out / f"session_{size}.txt")
        aim = PEAK_AIM_MB.get(size)
        peak = m.get("peak_mb")
        print("| Memory | Figure | Aim | Reached |")
        print("|---|---:|---:|---|")
        if peak is not None:
            print(f"| peak resident set (/usr/bin/time -v) | {peak:.0f} MB | {aim if aim else '-'} MB | "
                  f"{mark(aim is None or peak <= aim)} |")
        if "log_resident_mb" in m:
            print(f"| the session log's end-of-race resident set | {m['log_resident_mb']} MB (peak {m['log_peak_mb']} MB) | - | - |")
        if "unaccounted_mb" in m and m.get("log_resident_mb"):
            share = m["unaccounted_mb"] / m["log_resident_mb"]
            print(f"| of it not named by the line | {m['unaccounted_mb']} MB ({100 * share:.1f} %) | 10 % | {mark(share <= ACCOUNT_AIM)} |")
        if "startup_ms" in m:
            print(f"| start-up to the first front-end frame | {m['startup_ms']} ms | {STARTUP_AIM_MS} ms | "
                  f"{mark(m['startup_ms'] <= STARTUP_AIM_MS)} |")
        if m.get("exit") not in (0, None):
            print(f"| the race's exit status | {m['exit']} | 0 | NOT REACHED |")
        print()
        if "line" in m:
            print(f"The line: `{m['line']}`\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
