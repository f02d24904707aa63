#!/usr/bin/env python3
"""What a run of the game did, as a player would want to read it, from its session log.

    scripts/race-results.py SESSION_LOG [PICTURE [PICTURE_AS_SHOWN]]

Prints the menus the run went through, the last race's results table (position, car, who drove it, race
time, best lap, how its race ended) and, when given, the picture of the race with its size. scripts/run.sh
calls it after the game; it reads only the lines the race writes (game/race/RaceProgressLog.h).
"""
import re
import struct
import sys
from pathlib import Path

RESULT = re.compile(r"Race result: player (\d+) \(([^)]*)\) laps (\d+), finished (yes|no), end ([a-z ]+), "
                    r"time (\d+) ms, position (-?\d+), distance ([\d.]+)(?:, best lap (\d+) ms, driver (.*))?$")
STARTED = re.compile(r"Race progress: started with (\d+) cars, (\d+) checkpoints")
MENU = re.compile(r"Menu entered: (\S+)")


def race_time(ms):
    minutes, rest = divmod(int(ms), 60000)
    return f"{minutes}:{rest / 1000:06.3f}"


def png_size(path):
    """(width, height) of a PNG file, or None."""
    try:
        with open(path, "rb") as f:
            head = f.read(24)
    except OSError:
        return None
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    lines = Path(sys.argv[1]).read_text(errors="replace").splitlines()
    menus = [m.group(1) for m in map(MENU.search, lines) if m]
    if menus:
        shown = [m.replace("frontend.", "") for m in dict.fromkeys(menus)]
        print("run.sh: menus: " + " > ".join(shown))
    started = [m for m in map(STARTED.search, lines) if m]
    # The last race's results: the result lines after its last start.
    last_start = max((i for i, line in enumerate(lines) if STARTED.search(line)), default=-1)
    results = [m for m in map(RESULT.search, lines[last_start + 1:]) if m]
    if not started:
        print("run.sh: no race started")
    elif not results:
        print("run.sh: the race started but wrote no results (it was left before its end)")
    else:
        cars, gates = started[-1].groups()
        finished = sum(1 for r in results if r.group(4) == "yes")
        laps = max(int(r.group(3)) for r in results)
        print(f"run.sh: the race: {cars} cars, {laps} laps of {gates} checkpoints; {finished} of {len(results)} finished")
        print(f"  {'pos':>3}  {'car':<14} {'driver':<23} {'time':>9}  {'best lap':>9}  end")
        for r in sorted(results, key=lambda r: (int(r.group(7)) if int(r.group(7)) > 0 else 99, int(r.group(1)))):
            best = r.group(9)
            print(f"  {r.group(7):>3}  {r.group(2):<14} {r.group(10) or '?':<23} {race_time(r.group(6)):>9}  "
                  f"{race_time(best) if best and best != '0' else '-':>9}  {r.group(5)}")
    if len(sys.argv) >= 3:
        size = png_size(sys.argv[2])
        shown = sys.argv[3] if len(sys.argv) >= 4 else sys.argv[2]
        if size:
            print(f"run.sh: the picture of the race: {shown} ({size[0]} x {size[1]})")
        else:
            print(f"run.sh: no picture was written ({shown})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
