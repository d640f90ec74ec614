#!/usr/bin/python3 -I
"""Package worker of swcenter.

Started as "python3 apt-get-bash.py PORT" with the channel token in the
environment (SWC_WORKER_TOKEN). Reads one task line at a time on
standard input ("install NAME", "upgrade NAME", "remove NAME", "update ",
"install NAME remove=A,B" and "upgrade NAME remove=A,B" (removals the user
confirmed),
"add_repository LINE", "repair ", "pause NAME", "cancel NAME"), carries it out with
apt-get and reports every step as a datagram to 127.0.0.1:PORT:

    cmd;key;status;bytesDone;bytesTotal;speed;percent;pausable;cancellable;
    message;downloadDone;downloadTotal;token

(one line, fields counted from 0; the token proves the sender). docs/worker.md describes the protocol,
the status words and how the worker gets root rights. Needs python3 >= 3.9;
the plan of a task comes from Debian's binding to libapt (python3-apt) when
it is there, else from apt-get's text.
"""

import collections
import fcntl
import os
import re
import select
import selectors
import signal
import socket
import struct
import sys
import threading
import time

PACKAGE_COMMANDS = ("install", "upgrade", "remove")
CONTROL_COMMANDS = ("pause", "cancel")
REPOSITORY_COMMANDS = ("update", "add_repository")
# Tasks that name no package: field 1 of their datagrams stays empty.
KEYLESS_COMMANDS = REPOSITORY_COMMANDS + ("repair",)
# Debian package names: lower-case letters, digits and "+-.", starting with
# a letter or digit; optionally ":arch" (never ending in "-", which apt would
# read as "remove"). A name ending in "+" or "-" is taken only when a package
# of exactly that name exists (known_exactly), since apt reads "python3-" as
# "remove python3".
PACKAGE_NAME = re.compile(r"[a-z0-9][a-z0-9+.\-]*(:[a-z0-9]+(-[a-z0-9]+)*)?")
INVALID_NAME = "invalid package name"
# Only sources whose packages APT checks against its keyring: no "[...]"
# options (trusted=yes, signed-by=... would let anyone who can reach the
# worker's input install unsigned packages as root) and no other transports.
SOURCE_TYPES = ("deb", "deb-src")
SOURCE_SCHEMES = ("http", "https", "file", "cdrom")
URI_SCHEME = re.compile(r"([A-Za-z][A-Za-z0-9+.\-]*):.")
PERCENT_ESCAPE = re.compile(r"%([0-9A-Fa-f]{2})")
CONTROL_CHARACTER = re.compile(r"[\x00-\x1f\x7f]")
MAX_SOURCE_WORD = 1000
# Package names are exact names, never patterns or regular expressions.
EXACT_NAMES = ["-o", "APT::Cmd::Pattern-Only=true"]
TOKEN = re.compile(r"[0-9A-Fa-f]{16,128}")
TOKEN_VARIABLE = "SWC_WORKER_TOKEN"
IDLE_VARIABLE = "SWC_WORKER_IDLE_SECONDS"
DEFAULT_IDLE_SECONDS = 600
SOURCE_FILE_NAME = "swcenter-repository.list"
OUTPUT_KEEP = 64 * 1024
POLL_SECONDS = 0.2
SPEED_WINDOW_SECONDS = 3.0
# The program's own package and what it runs on, one name a line; the GUI
# reads the same file. SWC_PROGRAM_PACKAGES can only add names to it.
PROGRAM_PACKAGES_FILE = os.path.join("data", "program-packages.list")
PROGRAM_PACKAGES_VARIABLE = "SWC_PROGRAM_PACKAGES"
REFUSED_PREFIX = "removal refused: "
# The second word of an install or upgrade line that names the removals the
# user confirmed: "install NAME remove=A,B".
CONFIRMED_FIELD = "remove="
CONFIRMING_COMMANDS = ("install", "upgrade")
# Started by apt as its pre-install hook: refuses a run that would remove a
# package not named after it.
REMOVAL_GUARD_OPTION = "--removal-guard"
GUARD_REFUSAL = "removal not confirmed: the run would also remove "


def log(text):
    """One line on standard error; the worker never writes to stdout."""
    sys.stderr.write("apt-get-bash: %s\n" % text)
    sys.stderr.flush()


# ---------------------------------------------------------------- datagrams

def clean_field(value):
    """A field value without the separator, zero bytes or line breaks."""
    text = "" if value is None else str(value)
    for bad in (";", "\0", "\r", "\n"):
        text = text.replace(bad, " " if bad != ";" else ",")
    return text


def format_datagram(cmd, key, status, bytes_done="", bytes_total="", speed="",
                    percent=0, pausable="no", cancellable="no", message="",
                    download_done="", download_total=""):
    """The twelve fields joined by ";", encoded as Latin-1."""
    fields = (cmd, key, status, bytes_done, bytes_total, speed, percent,
              pausable, cancellable, message, download_done, download_total)
    text = ";".join(clean_field(field) for field in fields)
    return text.encode("latin-1", errors="replace")


class Reporter:
    """Sends datagrams to the task manager on the loopback interface.

    Every datagram ends in the token the manager made for this run, so the
    manager can tell its worker's reports from anyone else's.
    """

    def __init__(self, port, token):
        self.address = ("127.0.0.1", port)
        self.token = token
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        # Sent from the loopback address only, never from a socket that
        # other machines could reach.
        self.socket.bind(("127.0.0.1", 0))
        self.lock = threading.Lock()
        self.muted = False

    def mute(self):
        """Sends nothing any more: the program that held the port is gone,
        and whoever binds it next must not get the reports and the token."""
        with self.lock:
            self.muted = True

    def send(self, *args, **kwargs):
        """Formats and sends one datagram; a send failure is only logged."""
        data = format_datagram(*args, **kwargs) + b";" + self.token.encode("ascii")
        with self.lock:
            if self.muted:
                return
            try:
                self.socket.sendto(data, self.address)
            except OSError as error:
                log("cannot send datagram: %s" % error)


# --------------------------------------------------------------- task lines

class Task:
    """One task line: command word and argument.

    An install or upgrade may carry a second word, "remove=A,B": the
    packages the user confirmed the run may remove. The argument is then
    the package alone and confirmed holds the names (checked by
    argument_error); any other second word leaves the whole text as the
    argument, which no package name matches.
    """

    def __init__(self, command, argument):
        self.command = command
        self.argument = argument
        self.confirmed = []
        words = argument.split()
        if command in CONFIRMING_COMMANDS and len(words) == 2 and words[1].startswith(CONFIRMED_FIELD):
            self.argument = words[0]
            self.confirmed = words[1][len(CONFIRMED_FIELD):].split(",")

    def key(self):
        """Field 1 of the task's datagrams: empty for repository tasks."""
        return "" if self.command in KEYLESS_COMMANDS else self.argument


def parse_task_line(raw):
    """A Task from one input line, or None for a blank line.

    The line is decoded as Latin-1 (the manager writes Latin-1); the command
    word ends at the first blank, the rest (trimmed) is the argument.
    """
    text = raw.decode("latin-1") if isinstance(raw, bytes) else raw
    text = text.replace("\0", "").strip()
    if not text:
        return None
    command, _, argument = text.partition(" ")
    return Task(command, argument.strip())


def argument_error(task):
    """Why a task's argument is unusable, or None when it is fine."""
    if task.command in PACKAGE_COMMANDS + CONTROL_COMMANDS:
        if not PACKAGE_NAME.fullmatch(task.argument):
            return INVALID_NAME
    for name in task.confirmed:
        if not PACKAGE_NAME.fullmatch(name) or plain_name(name) == plain_name(task.argument):
            return INVALID_NAME
    if task.command == "add_repository":
        return repository_line_error(task.argument)
    return None


def repository_line_error(line):
    """Why a one-line source is refused, or None when it is accepted.

    The line is checked as APT reads it (apt_words, apt_decoded): "deb" or
    "deb-src", a URI of a scheme in SOURCE_SCHEMES (a cdrom URI may hold its
    bracketed label), a suite and components (none after a suite that ends
    in "/"). No "#" (APT ends the line there), no double quote (APT joins
    the words between two), no word that APT decodes to a control character
    (a line break in a URI stalls apt's download methods), none longer than
    APT reads whole.
    """
    if not line or any(ord(c) < 0x20 or ord(c) > 0x7e for c in line):
        return "invalid repository line"
    if "#" in line or '"' in line:
        return "invalid repository line"
    kind, _, rest = line.partition(" ")
    if kind not in SOURCE_TYPES:
        return "invalid repository line"
    if rest.lstrip(" ").startswith("["):
        return "repository options are not accepted"
    words = apt_words(rest)
    if words is None or len(words) < 2:
        return "invalid repository line"
    uri = words[0]
    scheme = "cdrom" if uri.startswith("cdrom:[") else uri_scheme(uri)
    if scheme is None:
        return "invalid repository line"
    if scheme not in SOURCE_SCHEMES:
        return "repository scheme not accepted"
    if scheme != "cdrom" and " " in uri:
        return "invalid repository line"
    if words[1].endswith("/") and len(words) > 2:
        return "invalid repository line"  # APT refuses components after a path
    if any("[" in word or "]" in word for word in words[1:]):
        return "invalid repository line"
    for word in words:
        if len(word) > MAX_SOURCE_WORD or CONTROL_CHARACTER.search(apt_decoded(word)):
            return "invalid repository line"
    return None


def apt_words(rest):
    """The words of a source line after its type, split as APT splits them:
    at blanks, except that a "[" takes everything up to the next "]" into
    its word. None when a "[" has no "]"."""
    words = []
    i = 0
    while True:
        while i < len(rest) and rest[i] == " ":
            i += 1
        if i >= len(rest):
            return words
        start = i
        while i < len(rest) and rest[i] != " ":
            if rest[i] == "[":
                close = rest.find("]", i + 1)
                if close < 0:
                    return None
                i = close
            i += 1
        words.append(rest[start:i])


def apt_decoded(word):
    """A source line word as APT reads it: each %XX is that byte."""
    return PERCENT_ESCAPE.sub(lambda match: chr(int(match.group(1), 16)), word)


def uri_scheme(uri):
    """The scheme of "scheme:rest" (rest not empty), or None."""
    match = URI_SCHEME.match(uri)
    return match.group(1) if match else None


# ---------------------------------------------------- apt progress parsing

class StatusLine:
    """One line of apt's Status-Fd: kind, package or item, percent, text."""

    def __init__(self, kind, item, percent, message):
        self.kind = kind
        self.item = item
        self.percent = percent
        self.message = message


def parse_status_line(line):
    """A StatusLine from "kind:item:percent:message", or None.

    The message is the last field and may itself hold colons.
    """
    parts = line.rstrip("\r\n").split(":", 3)
    if len(parts) != 4:
        return None
    kind, item, percent, message = parts
    try:
        value = float(percent)
    except ValueError:
        value = None
    return StatusLine(kind, item, value, message)


def download_size_from_uris(output):
    """Sum of the sizes that "apt-get --print-uris" lists (third column)."""
    total = 0
    for line in output.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0].startswith("'") and parts[2].isdigit():
            total += int(parts[2])
    return total


def format_speed(bytes_per_second):
    """Human readable download speed, such as "512.0KB/s" or "1.5MB/s"."""
    if bytes_per_second >= 1024 * 1024:
        return "%.1fMB/s" % (bytes_per_second / (1024.0 * 1024.0))
    return "%.1fKB/s" % (bytes_per_second / 1024.0)


class DownloadMeter:
    """Turns apt's download percentage into bytes and a speed.

    apt only reports a percentage; with the size of the files to fetch the
    bytes follow, and the speed is the growth of the bytes over the last few
    seconds.
    """

    def __init__(self, total_bytes, window=SPEED_WINDOW_SECONDS):
        self.total = max(0, int(total_bytes))
        self.window = window
        self.samples = collections.deque()
        self.moving = False

    def update(self, percent, now):
        """Records a percentage at time now; returns (bytes done, bytes/s)."""
        percent = min(100.0, max(0.0, percent))
        done = int(self.total * percent / 100.0)
        if self.samples and self.samples[-1][1] == 0 and done > 0 and not self.moving:
            # The first figure above zero may be a partial file from an
            # earlier attempt: it was not fetched now, so it is no speed.
            self.samples.clear()
        self.moving = self.moving or done > 0
        self.samples.append((now, done))
        while len(self.samples) > 2 and now - self.samples[0][0] > self.window:
            self.samples.popleft()
        first_time, first_done = self.samples[0]
        elapsed = now - first_time
        speed = (done - first_done) / elapsed if elapsed > 0 else 0.0
        return done, max(0.0, speed)


