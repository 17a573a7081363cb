#!/usr/bin/env python3
"""What the window costs while nobody touches it: CPU over 10 s idle, resident memory, and the time
from the process's start to the first frame presented.

Starts `ulvenka` (by default the release build's) on its own Xvfb display with a home folder,
waits for the first frame (ULVENKA_REPORT_STARTUP=1 makes the window say when it presented it),
lets it come to rest for 3 s, then reads /proc: CPU time of every thread over 10 s, and VmRSS.

    bench/window_idle.py [--home DIR] [--renderer software|gl] [--runs N] [--program PATH ...] [--first-frame-only]
                         [--user NAME] [--scale S] [--screen WxH] [--window-manager] [--second-start-scale S]

A fresh temporary home when none is given (the application makes its store on first start);
give the home of a large store to measure that one. Each run starts the program anew.
--first-frame-only ends each run at the first frame (the program is asked to quit, so the store
is closed cleanly and the next start does not check the whole file) and prints the median and
range of the wall and processor times over the runs, with the machine's load. --user runs the
program as that user (through setpriv, when the script runs as root), as a desktop user runs it:
some libraries skip their caches for root. The home must be that user's to write. --scale starts
the window at that scale (on a display large enough for it); without it the window takes the
scale that fits the display. --screen gives the display's size (default 1280 x 1024, or larger for
the scale asked); --window-manager runs openbox on it first. The program's remembered window size
is kept out: its configuration folder is a fresh one for each start.

--program may be given more than once (two builds, say): the runs then take turns between them in
the same run of the script, and each program gets its own summary. --second-start-scale S starts
each fresh home a second time at scale S, as a user's second start is (the store made and seeded
by the first). In --first-frame-only mode the peak resident memory at the first frame (VmHWM) is
read too.
"""
import argparse
import os
import pwd
import statistics
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except FileNotFoundError:
            pass
    return total / TICKS


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return line.split()[1:]
    return None


def one_run(program, home, renderer, display, first_frame_only=False, user=None, scale=None, config=None):
    env = dict(os.environ, DISPLAY=display, ULVENKA_REPORT_STARTUP="1", ULVENKA_RENDERER=renderer, SDL_AUDIODRIVER="dummy")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("ULVENKA_SCALE", None)
    command = [program, "--home", home]
    if scale:
        command += ["--scale", str(scale)]
    if user:
        entry = pwd.getpwnam(user)
        env["HOME"] = entry.pw_dir
        command = ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups"] + command
    if config:
        env["XDG_CONFIG_HOME"] = config
    proc = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True)
    first_frame = first_cpu = None
    renderer_used = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        line = proc.stderr.readline()
        if not line:
            break
        m = re.search(r"first frame presented (\d+) ms after the process started, (\d+) ms of processor time \((\w+) renderer\)", line)
        if m:
            first_frame, first_cpu, renderer_used = int(m.group(1)), int(m.group(2)), m.group(3)
            break
    if first_frame is None:
        proc.kill()
        raise SystemExit("the window never presented a frame")
    peak_kib = int(status(proc.pid, "VmHWM")[0])
    # Drain stderr from here on so that the program never blocks on it.
    subprocess.Popen(["cat"], stdin=proc.stderr, stdout=subprocess.DEVNULL)
    if first_frame_only:
        stop(proc)
        return first_frame, first_cpu, renderer_used, None, peak_kib / 1024, None
    time.sleep(3)
    before = cpu_seconds(proc.pid)
    start = time.monotonic()
    time.sleep(10)
    used = cpu_seconds(proc.pid) - before
    elapsed = time.monotonic() - start
    rss_kib = int(status(proc.pid, "VmRSS")[0])
    threads = int(status(proc.pid, "Threads")[0])
    stop(proc)
    return first_frame, first_cpu, renderer_used, 100 * used / elapsed, rss_kib / 1024, threads


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()


def summary(name, values, unit="ms"):
    values = sorted(values)
    return f"{name} median {statistics.median(values):.0f} {unit}, range {values[0]:.0f}-{values[-1]:.0f} {unit}"


