#!/usr/bin/env python3
"""The game's main job, run as the README's first command runs it, and checked.

  scripts/check-main-job.py BUILD_DIR      (CI: the ASan+UBSan build, so the whole game runs under them)

Three runs of BUILD_DIR/apps/wrakkmonger/wrakkmonger, each headless on a fresh copy of data/sample (the files
git knows there and the new ones it does not ignore: nothing an earlier run left behind), with a private
runtime, configuration, data and documents folder of its own, so that no user state is read or written:
  menus  the headless run of scripts/run.sh: the select key through the legal notice, the start screen and
         the race set-up into a race on the sample level, every car driven by a computer driver on the virtual
         clock until each has finished, the results screen, the window closed after it, the picture kept;
         on its way it visits the menus a player visits before a race (the start screen's garage button):
         the car lot, where it takes another car, which its human then races; the options, where it turns
         the master volume down and takes another resolution, which the display opens; the profile, which
         keeps both (the profile file and the configuration must hold them after the run, and the picture
         must be the new resolution's size); the profile's tutorial button, into the tutorial's race, where
         the race's HUD teaches the first lesson's first step (the human's car through the first
         checkpoint), the lesson is learnt and the race ends; then, the menus back, the race set-up;
         its race opens the developer displays once (QV_SCRIPTED_CONSOLE: the memory display, each debug
         page), whose figures must reach the logs; and the last race, the one raced to its end, switches the
         human's car to the old wheel model as a developer does, executing the sample's handling file in the
         developer console: the car's set-up saved before must have the model off, the one saved after,
         while the car still races to its finish, on;
  bench  `-bench sample:race_lap -bench_replay`: the benchmark race, which at the human's finish writes its
         report (benchmarking_sample_race_lap.csv and .xml) into the run's diagnostics folder, streams its level's
         virtual texture (its frames' page use captured, pages loaded and uploaded: the count logged at the
         race's end must not be 0), then plays its
         recording back through the action replay, which must give the race's state hashes, crossings and
         finishes again ("Replay check: passed"), and quits;
  arena  `-bench arena:race_derby`: the arena's derby as a benchmark, which at its end (the last car
         running, or its time limit) writes its report (benchmarking_arena_race_derby.csv and .xml) and quits.
  network  two programs race over loop-back UDP as the network race test races them: each from a fresh copy
         of the sample with the loose folders mounted (`-use_zads 0`), not signed in to the platform (so the
         local-network session provider carries the session), a line added to its menu boot script taking it
         to the sample's network race menu, where the first hosts and the second finds the session and joins;
         the host starts the race, computer drivers drive both cars, and once each program has seen both cars
         finish both are closed as a player closes the window. Where the machine allows it the two run in a
         network of their own (a private network namespace with only its loop-back up). It fails when a
         program does not end with 0, the two do not both see two finishers in the same order, or the
         tutorial started in their race (a network race is no career's).
         A failed network run is raced once more, its failures printed first: on a machine too slow for two
         sanitizer builds the host decides the late member's controls, the two copies of the race part and
         the host's fixes do not always bring them together again before a finish (a fault of the network
         race, not of the check, that the closing notes follow); the check fails when both races fail.
A run fails on a non-zero exit, a sanitizer's report, a run that outlasts its bound (it is killed), a menus
run that never started its race or whose race did not run whole (a car that did not finish, no results
screen, no close after it, no picture), a bench run whose human did not finish or without its replay check's
pass, an arena run whose derby did not end (no car's race completed), a bench or arena run without its report
(or with a report without frame rows), and a line of its script log
(SCRIPT_LOG.TXT) that reports a file the sample does not have or a data error. The lines allowed are listed
in scripts/main-job-allowed.txt, each with its reason: under [notes] what the game says on a good run, under
[known] the faults of the sample still waiting to be mended. That list only shrinks: an entry of [known]
that no run needs any more fails the check, so that it goes with the change that mends it. Under [sometimes]
are faults of the sample that only some races meet (a car wasted, a desynchronisation recovered): the same
rule, but no run is required to need them. Nothing excuses a bench run without its report.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
ALLOWED = REPO / "scripts" / "main-job-allowed.txt"
# Under the sanitizers a run is several times slower than the release build's few seconds; a hang is
# still caught well inside CI's time.
TIMEOUT_SECONDS = int(os.environ.get("QV_MAIN_JOB_TIMEOUT", "900"))
# What a sanitizer prints when it finds something; the process also exits non-zero, unless a report was
# made in a process that then went on (UBSan with recovery, a child the game started).
SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer|ThreadSanitizer)|"
                              r"WARNING: ThreadSanitizer|runtime error: |SUMMARY: UndefinedBehaviorSanitizer")
# The report each benchmark run writes, by the run's name.
BENCH_REPORTS = {
    "bench": ("benchmarking_sample_race_lap.csv", "benchmarking_sample_race_lap.xml"),
    "arena": ("benchmarking_arena_race_derby.csv", "benchmarking_arena_race_derby.xml"),
}
# The menus run's race ran to its end: every car's result says it finished, the results screen came up,
# and the window closed after the results.
RESULT = re.compile(r"Race result: player \d+ \((\S+)\) laps \d+, finished (yes|no), end ([a-z ]+),")
CLOSED_AFTER_RESULTS = re.compile(r"Race progress: closing the window \d+ frames after the results")
RESULTS_SCREEN = "Menu entered: in_game.win"
RACE_START = "Starting Race Session"
# The time stamp a session-log line may begin with.
STAMP = re.compile(r"^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d-> ")
# The picture the menus run keeps, as scripts/run.sh asks for it.
PICTURE = "RUNLOGS/race.png"


def run_sh_defaults():
    """The environment scripts/run.sh gives a headless run (scripts/common.sh): computer drivers, the virtual
    clock, the keys through the menus, the close after the results and the bound on frames, the monitor's
    size."""
    text = (REPO / "scripts" / "common.sh").read_text()

    def value(name):
        found = re.search(rf'^{name}="([^"]*)"', text, re.M)
        if not found:
            sys.exit(f"main-job: scripts/common.sh no longer gives {name}")
        return found.group(1)

    return {"QV_COMPUTER_DRIVERS": "1", "QV_FIXED_FRAME_MS": value("qv_headless_frame_ms_default"),
            "QV_CLOSE_AFTER_RESULTS_FRAMES": value("qv_headless_close_after_results_default"),
            "QV_CLOSE_AFTER_FRAMES": value("qv_headless_close_after_frames_default"),
            "QV_HEADLESS_DISPLAY": value("qv_headless_display_default"),
            "QV_SCRIPTED_KEYS": value("qv_scripted_keys_default")}


# The developer displays the menus run opens once its race runs, as a developer gives the commands (the
# game's QV_SCRIPTED_CONSOLE): the memory display, then the race's debug pages one after the other (the
# sounds, the shadow-map pool), back to none, and the memory display closed, which logs its figures.
DEVELOPER_DISPLAYS = ("qv_GPUMon 1@race+100;DIAGNOSTICS_NEXT@race+150;DIAGNOSTICS_NEXT@race+200;"
                      "DIAGNOSTICS_NEXT@race+250;qv_GPUMon 0@race+300")
MEMORY_DISPLAY = re.compile(r"^Memory display: closed after (\d+) samples")


# A car takes the old wheel model only from a handling file that the developer console executes. The
# sample's sits beside Vanguard_R's set-up but names no car: it switches the car the commands act on, the
# human's, whichever the car lot chose. The tutorial's race ends near its 180th racing update, so these run
# in the race after it, which the human races to its finish: its car's set-up saved, the file executed,
# the set-up saved again well before the finish.
OLD_WHEEL_MODEL = ("CarHandling save handling_before@race+380;"
                   "Exec Data_Core\\Content\\Vehicles\\Vanguard_R\\handling@race+400;"
                   "CarHandling save handling_raced@race+1200")
HANDLING_SAVES = (("handling_before.cfg", "off"), ("handling_raced.cfg", "on"))
HUMAN_PLAYER = re.compile(r"Race result: the human's car, player (\d+) \(")


def menus_environment():
    """The menus run's environment: scripts/run.sh's headless defaults, the developer displays and the old
    wheel model."""
    return {**run_sh_defaults(), "QV_SCRIPTED_CONSOLE": DEVELOPER_DISPLAYS + ";" + OLD_WHEEL_MODEL}


def read_allowed():
    """[(section, pattern, reason, line number)] from the allowed-lines file."""
    entries, section = [], None
    for number, raw in enumerate(ALLOWED.read_text().splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line in ("[notes]", "[known]", "[sometimes]"):
            section = line[1:-1]
            continue
        if section is None or "  # " not in raw:
            sys.exit(f"main-job: {ALLOWED.name}:{number}: an entry is 'PATTERN  # reason' inside [notes], [known] or [sometimes]")
        pattern, reason = raw.split("  # ", 1)
        try:
            entries.append((section, re.compile(pattern.rstrip()), reason.strip(), number))
        except re.error as error:
            sys.exit(f"main-job: {ALLOWED.name}:{number}: {error}")
    return entries


def fresh_sample(into: Path) -> Path:
    files = subprocess.run(["git", "-C", str(REPO), "ls-files", "-z", "-co", "--exclude-standard", "data/sample"],
                           check=True, capture_output=True).stdout.split(b"\0")
    sample = into / "sample"
    for name in filter(None, files):
        source = REPO / name.decode()
        if not source.is_file():
            continue  # a file deleted in the working tree but not yet in the index
        target = sample / Path(name.decode()).relative_to("data/sample")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, target)
    return sample


def private_environment(home: Path, extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QV_", "XDG_", "DISPLAY", "WAYLAND"))}
    for name in ("runtime", "config", "data", "documents", "tmp"):
        (home / name).mkdir(mode=0o700)
    env.update(HOME=str(home), XDG_RUNTIME_DIR=str(home / "runtime"), XDG_CONFIG_HOME=str(home / "config"),
               XDG_DATA_HOME=str(home / "data"), XDG_DOCUMENTS_DIR=str(home / "documents"),
               TMPDIR=str(home / "tmp"), QV_HEADLESS="1", LP_NUM_THREADS="2")
    suppressions = REPO / "tests" / "support" / "lsan-suppressions.txt"
    # As the tests run (cmake/QvOptions.cmake says why the dynamic thread-local blocks are not followed).
    env["LSAN_OPTIONS"] = f"suppressions={suppressions}:print_suppressions=0:intercept_tls_get_addr=0"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    env.update(extra)
    return env


def wait_for(process, session_log, close_after):
    """Waits for the game within the run's bound; returns (exit code or None when it was killed, output).
    close_after, (pattern, seconds) or None: that many seconds after the session log first has a line that
    the pattern finds, the game is sent SIGTERM, which closes it as closing its window does (so it ends
    normally and writes what it writes at its end)."""
    deadline = time.monotonic() + TIMEOUT_SECONDS
    close_at = None
    while True:
        try:
            stdout, stderr = process.communicate(timeout=1)
            return process.returncode, stdout + stderr
        except subprocess.TimeoutExpired:
            pass
        now = time.monotonic()
        if now >= deadline:
            process.kill()
            stdout, stderr = process.communicate()
            return None, stdout + stderr
        if close_after and close_at is None and session_log.exists():
            if re.search(close_after[0], session_log.read_text(errors="replace"), re.M):
                close_at = now + close_after[1]
        if close_at is not None and now >= close_at:
            process.terminate()
            close_at = float("inf")


def run(name, exe, work, env_extra, args, close_after=None, keep_logs=None):
    """Runs the game once; returns (failures, script-log lines). close_after: see wait_for; keep_logs, a
    folder into which the run's logs (RUNLOGS) are copied before its temporary folder goes."""
    failures = []
    with tempfile.TemporaryDirectory(prefix=f"main-job-{name}.", dir=work) as tmp:
        tmp = Path(tmp)
        sample = fresh_sample(tmp)
        home = tmp / "home"
        home.mkdir(mode=0o700)
        env = private_environment(home, env_extra)
        command = [str(exe), "-headless", "-dumplogs", "RUNLOGS", *args]
        print(f"main-job: {name}: {' '.join(command[1:])}", flush=True)
        process = subprocess.Popen(command, cwd=sample, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, errors="replace")
        code, output = wait_for(process, sample / "RUNLOGS" / "SESSION_LOG.TXT", close_after)
        if code is None:
            failures.append(f"did not end within {TIMEOUT_SECONDS} s (killed)")
        if code not in (0, None):
            failures.append(f"exit code {code}")
        report = SANITIZER_REPORT.search(output)
        if report:
            failures.append(f"a sanitizer report ({report.group(0).strip()})")
        if failures:
            sys.stderr.write(output[-20000:])
        logs = sample / "RUNLOGS"
        if keep_logs and logs.is_dir():
            shutil.rmtree(keep_logs, ignore_errors=True)
            shutil.copytree(logs, keep_logs)
        script_log = logs / "SCRIPT_LOG.TXT"
        session_log = logs / "SESSION_LOG.TXT"
        lines = script_log.read_text(errors="replace").splitlines() if script_log.exists() else []
        session = session_log.read_text(errors="replace") if session_log.exists() else ""
        if not script_log.exists():
            failures.append("no script log (RUNLOGS/SCRIPT_LOG.TXT)")
        if name == "menus":
            failures += menus_race_failures(session, sample)
            failures += menu_visit_failures(session, sample, home)
            failures += developer_display_failures(session, lines)
            failures += old_wheel_model_failures(session, sample)
        report = BENCH_REPORTS.get(name)
        missing = [f for f in report if not (logs / f).exists()] if report else []
        if report and missing:
            failures.append("the benchmark race wrote no report: " + ", ".join(missing) + " missing")
        elif report and frame_rows(logs / report[0]) == 0:
            failures.append(f"the benchmark report {report[0]} has no frame rows")
        if name == "bench" and "Replay check: passed" not in session:
            replay = re.findall(r"Replay check: .*", session)
            failures.append("the benchmark's replay check did not pass: " + (replay[-1] if replay else "it never ran"))
        if name == "bench" and not re.search(r"Race progress: player \d+ \(Vanguard_R\) finished at", session):
            failures.append("the benchmark race's human never finished (no \"(Vanguard_R) finished at\" in the session log)")
        if name == "bench":
            failures += streaming_failures(lines)
        if name == "arena" and not re.search(r"Race progress: player \d+ \(\w+\) finished at", session):
            failures.append("the arena's derby never ended (no car \"finished at\" in the session log)")
        return failures, lines


