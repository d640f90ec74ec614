#!/usr/bin/python3
"""Memory and start-up of the real program, started as a user starts it.

    footprint.py BUILD [--starts N] [--memory-runs N] [--settle S] [--pages N]
                       [--install PACKAGE]

Sets up what tools/run-demo.sh sets up (a copy of the staged program
directory with a catalogue that swcenter-catalogue writes from this
machine's APT lists, a private system bus, Xvfb at 1366x768, the stand-in
publishing server on loopback, so the window goes online through its
connectivity watch) and starts BUILD/program/swcenter again and again with
SWCENTER_PAINT_PROBE=1. The program then writes one line when its web view
has painted a page with its content; the time from just before exec to
that line is the start-up time.

- start to painted home, cold (page cache dropped before each start: needs
  root) and warm, N of each, alternating; median, min and max;
- of the warm starts: when the upgrade counter was first painted (its
  own probe line), from exec and after the home page;
- of the warm starts: the process's CPU time (all threads) until the home
  page was painted, and how long its GUI thread waited for a processor
  meanwhile (from schedstat): on a shared, loaded machine the wall time is
  mostly that wait;
- in the first memory runs (warm): RSS, PSS and anonymous memory of the
  process SETTLE seconds after the home page was painted (the start-up
  reconciliation with the package cache has ended by then), then 0.5 s and
  5 s after PAGES page visits through the desktop search signal (each loads
  the home page and shows the results of a keyword search), and the
  largest mappings by RSS at home, and the anonymous memory grouped by
  the size of its mappings;
- with --install PACKAGE (a package of the machine's sources that is not
  installed; root): one more start with an install of PACKAGE waiting in
  the user's records, which the program's start-up recovery hands to its
  worker, the same engine and worker that the page's install button uses.
  RSS, PSS and anonymous memory 0.5 s and SETTLE seconds after the record
  says installed (the terminal monitor has read the new installed set by
  then). The package is purged afterwards.

Prints a plain report on standard output. Nothing of this machine is
changed except the page cache (cold starts) and, with --install, dpkg's
state for the duration of that run.
"""

import argparse
import collections
import os
import queue
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
KEYWORDS = ["lib", "python3", "editor", "tetris", "gimp", "audio", "font", "game"]
SEARCH_SENDER = os.path.join(TOP, "tests/app/send_search_signal.py")
RAISE_INTERVAL_S = 1.1


class Fail(Exception):
    pass


def start_xvfb(cleanup):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1366x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cleanup.append(xvfb)
    os.close(write_fd)
    with os.fdopen(read_fd) as number:
        display = number.readline().strip()
    if not display:
        raise Fail("Xvfb did not start")
    return ":" + display


def start_bus(work, cleanup):
    folder = os.path.join(work, "bus")
    os.mkdir(folder)
    socket_path = os.path.join(folder, "system_bus_socket")
    with open(os.path.join(TOP, "tests/support/system-bus.conf.in")) as template:
        config = template.read().replace("@SOCKET@", socket_path).replace("@SERVICEDIRS@", "")
    config_path = os.path.join(folder, "bus.conf")
    with open(config_path, "w") as out:
        out.write(config)
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config_path, "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE)
    cleanup.append(bus)
    if not bus.stdout.readline():
        raise Fail("dbus-daemon did not start")
    return "unix:path=" + socket_path


def start_publishing_server(cleanup):
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(TOP, "tests/support/publishing_server.py")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    cleanup.append(server)
    words = server.stdout.readline().decode().split()
    if len(words) != 3 or words[0] != "PORTS":
        raise Fail("the stand-in publishing server did not start")
    return words[1], words[2]