def classify_failure(command, output, reached_dpkg=False):
    """The status word and message for a failed apt-get run.

    Only apt's own lines count: an "E: " line that begins with apt's
    words (apt_error_with). A server's text only ever comes inside such a
    line (after "Failed to fetch URI") or indented below "Err:", never at
    its start; a maintainer script prints whatever it likes, but only once
    dpkg runs (reached_dpkg), and then none of the classes that apt finds
    before dpkg (broken system, lock, unknown package, download) applies.
    """
    text = output or ""
    guard = guard_refusal(text)
    if guard:
        # The run was stopped before dpkg: it would have removed a package
        # the user did not confirm.
        return "failed", guard
    script = maintainer_script_failure(text)
    if script and command != "update":
        return "failed", script
    if reached_dpkg:
        return "failed", last_error_line(text) or "apt-get failed"
    for words, status, message in failure_classes(command):
        line = apt_error_with(text, words)
        if not line:
            continue
        if status == "cacheBroken":
            message = NEEDS_REPAIR_PREFIX + line
        elif message is None:
            message = line
        return status, message
    if command != "update" and any(line.startswith(UNMET_HEADING) for line in text.splitlines()):
        return "cacheBroken", NEEDS_REPAIR_PREFIX + UNMET_HEADING
    return "failed", last_error_line(text) or "apt-get failed"


def failure_classes(command):
    """(apt's words, status, message or None for apt's line) in the order
    they count."""
    download = "repoDownloadFailed" if command == "update" else "downloadFailed"
    classes = [
        (NOT_ROOT_WORDS, "notAuthorized", "not authorized to run apt"),
        (LOCK_WORDS, "failed", None),
    ]
    if command != "update":
        # apt-get update never looks at dpkg's state: a repository cannot
        # make it say the system needs a repair.
        classes += [
            (NEEDS_REPAIR_WORDS, "cacheBroken", None),
            (NO_PACKAGE_WORDS, "failed", "no such package"),
        ]
    classes.append((DOWNLOAD_WORDS, download, "download failed" if command == "update" else None))
    return classes


# apt's own error lines: the words after "E: " at the start of a line.
NOT_ROOT_WORDS = re.compile(r"(Unable to acquire the dpkg frontend lock|"
                            r"Unable to lock the administration directory)\b.*are you root\?$")
# Held by another program: "Could not get lock PATH. It is held by process
# N (NAME)" without a lock wait; after apt's own wait (DPkg::Lock::Timeout)
# only the second line, "... is another process using it?".
LOCK_WORDS = re.compile(r"Could not get lock |(Unable to acquire the dpkg frontend lock|"
                        r"Unable to lock the administration directory)\b.*is another process using it\?$")
NO_PACKAGE_WORDS = re.compile(r"Unable to locate package |Couldn't find any package|"
                              r"Package '[^']*' has no installation candidate$")
DOWNLOAD_WORDS = re.compile(r"Failed to fetch |Unable to fetch |Some index files failed")
# apt's words for a package system that a repair has to put right first.
NEEDS_REPAIR_WORDS = re.compile(r"dpkg was interrupted|Unmet dependencies|"
                                r"Unable to correct problems, you have held broken packages")
UNMET_HEADING = "The following packages have unmet dependencies:"
# dpkg's own lock error (it exits 2), as it prints it.
DPKG_LOCK_ERROR = re.compile(r"dpkg: error: dpkg (frontend|database) lock (was|is) locked by another process")
APT_LOCK_EXIT = 100
DPKG_LOCK_EXIT = 2
NEEDS_REPAIR_PREFIX = "needs repair: "
# dpkg's state letters (second letter of ${db:Status-Abbrev}).
FULLY_INSTALLED = ("i", "t", "W")   # installed, triggers pending or awaited
HALF_INSTALLED = ("H", "R")         # half-installed, reinstall required
SCRIPT_FAILURE = re.compile(r"script subprocess (returned error exit status|was killed by signal)")
# dpkg's step lines; what a maintainer script printed comes after one of them.
DPKG_STEP = re.compile(r"(Setting up|Preparing to unpack|Unpacking|Removing|Purging|"
                       r"Processing triggers|Selecting previously|\(Reading database) ")
SCRIPT_OUTPUT_LINES = 6
SCRIPT_DETAIL_CAP = 600


def apt_error_with(output, words):
    """apt's first error line ("E: ", or "W: " for a fetch that older apt
    only warned about, at the start of a line) whose words match words
    (a pattern) from their start; the words without "E: ", or ""."""
    for line in output.splitlines():
        if line.startswith(("E: ", "W: ")) and words.match(line[3:].strip()):
            return line[3:].strip()
    return ""


def maintainer_script_failure(output):
    """The message for a maintainer script that failed, or None.

    dpkg's own error lines ("dpkg: error processing package ...", "...
    script subprocess returned error exit status N") and the last lines
    the script printed before them, joined with " / ", capped.
    """
    lines = [line.rstrip() for line in output.splitlines()]
    found = next((i for i, line in enumerate(lines) if SCRIPT_FAILURE.search(line)), None)
    if found is None:
        return None
    start = found
    if start > 0 and lines[start - 1].startswith("dpkg: error processing"):
        start -= 1
    printed = []
    for line in reversed(lines[:start]):
        if DPKG_STEP.match(line) or line.startswith("dpkg: "):
            break
        if line.strip():
            printed.insert(0, line.strip())
    parts = [line.strip() for line in lines[start:found + 1]] + printed[-SCRIPT_OUTPUT_LINES:]
    return "maintainer script failed: " + " / ".join(parts)[:SCRIPT_DETAIL_CAP]


def last_error_line(output):
    """The last "E: " line of apt's output without its prefix."""
    errors = [line[3:].strip() for line in output.splitlines() if line.startswith("E: ")]
    return errors[-1] if errors else ""


def parse_policy(output):
    """(installed, candidate) versions from "apt-cache policy NAME".

    Each is None when apt says "(none)"; both None for an unknown package.
    """
    versions = {}
    for line in output.splitlines():
        label, _, value = line.strip().partition(":")
        if label in ("Installed", "Candidate"):
            value = value.strip()
            versions[label] = None if value in ("", "(none)") else value
    return versions.get("Installed"), versions.get("Candidate")


def parse_dpkg_status(output):
    """The installed version from "dpkg-query -W -f '${db:Status-Status} ${Version}\\n'".

    None when no line shows the package present; a package of which only
    the configuration files are left is not installed, as for APT.
    """
    for line in output.splitlines():
        status, _, version = line.strip().partition(" ")
        if status not in ("", "not-installed", "config-files") and version:
            return version
    return None


# ------------------------------------------------- what a removal must keep

def program_packages(path=None):
    """The names of the program's own package and its runtime.

    Read from data/program-packages.list beside the worker ("#" starts a
    comment), plus the names in SWC_PROGRAM_PACKAGES (it can only add).
    Raises OSError when the file cannot be read.
    """
    if path is None:
        path = os.path.join(os.path.dirname(os.path.realpath(__file__)), PROGRAM_PACKAGES_FILE)
    names = set()
    with open(path, encoding="utf-8") as listing:
        for line in listing:
            names.update(line.split("#", 1)[0].split())
    names.update(os.environ.get(PROGRAM_PACKAGES_VARIABLE, "").replace(",", " ").split())
    return names


def simulated_removals(output):
    """The packages that "apt-get -s remove" would remove ("Remv NAME [...]")."""
    names = []
    for line in output.splitlines():
        words = line.split()
        if len(words) >= 2 and words[0] == "Remv":
            names.append(words[1])
    return names


def package_flags(names):
    """NAME -> (essential, protected, priority) of installed packages, from dpkg."""
    if not names:
        return {}
    code, output = run_quiet(["dpkg-query", "-W", "-f",
                              "${binary:Package}\t${Package}\t${Essential}\t${Protected}\t${Priority}\n",
                              "--"] + sorted(names))
    flags = {}
    for line in output.splitlines():
        fields = line.split("\t")
        if len(fields) != 5:
            continue
        value = (fields[2] == "yes", fields[3] == "yes", fields[4])
        flags[fields[0]] = value
        flags[fields[1]] = value
    return flags


def keep_reason(name, flags, program):
    """Why the package must never be removed, or None."""
    plain = name.split(":", 1)[0]
    essential, protected, priority = flags.get(name, flags.get(plain, (False, False, "")))
    if essential:
        return "essential"
    if protected:
        return "protected"
    if priority == "required":
        return "required"
    if plain in program:
        return "needed by the software center"
    return None


def removal_refusal(package, removals, flags=None):
    """The reason to refuse removing package when apt would also remove
    removals, or None. Fails closed when the program's list is unreadable.
    flags: the packages' guard flags when known already (package_flags)."""
    try:
        program = program_packages()
    except OSError as error:
        return REFUSED_PREFIX + "cannot read the list of the program's own packages (%s)" % error
    names = set(removals) | ({package} if package else set())
    if flags is None or not names.issubset(flags):
        flags = package_flags(names)
    kept = []
    for name in sorted(names):
        reason = keep_reason(name, flags, program)
        if reason:
            kept.append("%s (%s)" % (name, reason))
    if not kept:
        return None
    return REFUSED_PREFIX + "it would remove " + ", ".join(kept)


# ------------------------------------------ names apt reads as modifiers

def ends_in_modifier(name):
    """True when apt could read the name's last character as "install" (+)
    or "remove" (-) of another package."""
    return name.split(":", 1)[0].endswith(("+", "-"))


def known_exactly(name):
    """True when dpkg or the archive has a package of exactly this name."""
    code, _ = run_quiet(["dpkg-query", "-W", "--", name])
    if code == 0:
        return True
    plain = name.split(":", 1)[0]
    code, output = run_quiet(["apt-cache"] + EXACT_NAMES + ["pkgnames", plain])
    return code == 0 and plain in output.split()


def name_refusal(name):
    """INVALID_NAME for a name apt would read as a modifier, else None."""
    if ends_in_modifier(name) and not known_exactly(name):
        return INVALID_NAME
    return None


# ------------------------------------- what an install or upgrade would do

REMOVED_HEADING = "The following packages will be REMOVED:"
NEED_TO_GET = re.compile(r"Need to get ([0-9.,]+ ?[kMGTPEZY]?B)")
DISK_USED = re.compile(r"After this operation, ([0-9.,]+ ?[kMGTPEZY]?B) of additional disk space")
SIZE_UNITS = "kMGTPEZY"
SUMMARY = re.compile(r"(\d+) upgraded, (\d+) newly installed, (?:(\d+) reinstalled, )?"
                     r"(?:(\d+) downgraded, )?(\d+) to remove")
UNCONFIRMED_PREFIX = "removal not confirmed: it would remove "
# An install never removes: not even what a configuration with
# APT::Get::AutomaticRemove would take away on the side.
NO_AUTOREMOVE = ["-o", "APT::Get::AutomaticRemove=false"]
NO_REMOVALS = ["--no-remove"] + NO_AUTOREMOVE
DISK_PREFIX = "not enough disk space: "
# Where an install's files go; the additional disk space apt names is
# checked against this file system.
TARGET_DIR = "/usr"


def parse_apt_size(text):
    """Bytes of an apt size such as "53.1 kB", "2,048 kB" or "0 B" (SI units)."""
    number, unit = re.match(r"([0-9.,]+) ?([kMGTPEZY]?)B", text).groups()
    value = float(number.replace(",", ""))
    power = SIZE_UNITS.index(unit) + 1 if unit else 0
    return int(round(value * 1000 ** power))