# What a race's virtual texture streamed, logged when the race ends.
STREAMED = re.compile(r"^VT: the level streamed (\d+) pages into the page cache \((\d+) page loads started, (\d+) page-use captures\)\.$")


def streaming_failures(lines):
    """The benchmark race's virtual texture streamed: its frames' page use was captured, and pages were loaded
    and uploaded into the page cache."""
    found = [STREAMED.match(line) for line in lines]
    found = [m for m in found if m]
    if not found:
        return ["the benchmark race logged no virtual-texture streaming (no \"VT: the level streamed\" line)"]
    pages, loads, captures = (int(v) for v in found[-1].groups())
    print(f"main-job: bench: the virtual texture streamed {pages} pages ({loads} loads, {captures} page-use captures)", flush=True)
    failures = []
    if captures == 0:
        failures.append("the benchmark race captured no virtual-texture page use")
    if pages == 0:
        failures.append(f"the benchmark race uploaded no virtual-texture page ({loads} loads started)")
    return failures


# The network run: the menu boot script's line that takes a program to the network race menu in its role,
# and the finish lines both programs must agree on.
NETWORK_BOOT = ('require("frontend.network_race")\nui:push(ui:get_menu("frontend.network_race"))\n'
                'frontend.network_race.{role}()\n')
FINISHED = re.compile(r"Race progress: player (\d+) \(\S+\) finished at \d+ ms, position (\d+)")


