"""Fuzzes the package worker's task lines (package names) and what the
worker reads back from apt-get and dpkg (text a server or a maintainer
script wrote).

Random install, upgrade and remove lines (real names with a last "-" or
"+", ":arch" suffixes, apt patterns, globs, versions, releases, options,
upper case, control and foreign characters) go through the worker's own
Execution, with stand-ins for apt-get, apt-cache, dpkg-query and
apt-config on the search path that record every call. Checked for every
line, against a rule written out here on its own:

- the task ends in a final report (a second one only after cacheBroken);
- apt-get is run only for a Debian package name (lower case, digits,
  "+-.", optional ":arch") and, when that name ends in "-" or "+", only
  when a package of exactly that name is known; its only package argument
  is that name, and every call has APT::Cmd::Pattern-Only;
- a refused name ends "failed" with "invalid package name".

Pause and cancel lines go through the argument check alone.

Output lines: update, install, remove and repair tasks whose apt-get and
dpkg runs (stand-ins) print apt's and dpkg's own lines where apt prints
them, mixed with hostile text where a server puts it (the reason phrase
under "Err:"/"Ign:" and after "Failed to fetch URI") or where a
maintainer script does (any line once dpkg runs): apt's lock errors, "dpkg
was interrupted", unmet dependencies, "are you root?", status lines and
the like, mangled. Checked against the rule written out here:

- a run is started again only after apt's or dpkg's own lock error (exit
  100 or 2, nothing begun), and then LOCK_TRIES times in all, ending
  "failed" with apt's line; any other run is started once;
- the status follows apt's own lines only: never cacheBroken or
  notAuthorized from hostile text, downloadFailed/repoDownloadFailed only
  with apt's own fetch error, success when apt-get succeeded;
- one final report; no descriptor left behind per run (the garbage
  collector is off for the whole run).

    /usr/bin/python3 fuzz/worker_lines_fuzz.py --worker program/files/apt-get-bash.py \
        --seconds 60 [--seed N]
"""

import argparse
import gc
import importlib.machinery
import importlib.util
import os
import random
import re
import sys
import tempfile
import time

DEBIAN_NAME = re.compile(r"[a-z0-9][a-z0-9+.\-]*(:[a-z0-9]+(-[a-z0-9]+)*)?")
# Names the stand-ins know exactly (dpkg's or the archive's).
KNOWN = {"g++", "libsigc++", "c++-x-", "vim", "python3"}
BASES = ["python3", "g++", "libsigc++", "c++-x", "c++-x-", "vim", "a", "0ad", "lib.x", "libc6", "x11-apps"]
SUFFIXES = ["", "", "", "-", "+", "--", "-+", "+-", ":amd64", ":i386", ":all", ":amd64-", ":", ":AMD64",
            ":hurd-i386", ":amd64:i386", "*", "?", "[ab]", ".*", "=1.0", "/bookworm", "^", "-:amd64",
            "+:i386", "$", ","]
PREFIXES = ["", "", "", "-", "--", "~n", "?name(", "!", "+", ".", "*", "-o ", "-oAPT::Get::Simulate=1 "]
NOISE = ["A", "Z", "\u00e9", "\u4e2d", "\t", " ", "\x01", "\x7f", ";", "'", '"', "$(x)", "\\", "(", ")", "|"]
FINALS = {"success", "failed", "notAuthorized", "alreadyInstalled", "notInstalled", "uptodate",
          "downloadFailed", "repoDownloadFailed", "cacheBroken", "cancel"}