def start_display(screen):
    """An Xvfb display of that size; returns the process and the display's name once it takes clients."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as ready:
        number = ready.readline().strip()
    if not number:
        raise SystemExit("Xvfb did not start")
    return xvfb, ":" + number


def start_window_manager(display):
    """openbox on the display, once it has announced itself as the window manager."""
    env = dict(os.environ, DISPLAY=display)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True)
        if "window id" in check.stdout:
            return wm
        time.sleep(0.05)
    wm.kill()
    raise SystemExit("openbox did not take the display")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home")
    parser.add_argument("--renderer", default="software")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--program", action="append")
    parser.add_argument("--first-frame-only", action="store_true")
    parser.add_argument("--user")
    parser.add_argument("--scale", type=float)
    parser.add_argument("--screen")
    parser.add_argument("--window-manager", action="store_true")
    parser.add_argument("--second-start-scale", type=float)
    args = parser.parse_args()
    programs = args.program or [os.path.join(HERE, "..", "build", "release", "app", "ulvenka")]
    if args.screen:
        screen = args.screen + "x24"
    else:
        side = int(480 * (args.scale or 0)) + 64
        screen = "%dx%dx24" % (max(1280, side), max(1024, side))
    xvfb, display = start_display(screen)
    wm = start_window_manager(display) if args.window_manager else None
    # Per program: the first start's figures, then the second start's.
    figures = {(program, start): {"wall": [], "cpu": [], "peak": []} for program in programs for start in (1, 2)}
    loads = [os.getloadavg()[0]]
    try:
        for run in range(args.runs):
            for program in programs:
                scratch = tempfile.mkdtemp(prefix="ulvenka-idle-")
                if args.user:
                    os.chown(scratch, pwd.getpwnam(args.user).pw_uid, -1)
                home = args.home or os.path.join(scratch, "home")
                config = os.path.join(scratch, "config")
                for folder in ([] if args.home else [home]) + [config]:
                    os.mkdir(folder)
                    if args.user:
                        os.chown(folder, pwd.getpwnam(args.user).pw_uid, -1)
                starts = [(1, args.scale)] + ([(2, args.second_start_scale)] if args.second_start_scale else [])
                for start, scale in starts:
                    load = os.getloadavg()[0]
                    loads.append(load)
                    first, first_cpu, used, cpu, rss, threads = one_run(program, home, args.renderer, display, args.first_frame_only,
                                                                        args.user, scale, config)
                    entry = figures[(program, start)]
                    entry["wall"].append(first)
                    entry["cpu"].append(first_cpu)
                    entry["peak"].append(rss)
                    name = f"{program} run {run + 1}" + (" (second start)" if start == 2 else "")
                    if args.first_frame_only:
                        print(f"{name}: first frame {first} ms ({first_cpu} ms of processor time), peak resident {rss:.1f} MiB, "
                              f"load {load:.1f}", flush=True)
                    else:
                        print(f"{name}: first frame {first} ms ({first_cpu} ms of processor time), idle CPU {cpu:.2f}% of a core "
                              f"over 10 s, resident {rss:.1f} MiB, {threads} threads ({used} renderer)", flush=True)
                shutil.rmtree(scratch, ignore_errors=True)
        loads.append(os.getloadavg()[0])
        for (program, start), entry in figures.items():
            if not entry["wall"]:
                continue
            memory = "peak resident" if args.first_frame_only else "resident"
            print(f"{program}{' (second start)' if start == 2 else ''}: first frame over {len(entry['wall'])} runs: "
                  f"{summary('wall', entry['wall'])}; {summary('processor time', entry['cpu'])}; "
                  f"{memory} median {statistics.median(entry['peak']):.1f} MiB, range {min(entry['peak']):.1f}-{max(entry['peak']):.1f} MiB")
        print(f"load {min(loads):.1f}-{max(loads):.1f} on {os.cpu_count()} cores")
    finally:
        if wm:
            wm.terminate()
            wm.wait()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