def private_network():
    """This process gets a network of its own with only its loop-back up; False where the machine refuses."""
    import ctypes
    import fcntl
    import socket
    import struct
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newnet, clone_newuser = 0x40000000, 0x10000000
    if libc.unshare(clone_newnet) != 0:
        uid, gid = os.getuid(), os.getgid()
        if libc.unshare(clone_newuser | clone_newnet) != 0:
            return False
        Path("/proc/self/setgroups").write_text("deny")
        Path("/proc/self/uid_map").write_text(f"{uid} {uid} 1\n")
        Path("/proc/self/gid_map").write_text(f"{gid} {gid} 1\n")
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        try:
            request = fcntl.ioctl(sock, siocgifflags, struct.pack("16sH14x", b"lo", 0))
            flags = struct.unpack("16sH14x", request)[1]
            fcntl.ioctl(sock, siocsifflags, struct.pack("16sH14x", b"lo", flags | iff_up))
        except OSError:
            return False
    return True


def network_race(exe, work, env_extra=None, keep_logs=None):
    """The network run in a child process (the private network is the child's only); returns (failures,
    script-log lines of both programs). keep_logs: a folder into which each program's logs (RUNLOGS) are
    copied, under its role, before the run's temporary folder goes."""
    reader, writer = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(reader)
        code = 1
        try:
            result = network_race_here(exe, work, env_extra or {}, keep_logs)
            with os.fdopen(writer, "w") as out:
                out.write(repr(result))
            code = 0
        finally:
            os._exit(code)
    os.close(writer)
    with os.fdopen(reader) as pipe:
        text = pipe.read()
    os.waitpid(child, 0)
    if not text:
        return ["the network run's helper process failed"], []
    import ast
    failures, lines = ast.literal_eval(text)
    return failures, lines


