"""Fuzzes the package worker's task lines: package names.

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

    /usr/bin/python3 fuzz/worker_lines_fuzz.py --worker program/files/apt-get-bash.py \
        --seconds 60 [--seed N]
"""

import argparse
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
          "downloadFailed", "cacheBroken", "cancel"}

STAND_IN = r"""#!/bin/sh
log="$(dirname "$0")/calls.log"
printf '%s' "$(basename "$0")" >> "$log"
for a in "$@"; do printf '\037%s' "$a" >> "$log"; done
printf '\036' >> "$log"
"""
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
        for tool, body in (("apt-get", STAND_IN), ("apt-config", STAND_IN), ("dpkg-query", DPKG_QUERY),
                           ("apt-cache", APT_CACHE)):
            path = os.path.join(folder, tool)
            with open(path, "w", encoding="utf-8") as script:
                script.write(body)
            os.chmod(path, 0o755)
        os.environ["PATH"] = folder + os.pathsep + os.environ.get("PATH", "")
        worker = load_worker(options.worker)
        # The tasks run as if the worker had root rights; every tool is a
        # stand-in, so nothing on the machine changes.
        worker.os.geteuid = lambda: 0
        deadline = time.monotonic() + options.seconds
        lines = refused = 0
        failures = []
        while time.monotonic() < deadline and len(failures) < 20:
            command = rng.choice(["install", "install", "upgrade", "remove", "pause", "cancel"])
            name = random_name(rng)
            failures.extend(check_line(worker, folder, command, name))
            lines += 1
            refused += 0 if accepted_by_rule(name.strip()) else 1
    print("%d lines, %d with names the rule refuses" % (lines, refused))
    for failure in failures:
        print("FAIL: " + failure)
    if lines == 0:
        print("FAIL: no line was tried")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