class InstallPlan:
    """What "apt-get -q -y --print-uris install ..." says the run would do:
    the exact download (the URIs' sizes), apt's "Need to get" and
    "additional disk space" figures, and the packages it would remove."""

    def __init__(self, output):
        self.download = download_size_from_uris(output)
        self.need_to_get = 0
        self.disk_used = 0
        self.removals = []
        self.changes = None   # packages installed, upgraded or removed
        # NAME -> (essential, protected, priority) of the removals, when
        # the plan came from libapt's cache (else dpkg-query is asked).
        self.flags = None
        in_removed = False
        for line in output.splitlines():
            summary = SUMMARY.match(line)
            if summary:
                self.changes = sum(int(count or 0) for count in summary.groups())
            if line.startswith(" ") and in_removed:
                self.removals.extend(word.rstrip("*") for word in line.split())
                continue
            in_removed = line.strip() == REMOVED_HEADING
            need = NEED_TO_GET.match(line)
            if need:
                self.need_to_get = parse_apt_size(need.group(1))
            used = DISK_USED.match(line)
            if used:
                self.disk_used = parse_apt_size(used.group(1))


def empty_install_plan():
    """A plan that installs, fetches and removes nothing."""
    plan = InstallPlan("")
    plan.changes = 0
    return plan


def plain_name(name):
    """The package name without its ":arch"."""
    return name.split(":", 1)[0]


def unconfirmed_removals(removals, confirmed):
    """The removals the user did not confirm (compared without ":arch")."""
    allowed = {plain_name(name) for name in confirmed}
    return [name for name in removals if plain_name(name) not in allowed]


def install_removal_refusal(plan, confirmed=()):
    """Why an install or upgrade that would remove packages is not run:
    the guard of removals for packages that must stay, else the packages
    named when any of them was not confirmed by the user (an install never
    removes anything by the way). None when it removes nothing, or only
    confirmed packages that may go."""
    if not plan.removals:
        return None
    refusal = removal_refusal(None, plan.removals, plan.flags)
    if refusal:
        return refusal
    if unconfirmed_removals(plan.removals, confirmed):
        return UNCONFIRMED_PREFIX + ", ".join(plan.removals)
    return None


def removal_guard_options(allowed):
    """apt options that make apt start this script as its pre-install hook
    (protocol version 2: every action of the run, removals included), so
    that the run itself refuses to remove anything beyond allowed, whatever
    changed since the plan."""
    script = os.path.abspath(__file__)
    import shlex   # only here: most runs have no confirmed removals
    command = " ".join(shlex.quote(word) for word in
                       (sys.executable, "-I", script, REMOVAL_GUARD_OPTION, ",".join(allowed)))
    return ["-o", "DPkg::Pre-Install-Pkgs::=" + command,
            "-o", "DPkg::Tools::Options::%s::Version=2" % sys.executable]


def hook_removals(lines):
    """The packages a version 2 pre-install hook input removes: after the
    configuration and its blank line, "NAME OLD CMP NEW **REMOVE**". None
    when the input is not of version 2 (it would not name removals)."""
    removals = []
    actions = False
    lines = iter(lines)
    if next(lines, "").strip() != "VERSION 2":
        return None
    for line in lines:
        line = line.strip()
        if not actions:
            actions = not line
            continue
        words = line.split()
        if len(words) >= 5 and words[-1] == "**REMOVE**":
            removals.append(words[0])
    return removals


def guard_refusal(output):
    """The removal guard's line in apt's output (the hook's own words at
    the start of a line), or None."""
    for line in output.splitlines():
        line = line.strip()
        if line.startswith(GUARD_REFUSAL):
            return line
    return None


def removal_guard(allowed_text, stream):
    """The pre-install hook: 0 when the run removes only allowed packages,
    else 1 (apt then stops before dpkg)."""
    allowed = [name for name in allowed_text.split(",") if name]
    removals = hook_removals(stream)
    if removals is None:
        sys.stderr.write(GUARD_REFUSAL + "(apt did not say what the run removes)\n")
        return 1
    beyond = unconfirmed_removals(removals, allowed)
    if beyond:
        sys.stderr.write(GUARD_REFUSAL + ", ".join(beyond) + "\n")
        return 1
    return 0


def archives_dir():
    """APT's archive folder (Dir::Cache::archives; APT_CONFIG may move it)."""
    return apt_folders()["archives"]


def free_bytes(path):
    """(device, bytes free) of path's file system, or None when it cannot
    be read. Free means available to unprivileged writers (f_bavail): the
    blocks reserved for root are left to the running system."""
    try:
        stat = os.statvfs(path)
        device = os.stat(path).st_dev
    except OSError:
        return None
    return device, stat.f_bavail * stat.f_frsize


def disk_shortage(plan, archives=None):
    """(need, free) of the first file system the run would not fit on, or
    None: the download goes to the archive folder, the additional disk
    space to the target; on one file system they add up."""
    needs = {}
    wanted = []
    if plan.need_to_get > 0:
        wanted.append((archives or archives_dir(), plan.need_to_get))
    if plan.disk_used > 0:
        wanted.append((TARGET_DIR, plan.disk_used))
    for path, amount in wanted:
        space = free_bytes(path)
        if space is None:
            continue
        device, free = space
        entry = needs.setdefault(device, [0, free])
        entry[0] += amount
    for need, free in needs.values():
        if need > free:
            return need, free
    return None


def disk_refusal(plan):
    """The protocol's message when the run does not fit, else None."""
    shortage = disk_shortage(plan)
    if shortage is None:
        return None
    return DISK_PREFIX + "need %d, free %d" % shortage


# --------------------------------------------- the plan from libapt's cache
#
# Debian's binding to libapt (python3-apt) gives the plan of a run exactly
# in one cache open inside this process: what an install, upgrade or
# removal would install and remove, its sizes, the package's dpkg state and
# the flags the removal guard reads. Whatever it cannot answer exactly (a
# virtual name, no candidate, a broken or interrupted package system, a
# configuration that autoremoves) goes to the apt-get --print-uris pass,
# whose messages the protocol already names.

DPKG_STATUS_INDEX = "Debian dpkg status file"
# libapt's current states that the binding names no constant for.
CURSTATE_TRIGGERS_AWAITED = 7
CURSTATE_TRIGGERS_PENDING = 8
_APT_PKG = []


def apt_binding():
    """The apt_pkg module, initialised once, or None when it is missing."""
    if not _APT_PKG:
        try:
            import apt_pkg
            apt_pkg.init()
        except Exception as error:  # missing, or a configuration it cannot read
            log("python3-apt unavailable, planning with apt-get: %s" % error)
            apt_pkg = None
        _APT_PKG.append(apt_pkg)
        if apt_pkg is not None:
            # What the configuration was read from, as it was then.
            _APT_PKG.append(file_signature(configuration_files(apt_pkg)))
    return _APT_PKG[0]


def dpkg_journal_pending(apt_pkg):
    """True when dpkg was interrupted (its journal holds entries): apt
    refuses to plan then, and the text pass says so in apt's words."""
    updates = os.path.join(os.path.dirname(apt_pkg.config.find_file("Dir::State::status")), "updates")
    try:
        return any(name.isdigit() for name in os.listdir(updates))
    except OSError:
        return False


def built_from(apt_pkg):
    """The files and folders libapt builds its package cache from: a cache
    stays true to the package system while none of them changes."""
    config = apt_pkg.config
    files = [config.find_file(key) for key in ("Dir::State::status", "Dir::State::extended_states",
                                                "Dir::Etc::sourcelist", "Dir::Etc::preferences")]
    folders = [config.find_dir(key) for key in ("Dir::State::lists", "Dir::Etc::sourceparts",
                                                 "Dir::Etc::preferencesparts")]
    updates = os.path.join(os.path.dirname(files[0]), "updates")
    return files + folders + [updates]


def configuration_files(apt_pkg):
    """The files libapt read its configuration from (when the binding was
    initialised, once per process)."""
    config = apt_pkg.config
    return [config.find_file("Dir::Etc::main"), config.find_dir("Dir::Etc::parts")] + (
        [os.environ["APT_CONFIG"]] if os.environ.get("APT_CONFIG") else [])


def file_signature(paths):
    """(path, inode, size, modification time) of each path; a file or
    folder written, replaced, added or removed gives another signature."""
    signature = []
    for path in paths:
        try:
            info = os.stat(path)
        except OSError:
            signature.append((path, None))
            continue
        signature.append((path, info.st_ino, info.st_size, info.st_mtime_ns))
    return signature