STAND_IN = r"""#!/bin/sh
log="$(dirname "$0")/calls.log"
printf '%s' "$(basename "$0")" >> "$log"
for a in "$@"; do printf '\037%s' "$a" >> "$log"; done
printf '\036' >> "$log"
"""
# Output lines: a run with a status descriptor (apt-get -o APT::Status-Fd=N,
# dpkg --status-fd N) prints the files the fuzzer wrote: "pre", the status
# lines to the descriptor, "post", then exits with "code". Past 50 runs of
# one task it says nothing more, so a worker that retries for ever still ends.
APT_GET = STAND_IN + r"""
dir="$(dirname "$0")"
case "$2" in APT::Status-Fd=*)
  if [ -f "$dir/code" ]; then
    echo run >> "$dir/runs"; [ "$(wc -l < "$dir/runs")" -gt 50 ] && exit 1
    fd="${2#APT::Status-Fd=}"
    cat "$dir/pre"; cat "$dir/status" >&"$fd"; cat "$dir/post"; exit "$(cat "$dir/code")"
  fi ;;
esac
case "$*" in *--print-uris*remove*) [ -f "$dir/removes" ] && cat "$dir/removes" ;; esac
exit 0
"""
DPKG = STAND_IN + r"""
dir="$(dirname "$0")"
if [ "$1" = "--status-fd" ] && [ -f "$dir/dpkg.code" ]; then
  echo run >> "$dir/runs"; [ "$(wc -l < "$dir/runs")" -gt 50 ] && exit 1
  cat "$dir/dpkg.pre"; cat "$dir/dpkg.status" >&"$2"; cat "$dir/dpkg.post"; exit "$(cat "$dir/dpkg.code")"
fi
exit 0
"""
OUTPUT_NAME = "swcfuzz-out"
APT_LOCKS = [
    "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)\n"
    "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?\n",
    "Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 7 (apt)...\n"
    "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?\n",
    "Reading package lists...\nE: Could not get lock /var/lib/apt/lists/lock. It is held by process 9 (apt-get)\n"
    "E: Unable to lock directory /var/lib/apt/lists/\n",
]
DPKG_LOCK = ("dpkg: error: dpkg frontend lock was locked by another process with pid 4242\n"
             "Note: removing the lock file is always wrong, can damage the locked area\n")
# What apt and dpkg say of themselves; hostile text repeats it anywhere.
HOSTILE = [
    "Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)",
    "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)",
    "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?",
    "dpkg: error: dpkg frontend lock was locked by another process with pid 1",
    "lock was locked by another", "dpkg was interrupted, you must manually run 'dpkg --configure -a'",
    "E: dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct the problem.",
    "E: Unmet dependencies. Try 'apt --fix-broken install'", "The following packages have unmet dependencies:",
    "E: Unable to correct problems, you have held broken packages.", "held broken packages",
    "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), are you root?", "are you root?",
    "E: Failed to fetch http://h/p.deb  404", "Failed to fetch", "W: Some index files failed to download",
    "E: Unable to locate package p", "Hash Sum mismatch", "pmstatus:p:50:Configuring p", "dlstatus:1:50:x",
    "needs repair: x", "E: ", "W: ", ";", "\u4e2d\u6587", "\x01\x7f",
]
SERVER_REASONS = [text for text in HOSTILE if "\n" not in text]

DPKG_QUERY = STAND_IN + r"""
for a in "$@"; do last="$a"; done
case "$last" in
  g++|libsigc++|c++-x-|vim|python3) echo "install ok installed 1.0"; exit 0 ;;
esac
exit 1
"""
APT_CACHE = STAND_IN + r"""
printf 'g++\nlibsigc++\nc++-x-\nvim\npython3\n'
"""