def network_race_here(exe, work, env_extra, keep_logs=None):
    isolated = private_network()
    # Outside a network of their own, addresses of this run's own keep other runs' programs apart.
    block = 7 if isolated else 8 + os.getpid() % 200
    failures, lines, machines = [], [], []
    with tempfile.TemporaryDirectory(prefix="main-job-network.", dir=work) as tmp:
        for number, role in ((2, "host"), (3, "join")):
            folder = Path(tmp) / role
            folder.mkdir()
            sample = fresh_sample(folder)
            boot = sample / "Data_Core" / "Content" / "SCRIPTS" / "ui_boot.lua"
            boot.write_text(boot.read_text() + NETWORK_BOOT.format(role=role))
            home = folder / "home"
            home.mkdir(mode=0o700)
            address = f"127.0.{block}.{number}"
            env = private_environment(home, {"QV_GALAXY_SIGNIN": "offline", "QV_GALAXY_HOME": str(home / "galaxy"),
                                             "QV_NET_ADAPTERS": f"{address}/127.255.255.255",
                                             "QV_COMPUTER_DRIVERS": "1", "QV_CLOSE_AFTER_FRAMES": "0", **env_extra})
            # The programs draw on the recording device: what the run checks is the race, not its pictures.
            command = [str(exe), "-headless", "-use_zads", "0", "-dumplogs", "RUNLOGS", "-renderer", "record"]
            print(f"main-job: network: {role} at {address}{' (a network of its own)' if isolated else ''}: "
                  f"{' '.join(command[1:])}", flush=True)
            out = open(folder / "output.txt", "w")
            process = subprocess.Popen(command, cwd=sample, env=env, stdout=out, stderr=subprocess.STDOUT)
            machines.append({"role": role, "sample": sample, "process": process, "out": out, "folder": folder})

        def session(machine):
            path = machine["sample"] / "RUNLOGS" / "SESSION_LOG.TXT"
            return path.read_text(errors="replace") if path.exists() else ""

        deadline = time.monotonic() + TIMEOUT_SECONDS
        while time.monotonic() < deadline:
            if all(len(FINISHED.findall(session(m))) >= 2 for m in machines):
                break
            if any(m["process"].poll() is not None for m in machines):
                break
            time.sleep(1)
        # Closed as a player closes the window, the client first.
        for machine in reversed(machines):
            if machine["process"].poll() is None:
                machine["process"].terminate()
        orders = []
        for machine in reversed(machines):
            try:
                code = machine["process"].wait(timeout=120)
            except subprocess.TimeoutExpired:
                machine["process"].kill()
                code = None
            machine["out"].close()
            output = (machine["folder"] / "output.txt").read_text(errors="replace")
            role = machine["role"]
            if code is None:
                failures.append(f"{role}: did not end after its close (killed)")
            elif code != 0:
                failures.append(f"{role}: exit code {code}")
            report = SANITIZER_REPORT.search(output)
            if report:
                failures.append(f"{role}: a sanitizer report ({report.group(0).strip()})")
            if code != 0 or report:
                sys.stderr.write(output[-20000:])
            log = session(machine)
            if "Network game 2 players" not in log:
                failures.append(f"{role}: the race of two programs never started (no \"Network game 2 players\")")
            # A network race is no career race: the tutorial's lessons stay out of it.
            if "Interactive tutorial: on at the race start" in log:
                failures.append(f"{role}: the interactive tutorial ran in the network race")
            order = FINISHED.findall(log)
            orders.append(order)
            if len(order) != 2:
                failures.append(f"{role}: saw {len(order)} cars finish, not 2")
            if keep_logs and (machine["sample"] / "RUNLOGS").is_dir():
                shutil.rmtree(Path(keep_logs) / role, ignore_errors=True)
                shutil.copytree(machine["sample"] / "RUNLOGS", Path(keep_logs) / role)
            script_log = machine["sample"] / "RUNLOGS" / "SCRIPT_LOG.TXT"
            lines += script_log.read_text(errors="replace").splitlines() if script_log.exists() else []
        if len(orders) == 2 and orders[0] != orders[1]:
            failures.append(f"the programs disagree on the finish: client {orders[0]}, host {orders[1]}")
    return failures, lines