class PackageCache:
    """One open of libapt's package cache for one task."""

    def __init__(self, apt_pkg):
        self.apt_pkg = apt_pkg
        # Taken before the cache reads the files: a change while it reads
        # them shows as a change too.
        self.read_from = built_from(apt_pkg)
        self.signature = file_signature(self.read_from)
        self.configuration = _APT_PKG[1] if len(_APT_PKG) > 1 else []
        self.cache = apt_pkg.Cache(None)
        self.depcache = apt_pkg.DepCache(self.cache)
        self._records = None
        self._sources = None

    @classmethod
    def open(cls):
        """A fresh cache, or None when the plan must come from apt-get."""
        apt_pkg = apt_binding()
        if apt_pkg is None or dpkg_journal_pending(apt_pkg):
            return None
        try:
            opened = cls(apt_pkg)
        except Exception as error:
            log("package cache: %s" % error)
            return None
        return opened if opened.depcache.broken_count == 0 else None

    def changed_since_open(self):
        """True when a file the cache was built from changed since."""
        return file_signature(self.read_from) != self.signature or not self.configuration \
            or file_signature(path for path, *_ in self.configuration) != self.configuration

    def package(self, name):
        """The real (not purely virtual) package of that exact name, or None."""
        try:
            pkg = self.cache[name]
        except KeyError:
            return None
        return pkg if pkg.has_versions else None

    def dpkg_state(self, name):
        """(state, version) as Execution.dpkg_state gives them, from the
        same cache; None for a name the cache does not have as a package."""
        pkg = self.package(name)
        if pkg is None:
            return None
        apt_pkg = self.apt_pkg
        if pkg.inst_state in (apt_pkg.INSTSTATE_REINSTREQ, apt_pkg.INSTSTATE_HOLD_REINSTREQ) \
                and pkg.current_state not in (apt_pkg.CURSTATE_NOT_INSTALLED, apt_pkg.CURSTATE_CONFIG_FILES):
            state = "R"
        else:
            state = {
                apt_pkg.CURSTATE_INSTALLED: "i",
                CURSTATE_TRIGGERS_AWAITED: "W",
                CURSTATE_TRIGGERS_PENDING: "t",
                apt_pkg.CURSTATE_HALF_CONFIGURED: "F",
                apt_pkg.CURSTATE_UNPACKED: "U",
                apt_pkg.CURSTATE_HALF_INSTALLED: "H",
            }.get(pkg.current_state, "")
        version = pkg.current_ver.ver_str if pkg.current_ver is not None and state else ""
        return state, version

    # -- marking as apt-get does

    def mark_install(self, pkg, only_upgrade):
        """Marks the install (or upgrade) of pkg as apt-get install does;
        False when apt-get would have more to say than a plan."""
        depcache = self.depcache
        if depcache.get_candidate_ver(pkg) is None:
            return False
        if only_upgrade and pkg.current_ver is None:
            return False
        fix = self.apt_pkg.ProblemResolver(depcache)
        fix.clear(pkg)
        fix.protect(pkg)
        depcache.mark_install(pkg, False)
        depcache.mark_install(pkg, True)
        fix.resolve(True)
        return True

    def mark_remove(self, pkg):
        """Marks the removal of pkg and what must go with it, as apt-get
        remove does."""
        fix = self.apt_pkg.ProblemResolver(self.depcache)
        fix.clear(pkg)
        fix.protect(pkg)
        fix.remove(pkg)
        self.depcache.mark_delete(pkg, False)
        fix.resolve(True)
        return True

    # -- what the marks amount to

    def neighbours(self, pkg):
        """Packages one dependency away from pkg, both ways and through
        what its versions provide: the only ones a change of pkg can move."""
        found = []
        for version in pkg.version_list:
            for dependencies in version.depends_list.values():
                for alternatives in dependencies:
                    found.extend(dep.target_pkg for dep in alternatives)
            for provided in version.provides_list:
                virtual = self.package_any(provided[0], pkg.architecture)
                if virtual is not None:
                    found.extend(dep.parent_pkg for dep in virtual.rev_depends_list)
        found.extend(dep.parent_pkg for dep in pkg.rev_depends_list)
        return found

    def package_any(self, name, architecture):
        try:
            return self.cache[name, architecture]
        except (KeyError, TypeError):
            try:
                return self.cache[name]
            except KeyError:
                return None

    def changed(self, pkg):
        depcache = self.depcache
        return depcache.marked_install(pkg) or depcache.marked_upgrade(pkg) \
            or depcache.marked_delete(pkg) or depcache.marked_downgrade(pkg) \
            or depcache.marked_reinstall(pkg)

    def changed_packages(self, seed):
        """Every package the marks change. Walks out from the task's
        package along dependencies of changed packages; when the counts do
        not match the depcache's own, walks the whole cache."""
        depcache = self.depcache
        seen = {seed.id}
        queue = [seed]
        changed = []
        while queue:
            pkg = queue.pop()
            if not self.changed(pkg):
                continue
            changed.append(pkg)
            for other in self.neighbours(pkg):
                if other.id not in seen:
                    seen.add(other.id)
                    queue.append(other)
        installs = sum(1 for pkg in changed if depcache.marked_install(pkg) or depcache.marked_upgrade(pkg)
                       or depcache.marked_downgrade(pkg) or depcache.marked_reinstall(pkg))
        deletes = sum(1 for pkg in changed if depcache.marked_delete(pkg))
        if installs != depcache.inst_count or deletes != depcache.del_count:
            changed = [pkg for pkg in self.cache.packages if self.changed(pkg)]
        return changed

    def source_list(self):
        """APT's sources, read once per cache (the plan's sizes, the run)."""
        if self._sources is None:
            self._sources = self.apt_pkg.SourceList()
            self._sources.read_main_list()
        return self._sources

    def records(self):
        if self._records is None:
            self._records = self.apt_pkg.PackageRecords(self.cache)
        return self._records

    def guard_flags(self, pkg):
        """(essential, protected, priority) of an installed package: dpkg's
        own record of it, as dpkg-query reports, joined with the flags
        libapt gathered from every source (stricter, never weaker)."""
        essential, protected, priority = pkg.essential, pkg.important, ""
        version = pkg.current_ver
        if version is not None:
            if version.priority == self.apt_pkg.PRI_REQUIRED:
                priority = "required"
            for package_file, index in version.file_list:
                if package_file.index_type != DPKG_STATUS_INDEX:
                    continue
                records = self.records()
                if records.lookup((package_file, index)):
                    section = self.apt_pkg.TagSection(records.record)
                    essential = essential or section.get("Essential", "") == "yes"
                    protected = protected or section.get("Protected", "") == "yes"
                    if section.get("Priority", "") == "required":
                        priority = "required"
        return essential, protected, priority

    def fill_sizes(self, plan):
        """Download, "Need to get" and disk figures of the marked run, from
        the archives apt would fetch (those already in the archive folder
        are not fetched)."""
        apt_pkg = self.apt_pkg
        plan.disk_used = max(0, int(self.depcache.usr_size))
        if self.depcache.inst_count == 0:
            return
        fetcher = apt_pkg.Acquire()
        manager = apt_pkg.PackageManager(self.depcache)
        manager.get_archives(fetcher, self.source_list(), self.records())
        plan.download = sum(item.filesize for item in fetcher.items if not item.complete)
        plan.need_to_get = int(fetcher.fetch_needed)
        fetcher.shutdown()

    def plan(self, apt_words):
        """The InstallPlan of "apt-get install|remove [--only-upgrade] NAME",
        or None when apt-get itself must be asked."""
        words = [word for word in apt_words if not word.startswith("-")]
        options = [word for word in apt_words if word.startswith("-")]
        if len(words) != 2 or any(option != "--only-upgrade" for option in options):
            return None
        command, name = words
        pkg = self.package(name)
        if pkg is None:
            return None
        try:
            if command == "remove":
                if self.apt_pkg.config.find_b("APT::Get::AutomaticRemove", False):
                    return None
                if pkg.current_ver is None:
                    return empty_install_plan()    # "not installed, so not removed"
                self.mark_remove(pkg)
            elif command == "install":
                if not self.mark_install(pkg, bool(options)):
                    return None
            else:
                return None
            if self.depcache.broken_count:
                return None
            plan = empty_install_plan()
            changed = self.changed_packages(pkg)
            removed = [other for other in changed if self.depcache.marked_delete(other)]
            plan.removals = sorted(other.get_fullname(True) for other in removed)
            plan.flags = {}
            for other in removed:
                flags = self.guard_flags(other)
                plan.flags[other.get_fullname(True)] = flags
                plan.flags[other.get_fullname(False)] = flags
            plan.changes = len(changed)
            self.fill_sizes(plan)
        except Exception as error:  # SystemError: apt could not resolve it
            log("package cache plan %s: %s" % (" ".join(apt_words), error))
            return None
        return plan


def binding_folders(folders):
    """Fills folders as apt_folders does from libapt's configuration in
    this process (no apt-config run); False without the binding."""
    apt_pkg = apt_binding()
    if apt_pkg is None:
        return False
    config = apt_pkg.config
    folders["lists"] = config.find_dir("Dir::State::lists").rstrip("/")
    folders["archives"] = config.find_dir("Dir::Cache::archives").rstrip("/")
    folders["dpkg"] = os.path.dirname(config.find_file("Dir::State::status"))
    return True


def cache_plan(apt_words, cache=None):
    """The InstallPlan from libapt for apt_words, or None (ask apt-get).
    cache: one opened for this task already and not yet marked."""
    if cache is None:
        cache = PackageCache.open()
    return cache.plan(apt_words) if cache is not None else None

# ---------------------------------------------------------- running apt-get

def apt_environment():
    """Environment for apt: plain English messages, no questions."""
    env = dict(os.environ)
    env["LC_ALL"] = "C"
    env["LANG"] = "C"
    env["DEBIAN_FRONTEND"] = "noninteractive"
    env.pop("LANGUAGE", None)
    return env


def lock_options():
    """apt's own wait for a lock: short, as the worker waits before apt
    starts (wait_for_locks); it covers a lock taken in between."""
    limit = lock_time_limit()
    seconds = APT_LOCK_WAIT_SECONDS if limit is None else min(APT_LOCK_WAIT_SECONDS, int(limit))
    return ["-o", "DPkg::Lock::Timeout=%d" % seconds]


def run_quiet(args):
    """Runs a short command; returns (exit code, stdout and stderr text)."""
    import subprocess   # only here and where apt-get runs: the runs from the plan's cache need none
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=apt_environment(), check=False)
    except OSError as error:
        return 127, str(error)
    return done.returncode, done.stdout.decode("utf-8", errors="replace")


class AptRun:
    """One apt-get process whose Status-Fd lines are followed as they come.

    on_status(StatusLine) is called for every status line; stop_check() is
    called about five times a second and returns True to stop apt-get (the
    whole process group, so the download methods end too).
    """

    # The exit status of apt-get when it gave up (a lock among other causes).
    lock_exit = APT_LOCK_EXIT

    def __init__(self, args, on_status, stop_check):
        self.args = args
        self.on_status = on_status
        self.stop_check = stop_check
        self.reset()

    def reset(self):
        """Forgets what an earlier start of the same run said."""
        self.output = ""
        self.stopped = False
        self.returncode = None
        self.began = False       # a status line came: past its locks
        self.in_dpkg = False     # dpkg ran: maintainer scripts may have printed

    def failed_on_lock(self):
        """True when apt-get itself gave up because another program held a
        lock: its exit status, no step begun (no status line; a maintainer
        script prints only once dpkg runs, a server only while apt fetches)
        and its own lock error line."""
        return (self.returncode == self.lock_exit and not self.stopped and not self.began
                and bool(lock_error_line(self.output)))

    def command_line(self, status_fd):
        """The program and arguments, with status lines going to status_fd."""
        return ["apt-get", "-o", "APT::Status-Fd=%d" % status_fd] + EXACT_NAMES + self.args

    def run(self):
        """Runs apt-get to its end; returns its exit code (127: no apt)."""
        read_fd, write_fd = os.pipe()
        self.status_read_fd = read_fd   # the worker's end, which no child may keep
        try:
            process = self.start(write_fd)
        except OSError as error:
            os.close(read_fd)
            os.close(write_fd)
            self.output = str(error)
            self.returncode = 127
            return self.returncode
        os.close(write_fd)
        self._follow(process, read_fd)
        self.returncode = process.wait()
        return self.returncode

    def start(self, write_fd):
        """Starts apt-get in a session of its own, its status lines going
        to write_fd; the process (Popen-like: pid, stdout, poll, wait)."""
        import subprocess
        return subprocess.Popen(self.command_line(write_fd), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                pass_fds=(write_fd,), env=apt_environment(),
                                start_new_session=True)

    def _follow(self, process, read_fd):
        """Reads status lines and output until apt-get has ended.

        A daemon started by a maintainer script may inherit both pipes and
        keep them open for ever, so the end of apt-get, not the end of the
        pipes, ends the reading.
        """
        status_stream = os.fdopen(read_fd, "rb", buffering=0)
        # Closed at the end: an epoll selector left to the garbage
        # collector keeps its descriptor for an unknown time.
        with selectors.DefaultSelector() as selector:
            self._follow_with(selector, process, status_stream)
        status_stream.close()
        process.stdout.close()

    def _follow_with(self, selector, process, status_stream):
        """The reading of _follow, on a selector that the caller closes."""
        selector.register(status_stream, selectors.EVENT_READ, "status")
        selector.register(process.stdout, selectors.EVENT_READ, "output")
        pending = {"status": b"", "output": b""}
        while selector.get_map() and process.poll() is None:
            self._read_ready(selector, pending, POLL_SECONDS)
            if not self.stopped and self.stop_check is not None:
                self._read_ready(selector, pending, 0)
                if self.stop_check():
                    self._stop(process)
        # What apt-get wrote before it ended; a child that keeps writing
        # does not hold the task up for longer than a moment.
        deadline = time.monotonic() + POLL_SECONDS
        while selector.get_map() and time.monotonic() < deadline:
            if not self._read_ready(selector, pending, 0):
                break
        for stream, rest in pending.items():
            if rest:
                self._take(stream, rest)

    def _read_ready(self, selector, pending, timeout):
        """Handles whatever the two pipes hold now; False when nothing."""
        ready = selector.select(timeout)
        for key, _ in ready:
            chunk = os.read(key.fileobj.fileno(), 65536)
            if not chunk:
                selector.unregister(key.fileobj)
                self._take(key.data, pending[key.data] + b"\n")
                pending[key.data] = b""
                continue
            data = pending[key.data] + chunk
            lines, _, pending[key.data] = data.rpartition(b"\n")
            if lines:
                self._take(key.data, lines)
        return bool(ready)

    def _take(self, stream, data):
        """Passes complete lines to the status handler or the output."""
        text = data.decode("utf-8", errors="replace")
        if stream == "output":
            self.output = (self.output + text + "\n")[-OUTPUT_KEEP:]
            return
        for line in text.splitlines():
            status = parse_status_line(line)
            if status is not None:
                self.began = True
                self.in_dpkg = self.in_dpkg or status.kind.startswith("pm")
                self.on_status(status)

    def _stop(self, process):
        """Ends apt-get and its download methods; partial files stay."""
        self.stopped = True
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except OSError:
            pass


DPKG_STEPS = {"configure": "Configuring", "trigproc": "Processing triggers for",
              "install": "Unpacking", "remove": "Removing", "purge": "Purging"}


class DpkgRun(AptRun):
    """One dpkg process, followed like apt-get: its --status-fd lines
    ("processing: configure: NAME") become "Configuring NAME" steps."""

    lock_exit = DPKG_LOCK_EXIT

    def command_line(self, status_fd):
        return ["dpkg", "--status-fd", str(status_fd)] + self.args

    def _take(self, stream, data):
        if stream == "output":
            AptRun._take(self, stream, data)
            return
        for line in data.decode("utf-8", errors="replace").splitlines():
            # dpkg writes these before it runs any maintainer script.
            self.began = self.in_dpkg = self.began or bool(line.strip())
            words = [word.strip() for word in line.split(": ", 2)]
            if len(words) == 3 and words[0] == "processing" and words[2]:
                step = DPKG_STEPS.get(words[1], words[1].capitalize())
                self.on_status(StatusLine("pmstatus", words[2], None, step + " " + words[2]))