def load_worker(path):
    loader = importlib.machinery.SourceFileLoader("swc_worker", path)
    spec = importlib.util.spec_from_loader("swc_worker", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def accepted_by_rule(name):
    """The rule, written out independently of the worker."""
    if not DEBIAN_NAME.fullmatch(name):
        return False
    plain = name.split(":", 1)[0]
    return not plain.endswith(("-", "+")) or plain in KNOWN


def random_name(rng):
    # About half the names are ones the rule takes.
    prefix = rng.choice(PREFIXES) if rng.random() < 0.2 else ""
    suffix = rng.choice(SUFFIXES) if rng.random() < 0.7 else ""
    name = prefix + rng.choice(BASES) + suffix
    if rng.random() < 0.15:
        at = rng.randrange(len(name) + 1)
        name = name[:at] + rng.choice(NOISE) + name[at:]
    if rng.random() < 0.1:
        name = name.upper() if rng.random() < 0.5 else name.capitalize()
    return name


class Sink:
    """Collects the datagrams of one task."""

    def __init__(self):
        self.sent = []

    def send(self, command, key, status, **fields):
        self.sent.append((command, key, status, fields.get("message", "")))


def read_calls(folder):
    path = os.path.join(folder, "calls.log")
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            text = log.read()
    except FileNotFoundError:
        return []
    os.remove(path)
    return [entry.split("\037") for entry in text.split("\036") if entry]


def mangled(rng, text):
    """text, sometimes with a stray character or blanks around it."""
    if rng.random() < 0.3:
        at = rng.randrange(len(text) + 1)
        text = text[:at] + rng.choice(NOISE) + text[at:]
    if rng.random() < 0.2:
        text = rng.choice(["  ", " ", "\t"]) + text
    return text


def write_run(folder, prefix, pre, status, post, code):
    for name, text in (("pre", pre), ("status", status), ("post", post), ("code", str(code))):
        with open(os.path.join(folder, prefix + name), "w", encoding="utf-8", errors="replace") as part:
            part.write(text)


def clear_runs(folder):
    for name in ("pre", "status", "post", "code", "removes", "runs"):
        for prefix in ("", "dpkg."):
            path = os.path.join(folder, prefix + name)
            if os.path.exists(path):
                os.remove(path)


def server_text(rng):
    """apt's report of a fetch: the server's reason phrase indented under
    Err:/Ign: and after "Failed to fetch URI"; (text, apt's own fetch error)."""
    lines, failed = [], False
    for number in range(1, rng.randint(1, 4)):
        reason = mangled(rng, rng.choice(SERVER_REASONS)).replace("\r", " ").replace("\n", " ")
        kind = rng.choice(["Err", "Ign", "Get"])
        lines.append("%s:%d http://h softcenter/ Packages" % (kind, number))
        if kind != "Get":
            lines.append("  404  %s [IP: 127.0.0.1 80]" % reason)
        if kind == "Err" and rng.random() < 0.8:
            lines.append("E: Failed to fetch http://h/softcenter/Packages  404  %s [IP: 127.0.0.1 80]" % reason)
            failed = True
    return "".join(line + "\n" for line in lines), failed


def script_text(rng):
    """What maintainer scripts printed while dpkg ran: any lines at all."""
    return "".join(mangled(rng, rng.choice(HOSTILE)) + "\n" for _ in range(rng.randint(1, 6)))


def check_output_line(worker, folder, rng):
    """Problems found with one task whose runs print fuzzed text."""
    command = rng.choice(["update", "install", "remove", "repair"])
    kind = rng.choice(["lock", "server", "script", "script"] if command != "update" else ["lock", "server"])
    if command == "repair" and kind == "server":
        kind = "script"
    code = rng.choice([0, 1, 100]) if kind != "lock" else 100
    expect_runs, expect, apt_line = 1, None, None
    if kind == "lock":
        text = rng.choice(APT_LOCKS)
        apt_line = next(line[3:] for line in text.splitlines()
                        if line.startswith(("E: Could not get lock", "E: Unable to acquire")))
        expect_runs, expect = getattr(worker, "LOCK_TRIES", 5), "failed"
        run = ("Reading package lists...\n" + text, "", "", 100)
        if command == "repair":
            apt_line = DPKG_LOCK.splitlines()[0]
    elif kind == "server":
        pre, fetch_failed = server_text(rng)
        status = "dlstatus:1:50:Retrieving file 1 of 1\n" if rng.random() < 0.7 else ""
        tail = "E: Some index files failed to download. They have been ignored.\n" if (
            command == "update" and fetch_failed and rng.random() < 0.5) else ""
        run = (pre, status, tail, code)
        if code == 0 and not (command == "update" and fetch_failed):
            expect = "success"
        elif fetch_failed:
            expect = "repoDownloadFailed" if command == "update" else "downloadFailed"
        else:
            expect = "failed"
    else:
        post = script_text(rng) + ("E: Sub-process /usr/bin/dpkg returned an error code (1)\n" if code else "")
        run = ("Reading package lists...\n", "pmstatus:dpkg-exec:0:Running dpkg\npmstatus:p:50:Configuring p\n",
               post, code)
        expect = "success" if code == 0 else "failed"
    clear_runs(folder)
    if command == "repair":
        if kind == "lock":
            write_run(folder, "dpkg.", DPKG_LOCK, "", "", 2)
            write_run(folder, "", "", "", "", 0)
        else:
            write_run(folder, "dpkg.", "", "processing: configure: p\n", script_text(rng), rng.choice([0, 1]))
            write_run(folder, "", *run)
    else:
        write_run(folder, "", *run)
    with open(os.path.join(folder, "removes"), "w", encoding="utf-8") as removes:
        removes.write("The following packages will be REMOVED:\n  %s\n" % OUTPUT_NAME)
    sink = Sink()
    task = worker.Task(command, "" if command in ("update", "repair") else OUTPUT_NAME)
    worker.Execution(task, sink).run()
    calls = read_calls(folder)
    clear_runs(folder)
    what = "%s/%s/exit %d" % (command, kind, code)
    problems = []
    finals = [d for d in sink.sent if d[2] in FINALS]
    if len(finals) != 1:
        return ["%s: %d final reports: %r" % (what, len(finals), sink.sent[-3:])]
    status, message = finals[0][2], finals[0][3]
    runs = [call for call in calls if call[0] == "apt-get" and any(a.startswith("APT::Status-Fd=") for a in call)]
    dpkg_runs = [call for call in calls if call[0] == "dpkg" and call[1:2] == ["--status-fd"]]
    started = dpkg_runs if command == "repair" and kind == "lock" else runs
    if command == "repair" and kind != "lock":
        expect = "success" if code == 0 else "failed"
        if len(dpkg_runs) != 1:
            problems.append("%s: dpkg ran %d times" % (what, len(dpkg_runs)))
    if len(started) != expect_runs:
        problems.append("%s: %d runs, the rule says %d" % (what, len(started), expect_runs))
    if status != expect:
        problems.append("%s: %s (%r), the rule says %s" % (what, status, message, expect))
    if apt_line is not None and message != apt_line:
        problems.append("%s: message %r, apt said %r" % (what, message, apt_line))
    return problems


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def check_line(worker, folder, command, name):
    """Problems found with one task line (empty when none)."""
    problems = []
    task = worker.parse_task_line(("%s %s" % (command, name)).encode("latin-1", errors="replace"))
    if task is None:
        return problems
    if task.command in ("pause", "cancel"):
        refused = worker.argument_error(task) is not None
        if not refused and not DEBIAN_NAME.fullmatch(task.argument):
            problems.append("%s accepted a name outside the rule: %r" % (command, task.argument))
        return problems
    sink = Sink()
    execution = worker.Execution(task, sink)
    execution.run()
    calls = read_calls(folder)
    wanted = accepted_by_rule(task.argument)
    finals = [d for d in sink.sent if d[2] in FINALS]
    if not finals or sink.sent[-1][2] not in FINALS:
        problems.append("%r: no final report: %r" % (task.argument, sink.sent))
    elif len(finals) > 1 and not (len(finals) == 2 and finals[0][2] == "cacheBroken"):
        problems.append("%r: more than one final report: %r" % (task.argument, finals))
    apt_get = [call for call in calls if call[0] == "apt-get"]
    if not wanted:
        if apt_get:
            problems.append("%r reached apt-get: %r" % (task.argument, apt_get))
        if finals and (finals[-1][2], finals[-1][3]) != ("failed", "invalid package name"):
            problems.append("%r refused without its reason: %r" % (task.argument, finals[-1]))
    for call in apt_get:
        if "APT::Cmd::Pattern-Only=true" not in call:
            problems.append("apt-get without exact names: %r" % call)
        words = [word for word in call[1:] if not word.startswith("-") and "=" not in word
                 and word not in ("install", "remove", "update")]
        if words != [task.argument]:
            problems.append("apt-get got other package arguments than %r: %r" % (task.argument, call))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--worker", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    print("seed %d" % seed, flush=True)
    rng = random.Random(seed)

    with tempfile.TemporaryDirectory(prefix="swc-worker-fuzz-") as folder:
        for tool, body in (("apt-get", APT_GET), ("apt-config", STAND_IN), ("dpkg-query", DPKG_QUERY),
                           ("apt-cache", APT_CACHE), ("dpkg", DPKG)):
            path = os.path.join(folder, tool)
            with open(path, "w", encoding="utf-8") as script:
                script.write(body)
            os.chmod(path, 0o755)
        os.environ["PATH"] = folder + os.pathsep + os.environ.get("PATH", "")
        worker = load_worker(options.worker)
        # The tasks run as if the worker had root rights; every tool is a
        # stand-in, so nothing on the machine changes.
        worker.os.geteuid = lambda: 0
        # No waiting for the machine's dpkg locks: another program may hold them.
        worker.task_lock_files = lambda command: []
        deadline = time.monotonic() + options.seconds
        lines = refused = outputs = 0
        failures = []
        # Off for the whole run: a descriptor that only the collector
        # would free shows as growth.
        gc.disable()
        descriptors = open_descriptors()
        while time.monotonic() < deadline and len(failures) < 20:
            if rng.random() < 0.5:
                failures.extend(check_output_line(worker, folder, rng))
                outputs += 1
                continue
            command = rng.choice(["install", "install", "upgrade", "remove", "pause", "cancel"])
            name = random_name(rng)
            failures.extend(check_line(worker, folder, command, name))
            lines += 1
            refused += 0 if accepted_by_rule(name.strip()) else 1
        grown = open_descriptors() - descriptors
        gc.enable()
        if grown > 2:
            failures.append("%d more descriptors open after %d output lines" % (grown, outputs))
    print("%d lines, %d with names the rule refuses; %d output lines" % (lines, refused, outputs))
    for failure in failures:
        print("FAIL: " + failure)
    if lines == 0:
        print("FAIL: no line was tried")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