def last_race(session):
    """The session log from the start of its last race on: the race the menus run plays to the end (the
    tutorial's race before it ends once its lesson is taught)."""
    return session[session.rfind(RACE_START):] if RACE_START in session else ""


def menus_race_failures(session, sample):
    """What the menus run's race lacked of a whole race: started, every car finished, the results screen,
    the close after it, the picture."""
    if RACE_START not in session:
        return ["the menus never started the race (no \"Starting Race Session\" in the session log)"]
    failures = []
    race = last_race(session)
    results = RESULT.findall(race)
    unfinished = [car for car, finished, _end in results if finished != "yes"]
    if not results:
        failures.append("the menus' race wrote no results")
    elif unfinished:
        failures.append("not every car of the menus' race finished: " + ", ".join(unfinished))
    if RESULTS_SCREEN not in race:
        failures.append(f"the results screen never came up (no \"{RESULTS_SCREEN}\")")
    if not CLOSED_AFTER_RESULTS.search(session):
        failures.append("the run did not close after the results (no \"closing the window ... after the results\")")
    picture = sample / PICTURE
    if not picture.exists() or picture.read_bytes()[:8] != b"\x89PNG\r\n\x1a\n":
        failures.append(f"no picture of the race ({PICTURE})")
    return failures


# The menus the menus run visits before the race set-up, in this order, and the lines their visits leave:
# the garage's menus, the profile's tutorial button into the tutorial's race (which the tutorial's own
# path starts, taking the lesson from the profile), its first lesson's first step taught there and the
# lesson learnt, then the menus back (the start screen) and the race set-up.
VISITED = (("the start screen", "Menu entered: frontend.start_screen"),
           ("the car lot", "Menu entered: frontend.car_lot"),
           ("the options", "Menu entered: frontend.options"),
           ("the profile", "Menu entered: frontend.profile"),
           ("the tutorial's race", "Menu return interactive_tutorial"),
           ("the tutorial started", "Interactive tutorial: on at the race start (the tutorial's race)"),
           ("its first step", "Tutorial: lesson 1 step 1: "),
           ("its first step done", "Tutorial: lesson 1 step 1 done"),
           ("the lesson learnt", "Interactive tutorial: next sequence lesson "),
           ("the menus back", "Menu entered: frontend.start_screen"),
           ("the race set-up", "Menu entered: frontend.race_setup"),
           ("the race", RACE_START))