# ------------------------------------------ the run from the plan's cache
#
# An install, upgrade or removal whose plan came from libapt's cache need
# not start apt-get, which would build the same cache once more: a forked
# child of the worker does what "apt-get install|remove" does with the
# marks the plan left in that cache (a session of its own, apt's locks, the
# archives checked for their signatures and fetched, dpkg run through
# libapt's package manager), with the same library and configuration. It
# writes what apt-get writes: libapt itself puts the "dlstatus" and
# "pmstatus" lines on the status descriptor, dpkg and the maintainer
# scripts write to the output pipe, and apt's errors end up there as "E: "
# lines, exit status 100. AptRun follows it as it follows apt-get, so the
# lock retries, pause and cancel, the phases and the failure classes stay
# as they are. Once it holds apt's locks the child checks that the files
# the cache was built from (dpkg's status, APT's lists, sources,
# preferences and configuration) are as they were when the cache was
# opened; if not, the plan may be stale and it runs apt-get itself, which
# builds the cache anew.

SYSTEM_APT_GET = "/usr/bin/apt-get"
APT_FAILURE_EXIT = 100
# apt-get's options the child knows; any other makes the run apt-get's.
CACHE_RUN_FLAGS = ("-y", "-q", "--no-remove", "--only-upgrade")
CACHE_RUN_COMMANDS = ("install", "remove")
# Rounds of fetch and dpkg when libapt asks for another medium.
MEDIA_ROUNDS = 3
NO_REMOVE_ERROR = "Packages need to be removed but remove is disabled."
UNAUTHENTICATED_ERROR = "There were unauthenticated packages and -y was used without --allow-unauthenticated"
UNFETCHED_ERROR = "Unable to fetch some archives, maybe run apt-get update or try with --fix-missing?"
APT_MESSAGE = re.compile(r"(?:^|, )([EW]):")


def system_apt_get_on_path():
    """True when the "apt-get" the search path finds is the system's own,
    the program the child stands in for; a stand-in or a wrapper that
    comes first on the path is run as it was."""
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        candidate = os.path.join(folder or ".", "apt-get")
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.realpath(candidate) == os.path.realpath(SYSTEM_APT_GET)
    return False


def name_process(name):
    """Sets the process name that ps and /proc/PID/comm show: whoever waits
    for the run's locks is told "apt-get", what the run stands in for."""
    try:
        with open("/proc/self/comm", "w", encoding="ascii") as comm:
            comm.write(name)
    except OSError:
        pass


def apt_get_arguments(args):
    """(the "-o KEY=VALUE" settings, the other options, the words) of a
    list of apt-get's arguments."""
    settings, flags, words = [], [], []
    remaining = iter(args)
    for arg in remaining:
        if arg == "-o":
            key, _, value = next(remaining, "").partition("=")
            settings.append((key, value))
        elif arg.startswith("-"):
            flags.append(arg)
        else:
            words.append(arg)
    return settings, flags, words


def apt_messages(error):
    """apt's lines ("E: ...", "W: ...") of the errors python3-apt joined
    into one exception text ("E:first, W:second, E:third")."""
    text = str(error)
    marks = list(APT_MESSAGE.finditer(text))
    if not marks or marks[0].start() != 0:
        return ["E: " + text]
    lines = []
    for mark, after in zip(marks, marks[1:] + [None]):
        lines.append("%s: %s" % (mark.group(1), text[mark.end():after.start() if after else len(text)]))
    return lines


def write_lines(lines):
    """Lines on standard output (the child's: the run's output pipe)."""
    data = "".join(line + "\n" for line in lines).encode("utf-8", errors="replace")
    while data:
        data = data[os.write(1, data):]


def apt_failure(lines):
    """Writes apt's error lines; apt-get's exit status for them."""
    write_lines(lines)
    return APT_FAILURE_EXIT


class ChildFetchProgress:
    """libapt's download callbacks in the child. The "dlstatus" lines come
    from libapt itself (APT::Status-Fd); a failed item is written as
    apt-get's own progress writes it."""

    def start(self):
        pass

    def stop(self):
        pass

    def pulse(self, owner):
        return True

    def fetch(self, item):
        pass

    def done(self, item):
        pass

    def ims_hit(self, item):
        pass

    def fail(self, item):
        try:
            write_lines(["Err: %s" % item.description, "  %s" % item.owner.error_text])
        except Exception:  # a line less, never a lost run
            pass

    def media_change(self, medium, drive):
        return False


class ForkedProcess:
    """The forked child, as AptRun follows a process: pid (its own process
    group), stdout, poll and wait."""

    def __init__(self, pid, output_fd):
        self.pid = pid
        self.stdout = os.fdopen(output_fd, "rb", buffering=0)
        self.returncode = None

    def poll(self):
        if self.returncode is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def wait(self):
        if self.returncode is None:
            _, status = os.waitpid(self.pid, 0)
            self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode


class CacheRun(AptRun):
    """An install, upgrade or removal run made from the cache its plan was
    marked in (cache_of() gives it; None: apt-get runs, as for a plan from
    apt-get's pass), in a forked child that does apt-get's work."""

    def __init__(self, args, cache_of, on_status, stop_check):
        AptRun.__init__(self, args, on_status, stop_check)
        self.cache_of = cache_of

    def start(self, write_fd):
        cache = self.cache_of()
        settings, flags, words = apt_get_arguments(self.args)
        if cache is None or not set(flags) <= set(CACHE_RUN_FLAGS) or not words \
                or words[0] not in CACHE_RUN_COMMANDS or cache.changed_since_open() \
                or not system_apt_get_on_path():
            return AptRun.start(self, write_fd)
        return self.fork(cache, settings, flags, write_fd)

    def fork(self, cache, settings, flags, status_fd):
        """Starts the child; returns once it leads a session of its own,
        so that a stop (SIGTERM to its process group) always reaches it."""
        output_read, output_write = os.pipe()
        ready_read, ready_write = os.pipe()
        try:
            pid = os.fork()
        except OSError:
            for fd in (output_read, output_write, ready_read, ready_write):
                os.close(fd)
            raise
        if pid == 0:
            code = APT_FAILURE_EXIT
            try:
                os.setsid()
                os.close(ready_write)
                # The worker's ends of the pipes: a child holding them would
                # never see them broken, and would block on a full pipe once
                # a worker killed alone no longer reads it.
                for fd in (ready_read, output_read, self.status_read_fd):
                    os.close(fd)
                code = self.child(cache, settings, flags, status_fd, output_write)
            except BaseException as error:  # never back into the worker's own code
                try:
                    code = apt_failure(["E: %s" % error])
                except BaseException:
                    pass
            finally:
                os._exit(code)
        os.close(output_write)
        os.close(ready_write)
        os.read(ready_read, 1)     # end of file once the child called setsid
        os.close(ready_read)
        return ForkedProcess(pid, output_read)

    def child(self, cache, settings, flags, status_fd, output_fd):
        """In the child: apt-get's standard streams and environment, then
        its work; the exit status."""
        null = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null, 0)
        os.dup2(output_fd, 1)
        os.dup2(output_fd, 2)
        os.close(output_fd)
        os.close(null)
        # SIGPIPE stays ignored, as apt-get ignores it: a worker killed
        # alone must not take the run down with its pipes.
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        name_process("apt-get")
        environment = apt_environment()
        os.environ.clear()
        os.environ.update(environment)
        code = cache_apt_get(cache, settings, flags, status_fd)
        if code is None:    # the cache is stale: apt-get builds its own
            os.set_inheritable(status_fd, True)
            command = self.command_line(status_fd)
            try:
                os.execvp(command[0], command)
            except OSError as error:
                apt_failure(["E: %s" % error])
                return 127
        return code


def cache_apt_get(cache, settings, flags, status_fd):
    """What "apt-get -y install|remove ..." does after its marks, on the
    marks of cache; apt-get's exit status, or None when the cache no longer
    matches the package system (apt-get must run instead)."""
    apt_pkg = cache.apt_pkg
    config = apt_pkg.config
    for key, value in settings:
        config.set(key, value)
    config.set("APT::Status-Fd", str(status_fd))
    locked = system_lock(apt_pkg)
    if locked is not True:
        return apt_failure(locked)
    if cache.changed_since_open() or dpkg_journal_pending(apt_pkg):
        apt_pkg.pkgsystem_unlock()
        return None
    depcache = cache.depcache
    if depcache.del_count and "--no-remove" in flags:
        return apt_failure(["E: " + NO_REMOVE_ERROR])
    # Nothing marked is no reason to stop: apt-get runs dpkg for a package
    # that dpkg left unpacked or half-configured, and so does the child.
    try:
        return fetch_and_install(cache, status_fd)
    except SystemError as error:
        return apt_failure(apt_messages(error))


def system_lock(apt_pkg):
    """apt's locks of dpkg's database, waiting up to DPkg::Lock::Timeout
    seconds as apt-get does; True, or apt's error lines."""
    deadline = time.monotonic() + apt_pkg.config.find_i("DPkg::Lock::Timeout", 0)
    while True:
        try:
            apt_pkg.pkgsystem_lock()
            return True
        except SystemError as error:
            if time.monotonic() >= deadline:
                return apt_messages(error)
        time.sleep(LOCK_POLL_SECONDS)


def fetch_and_install(cache, status_fd):
    """apt-get's fetch and dpkg run of the marked changes; its exit status."""
    apt_pkg = cache.apt_pkg
    config = apt_pkg.config
    archive_lock = apt_pkg.get_lock(config.find_dir("Dir::Cache::archives") + "lock", True)
    fetcher = apt_pkg.Acquire(ChildFetchProgress())
    manager = apt_pkg.PackageManager(cache.depcache)
    for _ in range(MEDIA_ROUNDS):
        manager.get_archives(fetcher, cache.source_list(), cache.records())
        if any(not item.is_trusted for item in fetcher.items) \
                and not config.find_b("APT::Get::AllowUnauthenticated", False):
            return apt_failure(["WARNING: The following packages cannot be authenticated!",
                                "E: " + UNAUTHENTICATED_ERROR])
        fetcher.run()
        failed = ["E: Failed to fetch %s  %s" % (item.desc_uri, item.error_text) for item in fetcher.items
                  if not (item.status == item.STAT_DONE and item.complete) and item.status != item.STAT_IDLE]
        if failed:
            return apt_failure(failed + ["E: " + UNFETCHED_ERROR])
        apt_pkg.pkgsystem_unlock_inner()
        result = manager.do_install(status_fd)
        if result == manager.RESULT_COMPLETED:
            return 0
        if result == manager.RESULT_FAILED:
            return APT_FAILURE_EXIT
        apt_pkg.pkgsystem_lock_inner()
        fetcher.shutdown()
    os.close(archive_lock)
    return apt_failure(["E: the archives asked for another medium"])


# --------------------------------------------------------- waiting for locks

LOCK_ENVIRONMENT = "SWC_WORKER_LOCK_TIMEOUT"
LOCKED_MESSAGE = "apt is locked by another process"
WAITING_PREFIX = "waiting for lock: "
DPKG_LOCK_NAMES = ("lock-frontend", "lock")
LOCK_POLL_SECONDS = 0.5
LOCK_REPORT_SECONDS = 2.0   # the manager tells waiting from a hang by these
APT_LOCK_WAIT_SECONDS = 3
# Starts of one run in all when apt or dpkg keeps giving up on a lock: a
# lock another program takes again and again, or one nothing seems to hold.
LOCK_TRIES = 5
FLOCK_LAYOUT = "hhqqi4x"    # struct flock on Linux: type, whence, start, len, pid
_apt_folders = {}


def lock_time_limit():
    """Seconds a task may wait for a lock (SWC_WORKER_LOCK_TIMEOUT);
    None: as long as the lock is held."""
    text = os.environ.get(LOCK_ENVIRONMENT, "")
    return int(text) if text.isdigit() else None


