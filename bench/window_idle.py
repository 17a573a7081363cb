#!/usr/bin/env python3
"""What the window costs while nobody touches it: CPU over 10 s idle, resident memory, and the time
from the process's start to the first frame presented.

Starts `ulvenka` (by default the release build's) on its own Xvfb display with a home folder,
waits for the first frame (ULVENKA_REPORT_STARTUP=1 makes the window say when it presented it),
lets it come to rest for 3 s, then reads /proc: CPU time of every thread over 10 s, and VmRSS.

    bench/window_idle.py [--home DIR] [--renderer software|gl] [--runs N] [--program PATH] [--first-frame-only]
                         [--user NAME] [--scale S]

A fresh temporary home when none is given (the application makes its store on first start);
give the home of a large store to measure that one. Each run starts the program anew.
--first-frame-only ends each run at the first frame (the program is asked to quit, so the store
is closed cleanly and the next start does not check the whole file) and prints the median and
range of the wall and processor times over the runs, with the machine's load. --user runs the
program as that user (through setpriv, when the script runs as root), as a desktop user runs it:
some libraries skip their caches for root. The home must be that user's to write. --scale starts
the window at that scale (on a display large enough for it); without it the window takes the
scale that fits the 1280 x 1024 display: 2.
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


def one_run(program, home, renderer, display, first_frame_only=False, user=None, scale=None):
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
    # Drain stderr from here on so that the program never blocks on it.
    subprocess.Popen(["cat"], stdin=proc.stderr, stdout=subprocess.DEVNULL)
    if first_frame_only:
        stop(proc)
        return first_frame, first_cpu, renderer_used, None, None, None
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


def summary(name, values):
    values = sorted(values)
    return f"{name} median {statistics.median(values):.0f} ms, range {values[0]}-{values[-1]} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home")
    parser.add_argument("--renderer", default="software")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--program", default=os.path.join(HERE, "..", "build", "release", "app", "ulvenka"))
    parser.add_argument("--first-frame-only", action="store_true")
    parser.add_argument("--user")
    parser.add_argument("--scale", type=float)
    args = parser.parse_args()
    display = ":%d" % (90 + os.getpid() % 100)
    side = int(480 * (args.scale or 0)) + 64
    screen = "%dx%dx24" % (max(1280, side), max(1024, side))
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    scratch = None
    walls, cpus = [], []
    loads = [os.getloadavg()[0]]
    try:
        for run in range(args.runs):
            home = args.home
            if not home:
                scratch = tempfile.mkdtemp(prefix="ulvenka-idle-")
                home = scratch
                if args.user:
                    os.chown(scratch, pwd.getpwnam(args.user).pw_uid, -1)
            first, first_cpu, used, cpu, rss, threads = one_run(args.program, home, args.renderer, display, args.first_frame_only, args.user, args.scale)
            walls.append(first)
            cpus.append(first_cpu)
            if scratch:
                shutil.rmtree(scratch, ignore_errors=True)
                scratch = None
            if args.first_frame_only:
                print(f"run {run + 1}: first frame {first} ms ({first_cpu} ms of processor time)")
                continue
            print(f"run {run + 1}: first frame {first} ms ({first_cpu} ms of processor time), idle CPU {cpu:.2f}% of a core over 10 s, "
                  f"resident {rss:.1f} MiB, {threads} threads ({used} renderer)")
        loads.append(os.getloadavg()[0])
        print(f"first frame over {len(walls)} runs: {summary('wall', walls)}; {summary('processor time', cpus)}; "
              f"load {min(loads):.1f}-{max(loads):.1f} on {os.cpu_count()} cores")
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