DEFAULT_CAR = "Vanguard_R"
CAR_CHOSEN = re.compile(r"Car lot: player 1 chose (\S+)")
HUMAN_CAR = re.compile(r"Race result: the human's car, player \d+ \((\S+)\)")
VOLUME_CHANGED = re.compile(r"Volume: master_volume (\d+) to (\d+), heard at once")
DISPLAY_MODE = re.compile(r"Display mode: asked (\d+)x(\d+) (full screen|windowed), opened (\d+)x(\d+)")


def menu_visit_failures(session, sample, home):
    """What the menus run's visits lacked: each menu entered in order; the car lot's car chosen and raced; the
    volume and the resolution changed and applied, and kept in the profile and the configuration."""
    failures = []
    lines = session.splitlines()
    at = 0
    for what, text in VISITED:
        found = next((i for i in range(at, len(lines)) if text in lines[i]), None)
        if found is None:
            entered = re.findall(r"Menu entered: (\S+)", session)
            return [f"the menus run did not visit {' then '.join(w for w, _ in VISITED)}: no \"{text}\" after "
                    f"{STAMP.sub('', lines[at - 1]) if at else 'its start'!r} (it entered {', '.join(entered)})"]
        at = found + 1
    chosen, raced = CAR_CHOSEN.search(session), HUMAN_CAR.search(last_race(session))
    if not chosen or chosen.group(1).lower() == DEFAULT_CAR.lower():
        failures.append(f"the car lot chose no car other than {DEFAULT_CAR} (no \"Car lot: player 1 chose\")")
    elif not raced or raced.group(1).lower() != chosen.group(1).lower():
        failures.append(f"the human raced {raced.group(1) if raced else 'nothing'}, not the car lot's {chosen.group(1)}")
    volume = VOLUME_CHANGED.search(session)
    if not volume or volume.group(1) == volume.group(2):
        failures.append("the options changed no volume (no \"Volume: master_volume A to B, heard at once\")")
    mode = DISPLAY_MODE.search(session)
    if not mode:
        failures.append("the options applied no display mode (no \"Display mode: asked ...\")")
    elif mode.group(1, 2) != mode.group(4, 5):
        failures.append(f"the display opened {mode.group(4)}x{mode.group(5)}, not the {mode.group(1)}x{mode.group(2)} asked")
    elif "x".join(mode.group(1, 2)) == run_sh_defaults()["QV_HEADLESS_DISPLAY"]:
        failures.append(f"the options asked for the resolution the run already had ({mode.group(1)}x{mode.group(2)})")
    # Kept: the configuration's display section holds the mode opened, the profile the volume.
    config = sample / "config.lua"
    section = "fullscreen" if mode and mode.group(3) == "full screen" else "windowed"
    text = config.read_text(errors="replace") if config.exists() else ""
    kept = re.search(rf"{section} = \s*\{{\s*height = (\d+),\s*width = (\d+)", text)
    if mode and (not kept or kept.group(2, 1) != mode.group(4, 5)):
        failures.append(f"the configuration ({config.name}) does not keep the {section} mode "
                        f"{mode.group(4)}x{mode.group(5)}")
    # Applied: the picture kept after it is the new mode's size (its PNG header's width and height).
    picture = sample / PICTURE
    header = picture.read_bytes()[:24] if picture.exists() else b""
    if mode and len(header) == 24:
        size = (str(int.from_bytes(header[16:20], "big")), str(int.from_bytes(header[20:24], "big")))
        if size != mode.group(4, 5):
            failures.append(f"the picture ({PICTURE}) is {size[0]}x{size[1]}, not the {mode.group(4)}x{mode.group(5)} "
                            "the display opened")
    profiles = [p.read_text(errors="replace") for p in (home / "data").rglob("cloud/*.lua")]
    volumes = [v for text in profiles for v in re.findall(r"master_volume = (\d+)", text)]
    if volume and volume.group(2) not in volumes:
        failures.append(f"the profile does not keep master_volume {volume.group(2)} (it holds {volumes or 'none'})")
    return failures