def lock_holder_pid(path):
    """The pid holding an fcntl lock on path; 0 when held by a process
    that cannot be named (an open-file lock); None when free or missing."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        query = struct.pack(FLOCK_LAYOUT, fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        kind, _, _, _, pid = struct.unpack(FLOCK_LAYOUT, fcntl.fcntl(fd, fcntl.F_GETLK, query))
    except OSError:
        return None
    finally:
        os.close(fd)
    if kind == fcntl.F_UNLCK:
        return None
    return pid if pid > 0 else 0


def process_name(pid):
    """/proc/<pid>/comm of the lock holder, or "unknown"."""
    try:
        with open("/proc/%d/comm" % pid, encoding="utf-8", errors="replace") as comm:
            name = comm.read().strip()
    except (OSError, ValueError):
        return "unknown"
    return name if pid > 0 and name else "unknown"


def apt_folders():
    """APT's lists and archives folders and dpkg's database folder, as the
    configuration (APT_CONFIG) names them; read once."""
    if not _apt_folders and binding_folders(_apt_folders):
        return _apt_folders
    if not _apt_folders:
        code, output = run_quiet(["apt-config", "shell", "LISTS", "Dir::State::lists/d",
                                  "ARCHIVES", "Dir::Cache::archives/d",
                                  "STATUS", "Dir::State::status/f"])
        found = dict(re.findall(r"^(\w+)='([^']*)'", output, re.M)) if code == 0 else {}
        _apt_folders["lists"] = found.get("LISTS", "/var/lib/apt/lists/").rstrip("/")
        _apt_folders["archives"] = found.get("ARCHIVES", "/var/cache/apt/archives/").rstrip("/")
        _apt_folders["dpkg"] = os.path.dirname(found.get("STATUS", "/var/lib/dpkg/status"))
    return _apt_folders


def task_lock_files(command):
    """The lock files the task's apt or dpkg run takes."""
    folders = apt_folders()
    if command == "update":
        return [folders["lists"] + "/lock"]
    return [os.path.join(folders["dpkg"], name) for name in DPKG_LOCK_NAMES] + [
        folders["archives"] + "/lock"]


def first_lock_holder(paths):
    """The pid (0: unknown) of a process holding one of the locks, or None."""
    for path in paths:
        pid = lock_holder_pid(path)
        if pid is not None:
            return pid
    return None


def lock_error_line(output):
    """apt's or dpkg's own line saying another program holds a lock
    ("E: Could not get lock PATH. It is held by process N (NAME)", "E:
    Unable to acquire the dpkg frontend lock (PATH), is another process
    using it?", "dpkg: error: dpkg frontend lock was locked by another
    process with pid N"), at the start of a line and without "E: "; ""
    when there is none (a lock file it could not open, no rights or
    read-only, is no such line)."""
    for line in output.splitlines():
        if line.startswith("E: ") and LOCK_WORDS.match(line[3:].strip()):
            return line[3:].strip()
        if DPKG_LOCK_ERROR.match(line):
            return line.strip()
    return ""


def package_states():
    """NAME -> dpkg's three-letter state ("ii ", "iU ", "iHR") of every package."""
    code, output = run_quiet(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}\t${binary:Package}\n"])
    states = {}
    for line in output.splitlines() if code == 0 else []:
        abbrev, _, name = line.partition("\t")
        if name:
            states[name] = abbrev.ljust(3)
    return states


def needing_reinstall(states):
    """Packages that dpkg left half-installed or marked reinstall-required:
    configuring cannot mend them and "apt-get -f install" leaves them as
    they are; only unpacking them again does."""
    return sorted(name for name, abbrev in states.items()
                  if abbrev[1] == "H" or (abbrev[2] == "R" and abbrev[1] not in "nc"))


def dpkg_audit():
    """The lines of "dpkg --audit" (none: nothing to mend), without its
    note about a lock that is held."""
    _, output = run_quiet(["dpkg", "--audit"])
    return [line.strip() for line in output.splitlines()
            if line.strip() and not line.startswith(("Another process has locked",
                                                      "modifying it, some of"))]


# ------------------------------------------------------------ the execution
#
# A task runs as one Execution. The steps every task kind shares are its
# parts, one class each: the pause and cancel requests of the reader thread,
# the reports, following apt's status lines, the wait for another program's
# lock, the state of the task's package and the plan with its guards. What
# each command word does is a short function after them ("the task kinds"),
# written on those steps: plan, guard, wait for the lock, run, report.


class TaskRequests:
    """Pause and cancel requests for the running task.

    They arrive from the reader thread through request(); they are honoured
    while the task has not reached dpkg and refused afterwards.
    """

    def matches(self, name):
        """True when a pause or cancel for name means this task."""
        return name == (self.task.key() or self.task.command)

    def request(self, control):
        """Queues a pause or cancel request for the running apt-get."""
        with self.lock:
            self.requests.append(control)

    def take_requests(self):
        """Hands over (and forgets) the requests received so far."""
        with self.lock:
            taken, self.requests = self.requests, []
        return taken

    def abandon(self):
        """The program is gone: a download stops at once, a dpkg run is let
        finish, and nothing more is started (no retry, no next step)."""
        with self.lock:
            self.stop_wanted = "cancel"
            self.requests.append("cancel")

    def want_stop(self):
        """Remembers a cancel that the running step refused."""
        with self.lock:
            self.stop_wanted = "cancel"

    def end_if_stopping(self):
        """Before another apt-get or dpkg run starts: True (and the task's
        final report, as a cancel) when a stop is due instead."""
        with self.lock:
            wanted = self.stop_wanted
        if wanted is None:
            return False
        log("%s %s: stopped before its next run" % (self.task.command, self.task.argument))
        self.report_stopped(wanted)
        return True

    def check_requests(self):
        """Called by AptRun: True stops apt-get for a pause or cancel."""
        stop = None
        for control in self.take_requests():
            if self.phase == "download" and stop is None:
                stop = control
            else:
                self.refuse(control)
                if control == "cancel":
                    self.want_stop()
        if stop is not None:
            self.stop_request = stop
            return True
        return False

    def stop_before_start(self):
        """Honours a pause or cancel that came before the download began."""
        for control in self.take_requests():
            self.report_stopped(control)
            return True
        return False

    def stop_while_waiting(self):
        """Honours a cancel (or a pause of an install or upgrade) that came
        while the task waits for a lock: nothing has changed yet."""
        for control in self.take_requests():
            if control == "cancel" or self.task.command in ("install", "upgrade"):
                self.report_stopped(control)
                return True
            self.refuse(control)
        return self.end_if_stopping()


class TaskReports:
    """The datagrams of a task: progress, refusals and its final report."""

    def report(self, status, **fields):
        """Sends a datagram for this task."""
        self.reporter.send(self.task.command, self.task.key(), status, **fields)

    def report_progress(self, **fields):
        """Sends an "inprogress" datagram and remembers it for refusals.

        apt repeats its status line on every pulse; a datagram equal to the
        previous one is not sent again.
        """
        if fields == self.last:
            return
        self.last = fields
        self.report("inprogress", **fields)

    def finish(self, status, message="", percent=100):
        """Sends the final datagram of the task."""
        self.phase = "done"
        self.report(status, percent=percent, message=message)

    def refuse(self, control):
        """Repeats the task's state with pausable and cancellable "no"."""
        fields = dict(self.last)
        fields.update(pausable="no", cancellable="no",
                      message="%s refused: %s" % (control, self.task.command))
        self.report("inprogress", **fields)

    def report_stopped(self, control):
        """The final datagram of a paused or cancelled task."""
        self.phase = "done"
        name = self.task.key() or self.task.command   # "cancel repair" names the repair
        if control == "pause":
            self.reporter.send("pause", name, "success",
                               bytes_done=self.last.get("bytes_done", ""),
                               bytes_total=self.last.get("bytes_total", ""),
                               percent=self.last.get("percent", 0),
                               pausable="no", cancellable="yes", message="paused")
        else:
            self.reporter.send("cancel", name, "cancel", percent=100,
                               pausable="no", cancellable="yes", message="cancelled")

    def refuse_late(self, control):
        """A request that came while the task was ending."""
        self.reporter.send(control, self.task.key() or self.task.command, "failed", percent=0,
                           message="nothing to %s" % control)

    def conclude(self, run, code):
        """The final report after apt-get ended."""
        if run.stopped:
            self.report_stopped(self.stop_request)
        elif code == 0:
            self.finish("success")
        else:
            self.finish_failure(run.output, run.in_dpkg)

    def finish_failure(self, output, reached_dpkg=False):
        """Final report for a failed apt-get run, from its output."""
        status, message = classify_failure(self.task.command, output, reached_dpkg)
        log("%s %s: %s (%s)" % (self.task.command, self.task.argument, status,
                                last_error_line(output) or message))
        if status == "cacheBroken":
            # The manager shows its dialog on cacheBroken but only moves its
            # queue on after a final report, so the task also ends as failed.
            self.finish(status, message, percent=0)
            status = "failed"
        self.finish(status, message, percent=0)

    def finish_repair_failure(self, output, reached_dpkg=False):
        """A repair that did not succeed ends "failed" with the reason."""
        status, message = classify_failure("repair", output, reached_dpkg)
        log("repair: %s (%s)" % (status, last_error_line(output) or message))
        self.finish("failed", message, percent=0)


class AptProgress:
    """apt's and dpkg's status lines turned into progress reports."""

    def on_package_status(self, status):
        """dlstatus/pmstatus/pmerror lines of install, upgrade and remove."""
        if status.kind == "dlstatus" and self.phase == "download":
            self.report_download(status)
        elif status.kind == "pmstatus":
            self.phase = "dpkg"
            self.report_progress(percent=int(status.percent or 0), message=status.message)
        elif status.kind == "pmerror":
            log("dpkg error: %s %s" % (status.item, status.message))

    def report_download(self, status):
        """One download step: bytes, speed and percent from the percentage."""
        percent = status.percent or 0.0
        done, speed = self.meter.update(percent, time.monotonic())
        total = self.meter.total
        if percent >= 100.0:
            self.phase = "dpkg"   # fetching is over; dpkg comes next
        stoppable = "yes" if self.phase == "download" else "no"
        downloads = {"download_done": done, "download_total": total} if total else {}
        self.report_progress(bytes_done=done, bytes_total=total, speed=format_speed(speed),
                             percent=int(percent), pausable=stoppable, cancellable=stoppable,
                             message=status.message, **downloads)

    def on_update_status(self, status):
        """Progress of "apt-get update": the percentage as bytes of 100."""
        if status.kind != "dlstatus":
            return
        percent = int(status.percent or 0)
        self.report_progress(bytes_done=percent, bytes_total=100, percent=percent,
                             message=status.message)

    def on_repair_status(self, low, high):
        """Progress of one repair step, apt's or dpkg's percent put into low-high."""
        def follow(status):
            if status.kind not in ("pmstatus", "dlstatus"):
                return
            # Downloads stay at the step's start: dpkg's share follows them.
            share = (status.percent or 0.0) / 100.0 if status.kind == "pmstatus" else 0.0
            self.report_progress(percent=int(low + (high - low) * share), message=status.message)
        return follow


class LockWait:
    """Runs wait while another program holds a lock of the task."""

    def run_when_free(self, run, recheck=None):
        """Runs apt-get once no other program holds its locks; reports the end."""
        code = self.run_waiting(run, recheck)
        if code is not None:
            self.conclude(run, code)

    def run_waiting(self, run, recheck=None):
        """run.run() once the locks are free, and again when apt or dpkg
        itself gave up on a lock that another program took between the look
        and its start (run.failed_on_lock), at most LOCK_TRIES times in all.
        recheck(), when given, checks again what the run would do after
        every wait and before every retry (False: the task has ended).
        Its exit code, or None when the task ended without it (final report
        sent)."""
        tries = 0
        while True:
            if self.end_if_stopping():
                return None
            self.waited = False
            if not self.wait_for_locks():
                return None
            if (self.waited or tries) and recheck is not None and not recheck():
                return None
            run.reset()
            code = run.run()
            tries += 1
            if not run.failed_on_lock():
                return code
            if not self.may_try_again(tries, lock_error_line(run.output)):
                return None

    def may_try_again(self, tries, words):
        """After apt or dpkg gave up on a lock: True to try once more, else
        the task's final report (time limit passed, or LOCK_TRIES runs)."""
        if self.lock_expired():
            self.finish("failed", LOCKED_MESSAGE, percent=0)
            return False
        if tries >= LOCK_TRIES:
            log("%s %s: gave up after %d tries: %s" % (self.task.command, self.task.argument,
                                                       tries, words))
            self.finish("failed", words, percent=0)
            return False
        log("%s %s: %s; tries again" % (self.task.command, self.task.argument, words))
        return True

    def lock_expired(self):
        """True once SWC_WORKER_LOCK_TIMEOUT seconds of waiting have passed."""
        return self.lock_deadline is not None and time.monotonic() >= self.lock_deadline

    def wait_for_locks(self):
        """Waits while another program holds a lock of the task, reporting
        "waiting for lock: NAME" every LOCK_REPORT_SECONDS; a cancel (or a
        pause of an install or upgrade) ends the wait. True: go on."""
        paths = task_lock_files(self.task.command)
        reported_at, reported_name = None, None
        while True:
            pid = first_lock_holder(paths)
            if pid is None:
                return True
            self.waited = True
            limit = lock_time_limit()
            if self.lock_deadline is None and limit is not None:
                self.lock_deadline = time.monotonic() + limit
            if self.lock_expired():
                self.finish("failed", LOCKED_MESSAGE, percent=0)
                return False
            name, now = process_name(pid), time.monotonic()
            if name != reported_name or now - reported_at >= LOCK_REPORT_SECONDS:
                self.last = dict(percent=0, pausable="no", cancellable="yes",
                                 message=WAITING_PREFIX + name)
                self.report("inprogress", **self.last)
                reported_at, reported_name = now, name
            if self.stop_while_waiting():
                return False
            time.sleep(LOCK_POLL_SECONDS)