def prepare_program(build, work):
    program = os.path.join(work, "program")
    shutil.copytree(os.path.join(build, "program"), program, symlinks=True,
                    ignore=shutil.ignore_patterns("CMakeFiles", "Makefile", "cmake_install.cmake"))
    done = subprocess.run([os.path.join(build, "tools/swcenter-catalogue"), "--from-apt", program],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise Fail("swcenter-catalogue failed: " + done.stdout.decode(errors="replace"))
    return program


def memory_of(pid):
    """RSS, PSS and anonymous memory (kB) from smaps_rollup."""
    figures = {}
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            parts = line.split()
            if len(parts) == 3 and parts[0] in ("Rss:", "Pss:", "Anonymous:"):
                figures[parts[0][:-1]] = int(parts[1])
    return figures


def largest_mappings(pid, count):
    """The mappings with the most RSS, summed per file ([anon], [heap], ...)."""
    sizes = collections.Counter()
    name = "?"
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            parts = line.split()
            if len(parts) >= 5 and "-" in parts[0] and ":" in parts[3]:
                name = parts[5] if len(parts) >= 6 else "[anon]"
                if name.startswith("/"):
                    name = os.path.basename(name)
            elif parts and parts[0] == "Rss:":
                sizes[name] += int(parts[1])
    return sizes.most_common(count)


def anonymous_by_size(pid):
    """Anonymous memory at home grouped by the size of its mappings: many
    small ones are allocator and script-heap blocks, a few large ones
    images, tables and arenas. {label: (mappings, RSS kB)}."""
    groups = collections.OrderedDict((label, [0, 0]) for label in
                                     ("[heap]", "< 1 MB", "1-8 MB", "8-64 MB", ">= 64 MB"))
    label = None
    sizes = []
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            parts = line.split()
            if len(parts) >= 5 and "-" in parts[0] and ":" in parts[3]:
                start, end = (int(value, 16) for value in parts[0].split("-"))
                name = parts[5] if len(parts) >= 6 else ""
                size = (end - start) >> 20
                if name == "[heap]":
                    label = "[heap]"
                elif name:
                    label = None
                else:
                    label = ("< 1 MB" if size < 1 else "1-8 MB" if size < 8 else
                             "8-64 MB" if size < 64 else ">= 64 MB")
                if label:
                    groups[label][0] += 1
            elif label and parts and parts[0] == "Rss:":
                groups[label][1] += int(parts[1])
                if label == "1-8 MB":
                    sizes.append((size, int(parts[1]) >> 10))
    groups["1-8 MB sizes (VM MB, RSS MB)"] = sorted(sizes, reverse=True)
    return groups


def keep_smaps(pid, folder, name):
    os.makedirs(folder, exist_ok=True)
    with open("/proc/%d/smaps" % pid) as smaps, open(os.path.join(folder, name), "w") as out:
        out.write(smaps.read())


def drop_caches():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as knob:
        knob.write("3\n")


class Run:
    """One start of the program, its probe lines read as they come."""

    def __init__(self, program, env):
        self.started_ns = time.monotonic_ns()
        self.process = subprocess.Popen([os.path.join(program, "swcenter")], env=env, cwd=program,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        self.painted = queue.Queue()
        self.badge = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stderr:
            words = raw.decode("utf-8", errors="replace").split()
            if len(words) == 4 and words[0] == "swcenter-probe:" and words[1] == "painted":
                self.painted.put((words[2], int(words[3])))
            elif len(words) == 4 and words[0] == "swcenter-probe:" and words[1] == "badge":
                self.badge.put((words[2], int(words[3])))

    def cpu_figures(self):
        """Process CPU ms (all threads) and the GUI thread's run-queue wait ms so far."""
        pid = self.process.pid
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        cpu_ms = (int(fields[11]) + int(fields[12])) * 1000.0 / ticks
        with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as schedstat:
            waited_ms = int(schedstat.read().split()[1]) / 1e6
        return cpu_ms, waited_ms

    def wait_painted(self, page, timeout=60):
        """Nanoseconds from start until the page was painted."""
        end = time.monotonic() + timeout
        while True:
            try:
                name, at = self.painted.get(timeout=max(0.1, end - time.monotonic()))
            except queue.Empty:
                raise Fail("no painted %s within %d s" % (page, timeout))
            if name == page:
                return at - self.started_ns

    def wait_badge(self, timeout):
        """Nanoseconds from start until the upgrade counter was first
        painted, or None when it did not show within timeout seconds."""
        try:
            _, at = self.badge.get(timeout=timeout)
        except queue.Empty:
            return None
        return at - self.started_ns

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def visit_pages(run, env, count):
    for visit in range(count):
        keyword = KEYWORDS[visit % len(KEYWORDS)]
        started = time.monotonic()
        # The program asks the bus who sent the signal, so the sender stays
        # connected until the page is painted (dbus-send leaves at once).
        sender = subprocess.Popen(["/usr/bin/python3", SEARCH_SENDER, "30", keyword], env=env,
                                  stdout=subprocess.DEVNULL)
        try:
            run.wait_painted("home.html", timeout=30)
        finally:
            sender.kill()
            sender.wait()
        time.sleep(0.4)   # the keyword's results are drawn on the home page
        # The program takes one raise a second at most.
        time.sleep(max(0.0, RAISE_INTERVAL_S - (time.monotonic() - started)))


def package_installed(package):
    done = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", package],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return done.returncode == 0 and done.stdout.decode().strip() == "installed"


def queue_install(program, package):
    """Leaves an install of PACKAGE in the user's records as an interrupted
    one; the next start hands it to the worker."""
    with sqlite3.connect(os.path.join(program, "softwarecenter2.db")) as catalogue:
        row = catalogue.execute("select id, categoryId from isoftware where software = ?", (package,)).fetchone()
    if row is None:
        raise Fail("%s is not in the catalogue" % package)
    with sqlite3.connect(os.path.join(program, "softwarecenter.db")) as records:
        records.execute("delete from orb_installed_software where packageName = ?", (package,))
        records.execute("insert into orb_installed_software values (?, ?, ?, '', date('now'), 0, '', 0, 2, "
                        "NULL, NULL, 1, ?, 0, '', 0)", (package, row[0], package, row[1]))


def record_status(program, package):
    with sqlite3.connect(os.path.join(program, "softwarecenter.db")) as records:
        row = records.execute("select status from orb_installed_software where packageName = ?",
                              (package,)).fetchone()
    return row[0] if row else None


def measure_install(program, env, package, settle):
    """Memory 0.5 s and SETTLE s after the program's worker installed PACKAGE."""
    if package_installed(package):
        raise Fail("%s is installed already: choose a package that is not" % package)
    queue_install(program, package)
    run = Run(program, env)
    try:
        run.wait_painted("home.html")
        end = time.monotonic() + 300
        while not (package_installed(package) and record_status(program, package) == 3):
            if time.monotonic() > end or run.process.poll() is not None:
                raise Fail("the install of %s did not end within 300 s" % package)
            time.sleep(0.1)
        time.sleep(0.5)
        right_after = memory_of(run.process.pid)
        time.sleep(max(0.0, settle - 0.5))
        return right_after, memory_of(run.process.pid)
    finally:
        run.stop()
        subprocess.run(["apt-get", "-y", "-q", "purge", package], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def spread(values, unit=""):
    values = sorted(values)
    return "%s%s (min %s, max %s, n=%d)" % (fmt(statistics.median(values)), unit, fmt(values[0]),
                                           fmt(values[-1]), len(values))


def fmt(value):
    return "%.0f" % value if value >= 100 else "%.1f" % value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--memory-runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=15.0)
    parser.add_argument("--pages", type=int, default=20)
    parser.add_argument("--badge-wait", type=float, default=8.0,
                        help="seconds a warm start waits for the upgrade counter to show")
    parser.add_argument("--no-cold", action="store_true", help="skip the cold starts (no root)")
    parser.add_argument("--install", metavar="PACKAGE", help="also measure memory after installing PACKAGE")
    parser.add_argument("--smaps-dir", metavar="DIR",
                        help="keep each memory run's /proc/PID/smaps at home and 5 s after the pages "
                             "as DIR/home-N.smaps and DIR/pages-N.smaps")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cleanup = []
    work = tempfile.mkdtemp(prefix="swc-footprint-")
    try:
        program = prepare_program(build, work)
        env = dict(os.environ)
        for name in list(env):
            # The program's own defaults are measured, not the caller's.
            if name.startswith("QT_") or name.startswith("SWCENTER_") or name.startswith("SWC_"):
                del env[name]
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        http_port, probe_port = start_publishing_server(cleanup)
        env.update(DISPLAY=start_xvfb(cleanup), DBUS_SYSTEM_BUS_ADDRESS=start_bus(work, cleanup),
                   XDG_RUNTIME_DIR=runtime, SWC_SERVER_ORIGIN="http://127.0.0.1:" + http_port,
                   SWC_PROBE_HOST="127.0.0.1", SWC_PROBE_PORT=probe_port, SWCENTER_TASK_PORT="0",
                   SWCENTER_PAINT_PROBE="1")

        def start(cold):
            if cold:
                drop_caches()
            run = Run(program, env)
            try:
                ns = run.wait_painted("home.html")
                run.at_paint = run.cpu_figures()
                return run, ns
            except Exception:
                run.stop()
                raise

        # The first start of a fresh copy writes the search table's file and
        # remembers the upgrade count once its check has ended; stopped
        # earlier, the first measured start would do that work again.
        warmup, _ = start(False)
        warmup.wait_badge(args.badge_wait)
        time.sleep(args.settle)
        warmup.stop()
        cold, warm, memory = [], [], []
        cpu, waited, badges = [], [], []
        load_before = os.getloadavg()[0]
        mappings, anonymous = [], {}
        for index in range(args.starts):
            if not args.no_cold:
                run, ns = start(True)
                cold.append(ns / 1e6)
                run.stop()
            run, ns = start(False)
            warm.append(ns / 1e6)
            badge_ns = run.wait_badge(args.badge_wait)
            badges.append(None if badge_ns is None else badge_ns / 1e6)
            cpu.append(run.at_paint[0])
            waited.append(run.at_paint[1])
            if index < args.memory_runs:
                time.sleep(args.settle)
                home = memory_of(run.process.pid)
                mappings = largest_mappings(run.process.pid, 15)
                if args.smaps_dir:
                    keep_smaps(run.process.pid, args.smaps_dir, "home-%d.smaps" % (index + 1))
                anonymous = anonymous_by_size(run.process.pid)
                visit_pages(run, env, args.pages)
                time.sleep(0.5)
                browsing = memory_of(run.process.pid)
                time.sleep(4.5)
                memory.append((home, browsing, memory_of(run.process.pid)))
                if args.smaps_dir:
                    keep_smaps(run.process.pid, args.smaps_dir, "pages-%d.smaps" % (index + 1))
            run.stop()
            print("start %d: cold %s ms, warm %.0f ms, upgrade counter %s, CPU until painted %.0f ms"
                  % (index + 1, "%.0f" % cold[-1] if cold else "-", warm[-1],
                     "-" if badges[-1] is None else "%.0f ms" % badges[-1], cpu[-1]), file=sys.stderr)
        installed = measure_install(program, env, args.install, args.settle) if args.install else None

        print("catalogue and lists: this machine's APT lists; screen 1366x768; stand-in server on loopback")
        if cold:
            print("start to painted home, cold: %s" % spread(cold, " ms"))
        print("start to painted home, warm: %s" % spread(warm, " ms"))
        shown = [(badge, home) for badge, home in zip(badges, warm) if badge is not None]
        if shown:
            print("  warm: upgrade counter painted: %s; after home: %s (%d of %d starts)"
                  % (spread([badge for badge, _ in shown], " ms"),
                     spread([badge - home for badge, home in shown], " ms"), len(shown), len(warm)))
        else:
            print("  warm: upgrade counter: not shown within %g s (no upgrades counted)" % args.badge_wait)
        print("  warm: process CPU until painted: %s" % spread(cpu, " ms"))
        print("  warm: GUI thread waiting for a processor until painted: %s" % spread(waited, " ms"))
        print("load average (1 min) before and after the runs: %.1f, %.1f" % (load_before, os.getloadavg()[0]))
        for label, at in (("home", 0), ("%d pages +0.5s" % args.pages, 1), ("%d pages +5s" % args.pages, 2)):
            for figure in ("Rss", "Pss", "Anonymous"):
                values = [pair[at][figure] / 1024 for pair in memory]
                print("%-16s %-9s %s" % (label, figure, spread(values, " MB")))
        if installed:
            for label, figures in (("install +0.5s", installed[0]), ("install +%gs" % args.settle, installed[1])):
                print("%-16s %s" % (label, ", ".join("%s %.0f MB" % (name, figures[name] / 1024)
                                                      for name in ("Rss", "Pss", "Anonymous"))))
        print("largest mappings by RSS at home (last memory run):")
        for name, kb in mappings:
            print("  %8.1f MB  %s" % (kb / 1024, name))
        print("anonymous memory at home by mapping size (last memory run):")
        for label, value in anonymous.items():
            if label.startswith("1-8 MB sizes"):
                print("  %s: %s" % (label, " ".join("%d/%d" % pair for pair in value)))
            else:
                print("  %8.1f MB  %-9s (%d mappings)" % (value[1] / 1024, label, value[0]))
    except Fail as error:
        print("footprint: %s" % error, file=sys.stderr)
        return 1
    finally:
        for process in reversed(cleanup):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