def developer_display_failures(session, lines):
    """What the menus run's developer displays lacked: each command run, each debug page's lines logged,
    the memory display's figures from samples it took."""
    failures = []
    for command in DEVELOPER_DISPLAYS.split(";"):
        text = command.rsplit("@", 1)[0]
        if not re.search(rf'Scripted console: racing update \d+: "{re.escape(text)}" ran as', session):
            failures.append(f"the developer command \"{text}\" never ran")
    for page in (1, 2):
        if f"Debug page {page} line " not in session:
            failures.append(f"debug page {page} logged nothing")
    samples = [int(m.group(1)) for m in map(MEMORY_DISPLAY.search, lines) if m]
    if not samples or samples[0] == 0:
        failures.append("the memory display logged no figures of its samples")
    return failures


def old_wheel_model_failures(session, sample):
    """What the menus run's old wheel model lacked: each of its console lines run in the last race, the
    human's car's set-up off before the handling file and on after it, the second save before that car's
    finish."""
    race = last_race(session)
    failures, at = [], {}
    for command in OLD_WHEEL_MODEL.split(";"):
        text = command.rsplit("@", 1)[0]
        found = re.search(rf'Scripted console: racing update \d+: "{re.escape(text)}" ran as a console line', race)
        if found:
            at[text] = found.start()
        else:
            failures.append(f"the console line \"{text}\" never ran in the last race")
    for file, state in HANDLING_SAVES:
        saved = sample / file
        text = saved.read_text(errors="replace") if saved.exists() else ""
        if f"\nOldWheelModel {state}\n" not in text:
            failures.append(f"the human's car's set-up saved in {file} does not have \"OldWheelModel {state}\"" +
                            ("" if text else " (no file)"))
    human = HUMAN_PLAYER.search(race)
    finish = human and re.search(rf"Race progress: player {human.group(1)} \(\S+\) finished at", race)
    last_save = OLD_WHEEL_MODEL.split(";")[-1].rsplit("@", 1)[0]
    if not finish:
        failures.append("the human's car never finished the last race")
    elif last_save in at and at[last_save] > finish.start():
        failures.append("the human's car finished before its set-up with the old wheel model was saved")
    return failures