class PackageState:
    """dpkg's state of the task's package, and the cache that told it."""

    def cached_dpkg_state(self):
        """dpkg_state from libapt's cache, opened once for the task's
        state and its plan; None when there is no such cache or package."""
        self.package_cache = PackageCache.open()
        if self.package_cache is None:
            return None
        return self.package_cache.dpkg_state(self.task.argument)

    def take_package_cache(self):
        """The cache opened for this task, once (its marks are the plan)."""
        cache, self.package_cache = self.package_cache, None
        return cache

    def dpkg_state(self):
        """(state, version) of the task's package per dpkg: the state letter
        of ${db:Status-Abbrev} (with "R" when a reinstall is required), or
        "" for a package dpkg does not have."""
        code, output = run_quiet(["dpkg-query", "-W", "-f", "${db:Status-Abbrev} ${Version}\n",
                                  "--", self.task.argument])
        abbrev, _, version = output.splitlines()[0].partition(" ") if code == 0 and output else ("", "", "")
        abbrev = abbrev.ljust(3)
        state = "R" if abbrev[2] == "R" and abbrev[1] not in "nc " else abbrev[1].strip()
        return (state if state not in ("n", "c") else ""), version.strip()

    def installed_version(self):
        """The installed version of the task's package per dpkg, or None.

        dpkg's own record answers this at once; "apt-cache policy" would
        build APT's whole package cache first, as long as an apt-get start.
        """
        code, output = run_quiet(["dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}\n",
                                  "--", self.task.argument])
        return parse_dpkg_status(output) if code == 0 else None


class TaskPlan:
    """What a run would do, and the guards it must pass before it starts.

    The plan comes from libapt's cache, else from one apt-get --print-uris
    pass. An install or upgrade may remove only the packages its line
    confirmed ("remove=A,B"), never one that must stay, and must fit on
    the disk; a removal must not take a package that must stay.
    """

    def plan(self, apt_words, cache=None, pass_options=()):
        """The plan step: what the run would do, from libapt's cache (the
        one given, else one opened anew), else from one apt-get
        --print-uris pass; with the pass's exit code and output."""
        if cache is None:
            cache = PackageCache.open()
        plan = cache.plan(apt_words) if cache is not None else None
        # The run is made from this cache and its marks (CacheRun).
        self.planned_cache = cache if plan is not None else None
        if plan is not None:
            return plan, 0, ""
        code, output = run_quiet(["apt-get"] + EXACT_NAMES + ["-q", "-y", "--print-uris"]
                                 + list(pass_options) + apt_words)
        return InstallPlan(output), code, output

    def passes_guard(self, refusal, code, output):
        """The guard step: False (and the task's final report) when the
        plan was refused or apt's pass failed; True: the run may start."""
        if refusal:
            log("%s %s: %s" % (self.task.command, self.task.argument, refusal))
            self.finish("failed", refusal, percent=0)
            return False
        if code != 0:
            self.finish_failure(output)
            return False
        return True

    def plan_install(self, apt_words):
        """The InstallPlan of the run, or None once the task was finished
        (apt failed, or the run would remove packages or not fit)."""
        plan, code, output = self.plan(apt_words, self.take_package_cache(), NO_AUTOREMOVE)
        refusal = install_removal_refusal(plan, self.task.confirmed)
        if refusal is None and code == 0:
            refusal = disk_refusal(plan)
        return plan if self.passes_guard(refusal, code, output) else None

    def removal_options(self, plan):
        """--no-remove, unless the plan removes packages (all of them
        confirmed by then): then the removal guard, which lets the run
        remove those and no other."""
        if not plan.removals:
            return NO_REMOVALS
        return NO_AUTOREMOVE + removal_guard_options(plan.removals)

    def removal_allowed(self):
        """The removal's plan and its guards; False once the task was
        finished (not installed, refused, apt failed)."""
        plan, code, output = self.plan(["remove", self.task.argument])
        plain = self.task.argument.split(":", 1)[0]
        if not any(name.split(":", 1)[0] == plain for name in plan.removals):
            if code == 0 or apt_error_with(output, NO_PACKAGE_WORDS):
                self.finish("notInstalled", "not installed")
            else:
                self.finish_failure(output)
            return False
        return self.passes_guard(removal_refusal(self.task.argument, plan.removals, plan.flags),
                                 code, output)

    def fetch_and_install(self, apt_words, uptodate_message=None):
        """Plan, guard, wait for the lock, run apt-get with download
        progress (pause and cancel honoured), report.

        The real run gets --no-remove (or the removal guard, for removals
        the user confirmed), so it can never remove what the plan did not
        show.
        """
        plan = self.plan_install(apt_words)
        if plan is None:
            return
        if uptodate_message is not None and plan.changes == 0:
            self.finish("uptodate", uptodate_message)
            return
        self.meter = DownloadMeter(plan.download)
        if self.stop_before_start():
            return
        self.phase = "download"
        args = ["-y", "-q"] + self.removal_options(plan) + KEEP_CONFIGURATION + lock_options() + apt_words
        args += [name + "-" for name in plan.removals]
        self.run_when_free(CacheRun(args, self.run_cache, self.on_package_status, self.check_requests))

    def run_cache(self):
        """The cache of the latest plan, for the run (None: apt-get runs)."""
        return self.planned_cache


KEEP_CONFIGURATION = ["-o", "Dpkg::Options::=--force-confdef",
                      "-o", "Dpkg::Options::=--force-confold"]


class Execution(TaskRequests, TaskReports, AptProgress, LockWait, PackageState, TaskPlan):
    """Carries out one task and reports it: the checks every line passes,
    then the function of its command word (TASK_KINDS)."""

    def __init__(self, task, reporter):
        self.task = task
        self.reporter = reporter
        self.lock = threading.Lock()
        self.requests = []
        self.phase = "prepare"   # prepare, download, dpkg, done
        self.last = {}
        self.meter = DownloadMeter(0)
        self.stop_request = None
        self.lock_deadline = None
        # A cancel the running dpkg or apt-get run could not honour, or the
        # program gone: that run finishes, nothing more is started.
        self.stop_wanted = None
        self.waited = False      # wait_for_locks found a lock held
        self.package_cache = None
        self.planned_cache = None

    def run(self):
        """Runs the task; exactly one final datagram (two for cacheBroken)."""
        refusal = self.refusal()
        if refusal:
            self.finish(refusal[0], refusal[1], percent=0)
            return
        TASK_KINDS[self.task.command](self)

    def refusal(self):
        """(status, message) when the line must not run, else None."""
        error = argument_error(self.task)
        if error:
            return "failed", error
        if self.task.command not in TASK_KINDS:
            return "failed", "unknown command"
        if os.geteuid() != 0 and self.task.command != "add_repository":
            return "notAuthorized", "apt needs root rights"
        if self.task.command in PACKAGE_COMMANDS and any(
                name_refusal(name) for name in [self.task.argument] + self.task.confirmed):
            return "failed", INVALID_NAME
        return None


# ------------------------------------------------------------ the task kinds
#
# One function per command word, on the steps of its Execution ("job").
# The confirmed-removal forms "install NAME remove=A,B" and "upgrade NAME
# remove=A,B" are install and upgrade: the plan's guard reads the task's
# confirmed names (TaskPlan).

def run_install(job):
    """install: alreadyInstalled when present, else download and dpkg.

    A package without a candidate is found out by the download-size
    pass ("Unable to locate package", "no installation candidate"):
    failed, "no such package".
    """
    job.report_progress(pausable="yes", cancellable="yes", percent=0, message="preparing")
    state, installed = job.cached_dpkg_state() or job.dpkg_state()
    if state in FULLY_INSTALLED:
        job.finish("alreadyInstalled", "installed version " + installed)
        return
    # apt-get install configures an unpacked or half-configured package;
    # a half-installed one it only mends when told to unpack it again.
    again = ["--reinstall"] if state in HALF_INSTALLED else []
    job.fetch_and_install(["install"] + again + [job.task.argument])


def run_upgrade(job):
    """upgrade: install of the newer version, if there is one.

    dpkg's record says whether the package is installed; the pass
    before the run says whether apt has anything newer (nothing to do:
    uptodate), so no "apt-cache policy" builds the package cache once
    more.
    """
    job.report_progress(pausable="yes", cancellable="yes", percent=0, message="preparing")
    known = job.cached_dpkg_state()
    installed = (known[1] or None) if known is not None else job.installed_version()
    if installed is None:
        job.finish("notInstalled", "not installed")
        return
    job.fetch_and_install(["install", "--only-upgrade", job.task.argument],
                          uptodate_message="installed version " + installed)


def run_remove(job):
    """remove: notInstalled when absent, refused when it would take a
    package that must stay, else apt-get remove.

    One pass of apt-get --print-uris names every package the removal
    would take (apt's simulation, -s, also orders dpkg's work and costs
    several times as much); a package that is not installed, or of
    which only configuration files are left, is not among them.
    """
    job.report_progress(percent=0, message="preparing")
    if not job.removal_allowed():
        return
    job.phase = "dpkg"
    # Another program that held the lock may have changed what the
    # removal takes: the check is made again after every wait.
    job.run_when_free(CacheRun(["-y", "-q"] + lock_options() + ["remove", job.task.argument],
                               job.run_cache, job.on_package_status, job.check_requests),
                      recheck=job.removal_allowed)


def run_update(job):
    """update: refreshes the package lists."""
    job.report_progress(bytes_done=0, bytes_total=100, percent=0, message="")
    job.phase = "update"
    run = AptRun(["-q"] + lock_options() + ["update"], job.on_update_status,
                 job.check_requests)
    code = job.run_waiting(run)
    if code is None:
        return
    if code == 0 and not apt_error_with(run.output, DOWNLOAD_WORDS):
        job.finish("success")
        return
    job.finish_failure(run.output)


def run_add_repository(job):
    """add_repository: appends the line to the worker's own source file."""
    try:
        path = add_source_line(job.task.argument)
    except OSError as error:
        status = "notAuthorized" if isinstance(error, PermissionError) else "failed"
        job.finish(status, "cannot write source list: %s" % error.strerror, percent=0)
        return
    job.finish("success", path)


def run_repair(job):
    """repair: dpkg --configure -a, then apt-get -f install (with the
    half-installed packages unpacked again), guarded like a removal;
    successful only when dpkg --audit is clean afterwards."""
    job.report_progress(percent=0, message="preparing")
    if not job.wait_for_locks():
        return
    job.phase = "dpkg"
    configure = DpkgRun(["--force-confdef", "--force-confold", "--configure", "-a"],
                        job.on_repair_status(0, 40), job.check_requests)
    if job.run_waiting(configure) is None or job.end_if_stopping():
        return
    words = repair_words()
    if not repair_guard_passed(job, words, configure):
        return
    job.report_progress(percent=45, message="Fixing broken packages")
    run = AptRun(["-y", "-q"] + KEEP_CONFIGURATION + lock_options() + words,
                 job.on_repair_status(50, 100), job.check_requests)
    code = job.run_waiting(run)
    if code is None:
        return
    if code != 0:
        job.finish_repair_failure(configure.output + run.output, configure.in_dpkg or run.in_dpkg)
        return
    finish_repair_audit(job)


def repair_words():
    """apt-get's words of the repair's second step: -f install, with the
    packages dpkg left half-installed unpacked again."""
    reinstall = needing_reinstall(package_states())
    # What the repair may remove is what the guard saw: nothing autoremoved on the side.
    return NO_AUTOREMOVE + ["-f", "install"] + (["--reinstall"] + reinstall if reinstall else [])


def repair_guard_passed(job, words, configure):
    """apt-get -s of the repair's second step: False (and the final
    report) when it fails or would remove a package that must stay."""
    code, output = run_quiet(["apt-get"] + EXACT_NAMES + ["-s"] + words)
    if code != 0:
        job.finish_repair_failure(configure.output + output, configure.in_dpkg)
        return False
    removals = simulated_removals(output)
    refusal = removal_refusal(None, removals) if removals else None
    if refusal:
        log("repair: %s" % refusal)
        job.finish("failed", refusal, percent=0)
        return False
    return True


def finish_repair_audit(job):
    """The repair's final report: success only when dpkg --audit is clean."""
    left = dpkg_audit()
    if left:
        job.finish("failed", "repair incomplete: " + " / ".join(left)[:SCRIPT_DETAIL_CAP],
                   percent=0)
        return
    job.finish("success")


TASK_KINDS = {
    "install": run_install,
    "upgrade": run_upgrade,
    "remove": run_remove,
    "update": run_update,
    "add_repository": run_add_repository,
    "repair": run_repair,
}


def source_parts_dir():
    """The folder of APT's source list parts (APT_CONFIG may move it)."""
    code, output = run_quiet(["apt-config", "shell", "DIR", "Dir::Etc::sourceparts/d"])
    match = re.search(r"DIR='([^']*)'", output) if code == 0 else None
    return match.group(1).rstrip("/") if match else "/etc/apt/sources.list.d"


def add_source_line(line):
    """Appends the line to the worker's own source file unless present."""
    path = os.path.join(source_parts_dir(), SOURCE_FILE_NAME)
    text = ""
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as source:
            text = source.read()
    if line.strip() not in [entry.strip() for entry in text.split("\n")]:
        # A file whose last line has no line break (edited by hand) would
        # otherwise get the new line glued to that one.
        separator = "\n" if text and not text.endswith("\n") else ""
        with open(path, "a", encoding="utf-8") as source:
            source.write(separator + line.strip() + "\n")
    return path


# ---------------------------------------------------------------- the worker

class Worker:
    """Reads task lines on one thread and runs the tasks on another.

    on_idle(count), when given, is called whenever nothing runs or waits,
    with the number of task lines read so far (the relay uses it to tell
    when its root copy may end).
    """

    def __init__(self, reporter, stream, on_idle=None):
        self.reporter = reporter
        self.stream = stream
        self.on_idle = on_idle
        self.condition = threading.Condition()
        self.waiting = collections.deque()
        self.current = None
        self.closed = False
        self.received = 0

    def read_lines(self):
        """Reader thread: tasks go to the queue, pause/cancel act at once."""
        for raw in iter(self.stream.readline, b""):
            task = parse_task_line(raw)
            if task is None:
                continue
            with self.condition:
                self.received += 1
                if task.command in CONTROL_COMMANDS:
                    self.control(task)
                else:
                    self.waiting.append(task)
                    self.condition.notify()
        with self.condition:
            self.closed = True
            self.abandon()
            self.condition.notify()

    def abandon(self):
        """The program is gone (its end of the input closed): nothing is
        reported any more, waiting tasks are dropped and a running one stops
        unless dpkg has begun (which must finish). Condition held."""
        self.reporter.mute()
        self.waiting.clear()
        if self.current is not None:
            self.current.abandon()

    def control(self, request):
        """Routes a pause or cancel to the running or waiting task.

        Called with the condition held.
        """
        current = self.current
        if current is not None and current.matches(request.argument):
            current.request(request.command)
            return
        for task in list(self.waiting):
            if task.command in PACKAGE_COMMANDS and task.argument == request.argument:
                self.waiting.remove(task)
                Execution(task, self.reporter).report_stopped(request.command)
                self.report_idle()
                return
        self.reporter.send(request.command, request.argument, "failed", percent=0,
                           message="nothing to %s" % request.command)
        self.report_idle()

    def report_idle(self):
        """Tells on_idle when nothing runs or waits; condition held."""
        if self.on_idle is not None and self.current is None and not self.waiting:
            self.on_idle(self.received)

    def next_task(self):
        """The next waiting task, or None once input has ended."""
        with self.condition:
            self.report_idle()
            while not self.waiting and not self.closed:
                self.condition.wait()
            if not self.waiting:
                return None
            task = self.waiting.popleft()
            self.current = Execution(task, self.reporter)
            return self.current

    def run(self):
        """Runs tasks one by one until standard input closes."""
        reader = threading.Thread(target=self.read_lines, daemon=True)
        reader.start()
        while True:
            execution = self.next_task()
            if execution is None:
                return
            try:
                execution.run()
            except Exception as error:  # a task must never end in silence
                log("task %s %s: %r" % (execution.task.command, execution.task.argument, error))
                execution.finish("failed", "worker error", percent=0)
            with self.condition:
                self.current = None
                late = execution.take_requests()
            for control in late:
                execution.refuse_late(control)


# ----------------------------------------------------------- root rights

def elevation_program():
    """The program that runs the worker as root (SWC_WORKER_PKEXEC), or None."""
    chosen = os.environ.get("SWC_WORKER_PKEXEC")
    if chosen is None:
        import shutil   # only here: every task pays for the worker's imports
        return shutil.which("pkexec")
    return chosen or None


def idle_seconds():
    """How long the root copy may stay idle (SWC_WORKER_IDLE_SECONDS)."""
    text = os.environ.get(IDLE_VARIABLE, "")
    try:
        value = float(text)
    except ValueError:
        return DEFAULT_IDLE_SECONDS
    return value if value > 0 else DEFAULT_IDLE_SECONDS


class LineReader:
    """Complete lines from a file descriptor, for use with select()."""

    def __init__(self, fd):
        self.fd = fd
        self.pending = b""
        self.eof = False

    def read(self):
        """The complete lines that one read brings (after select said so)."""
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            self.eof = True
            rest, self.pending = self.pending, b""
            return [rest] if rest else []
        data = self.pending + chunk
        lines = data.splitlines(keepends=True)
        self.pending = lines.pop() if lines and not lines[-1].endswith(b"\n") else b""
        return lines

    def read_line(self):
        """Blocks for one line; b"" at the end of the input."""
        while b"\n" not in self.pending and not self.eof:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            self.eof = not chunk
            self.pending += chunk
        line, newline, self.pending = self.pending.partition(b"\n")
        return line + newline


class Relay:
    """Runs a root copy of the worker through pkexec and forwards lines.

    Used when the worker was started by a desktop user: the first task
    starts "pkexec <this file> --elevated PORT" (the file runs as
    "/usr/bin/python3 -I", so nothing planted beside it is imported); the
    relay hands it the channel token on its input, and that copy runs the
    tasks and sends the datagrams itself. The copy reports "idle N" once the
    N lines it got are all done; after SWC_WORKER_IDLE_SECONDS of that the
    relay closes its input and it ends, so root rights are not held for
    ever; the next task asks again. When the copy cannot be started, the
    task is reported "notAuthorized".
    """

    def __init__(self, reporter, port, stream, token, idle):
        self.reporter = reporter
        self.port = port
        self.stream = stream   # keeps the descriptor open
        self.input = LineReader(stream.fileno())
        self.token = token
        self.idle = idle
        self.child = None
        self.child_output = None
        self.forwarded = 0
        self.idle_since = None

    def start_child(self):
        """Starts the root copy; True once it said it is ready."""
        program = elevation_program()
        if program is None:
            return False
        command = [program, os.path.abspath(__file__), "--elevated", str(self.port)]
        try:
            import subprocess
            child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        except OSError as error:
            log("cannot start %s: %s" % (program, error))
            return False
        output = LineReader(child.stdout.fileno())
        try:
            child.stdin.write(self.token.encode("ascii") + b"\n")
            child.stdin.flush()
        except OSError:
            pass
        if output.read_line().strip() != b"ready":
            self.end_child(child)
            return False
        self.child, self.child_output = child, output
        self.forwarded = 0
        self.idle_since = None
        return True

    @staticmethod
    def end_child(child):
        """Closes the copy's input (it ends once its tasks are done)."""
        try:
            child.stdin.close()
        except OSError:
            pass
        child.wait()
        child.stdout.close()

    def stop_child(self):
        """Lets the current root copy end, if there is one."""
        if self.child is not None:
            self.end_child(self.child)
        self.child, self.child_output, self.idle_since = None, None, None

    def forward(self, raw):
        """Writes the line to the root copy; False when that failed."""
        if self.child is None or self.child.poll() is not None:
            return False
        try:
            self.child.stdin.write(raw.rstrip(b"\r\n") + b"\n")
            self.child.stdin.flush()
        except (OSError, ValueError):
            self.stop_child()
            return False
        self.forwarded += 1
        self.idle_since = None
        return True

    def handle(self, raw):
        """One line from the manager: forward it, starting a copy if needed."""
        task = parse_task_line(raw)
        if task is None:
            return
        if self.forward(raw):
            return
        if task.command not in CONTROL_COMMANDS and self.start_child() and self.forward(raw):
            return
        status = "failed" if task.command in CONTROL_COMMANDS else "notAuthorized"
        self.reporter.send(task.command, task.key(), status, percent=0,
                           message="root rights were not granted")

    def child_said(self, line):
        """A line of the root copy: "idle N" once its N lines are done."""
        word, _, count = line.decode("latin-1").strip().partition(" ")
        if word == "idle" and count.isdigit() and int(count) == self.forwarded:
            self.idle_since = time.monotonic()

    def wait_time(self):
        """Seconds until the idle root copy is due to end; None: no limit."""
        if self.child is None or self.idle_since is None:
            return None
        return max(0.0, self.idle_since + self.idle - time.monotonic())

    def run(self):
        """Forwards every line until the manager closes the input."""
        while not self.input.eof:
            readers = [self.input.fd]
            if self.child_output is not None:
                readers.append(self.child_output.fd)
            ready, _, _ = select.select(readers, [], [], self.wait_time())
            if self.child_output is not None and self.child_output.fd in ready:
                output = self.child_output
                for line in output.read():
                    self.child_said(line)
                if output.eof:
                    self.stop_child()
            if self.input.fd in ready:
                for raw in self.input.read():
                    self.handle(raw)
            wait = self.wait_time()
            if wait is not None and wait <= 0:
                self.stop_child()
        self.stop_child()


def channel_token(stream, elevated):
    """The token to end every datagram with.

    The manager hands it over in the environment; pkexec clears that, so
    the root copy reads it from the first line of its input instead. The
    environment variable is dropped, so apt and maintainer scripts never
    see it.
    """
    text = os.environ.pop(TOKEN_VARIABLE, "")
    if elevated:
        text = stream.readline().decode("latin-1").strip()
    if TOKEN.fullmatch(text):
        return text
    log("no channel token: the task manager will ignore every report")
    return ""


def idle_reporter():
    """on_idle of the root copy: tells the relay on standard output."""
    def report(count):
        try:
            sys.stdout.write("idle %d\n" % count)
            sys.stdout.flush()
        except OSError:
            pass
    return report


def main(argv):
    """Entry point: apt-get-bash.py [--elevated] PORT."""
    args = argv[1:]
    if len(args) == 2 and args[0] == REMOVAL_GUARD_OPTION:
        return removal_guard(args[1], sys.stdin)
    elevated = bool(args) and args[0] == "--elevated"
    if elevated:
        args = args[1:]
    if len(args) != 1 or not args[0].isdigit() or not 0 < int(args[0]) < 65536:
        sys.stderr.write("usage: apt-get-bash.py PORT\n")
        return 2
    port = int(args[0])
    stream = sys.stdin.buffer
    token = channel_token(stream, elevated)
    reporter = Reporter(port, token)
    if os.geteuid() != 0 and not elevated and elevation_program() is not None:
        Relay(reporter, port, stream, token, idle_seconds()).run()
        return 0
    on_idle = None
    if elevated:
        sys.stdout.write("ready\n")
        sys.stdout.flush()
        on_idle = idle_reporter()
    Worker(reporter, stream, on_idle).run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