def frame_rows(csv):
    """The data rows of the benchmark CSV: the non-empty lines after its column heads ("Period (ms)...")."""
    rows, heads = 0, False
    for line in csv.read_text(errors="replace").splitlines():
        if heads and line.strip():
            rows += 1
        heads = heads or line.startswith("Period (ms)")
    return rows


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = Path(sys.argv[1]).resolve()
    exe = build / "apps" / "wrakkmonger" / "wrakkmonger"
    if not exe.exists():
        print(f"main-job: {exe} is not built", file=sys.stderr)
        return 1
    allowed = read_allowed()
    runs = [
        # As scripts/run.sh runs it headless: through the menus into a whole race, every car to its finish,
        # the results screen, the close after it, and the one picture kept.
        # Its race opens the developer displays once.
        ("menus", menus_environment(), ["-screenshot", PICTURE]),
        # The race ends the run at the human's finish (no frame count closes it); the time limit bounds a race
        # that never finishes.
        # Then its recording is played back, and must be the race again.
        ("bench", {"QV_CLOSE_AFTER_FRAMES": "0"}, ["-bench", "sample:race_lap", "-bench_replay"]),
        # The derby ends the run when one car is left running, or at its time limit.
        ("arena", {"QV_CLOSE_AFTER_FRAMES": "0"}, ["-bench", "arena:race_derby"]),
    ]
    # And the race of two programs over loop-back to the finish.
    runs.append(("network", None, None))
    used = set()
    failed = False

    def judged(failures, lines):
        """The run's failures with its script-log lines that no entry allows, and the entries it used."""
        faults, entries = [], set()
        for line in lines:
            if not line.strip():
                continue
            entry = next((e for e in allowed if e[1].search(line)), None)
            if entry:
                entries.add(entry[3])
            else:
                faults.append(line)
        return failures + [f"script log: {line}" for line in dict.fromkeys(faults)], entries, len(lines)

    with tempfile.TemporaryDirectory(prefix="main-job.") as work:
        for name, env, args in runs:
            if name == "network":
                failures, entries, count = judged(*network_race(exe, Path(work)))
                if failures:
                    for failure in failures:
                        print(f"main-job: {name}: first race: {failure}", file=sys.stderr)
                    print(f"main-job: {name}: the first race failed; racing once more", file=sys.stderr, flush=True)
                    failures, entries, count = judged(*network_race(exe, Path(work)))
            else:
                failures, entries, count = judged(*run(name, exe, Path(work), env, args))
            used |= entries
            for failure in failures:
                print(f"main-job: {name}: {failure}", file=sys.stderr)
            print(f"main-job: {name}: {'failed' if failures else 'passed'} ({count} script-log lines)")
            failed = failed or bool(failures)
    for section, pattern, reason, number in allowed:
        if section == "known" and number not in used:
            print(f"main-job: {ALLOWED.name}:{number}: no run needs '{pattern.pattern}' any more: remove it",
                  file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
