"""Unit tests of the worker's parsing and formatting (no apt-get needed).

Run: python3 test_worker_protocol.py PATH/TO/apt-get-bash.py
"""

import importlib.machinery
import importlib.util
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

WORKER_PATH = sys.argv.pop(1) if len(sys.argv) > 1 else "program/files/apt-get-bash.py"


def load_worker():
    """Imports apt-get-bash.py (its name is not a module name)."""
    loader = importlib.machinery.SourceFileLoader("apt_get_bash", WORKER_PATH)
    spec = importlib.util.spec_from_loader("apt_get_bash", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


worker = load_worker()


class StatusLineTest(unittest.TestCase):
    """apt's Status-Fd lines."""

    def test_lines(self):
        cases = [
            ("dlstatus:1:0.0000:Retrieving file 1 of 1", ("dlstatus", "1", 0.0, "Retrieving file 1 of 1")),
            ("dlstatus:1:45.9903:Retrieving file 1 of 1\n", ("dlstatus", "1", 45.9903, "Retrieving file 1 of 1")),
            ("pmstatus:dpkg-exec:0.0000:Running dpkg", ("pmstatus", "dpkg-exec", 0.0, "Running dpkg")),
            ("pmstatus:pkg:20:Unpacking pkg (amd64)", ("pmstatus", "pkg", 20.0, "Unpacking pkg (amd64)")),
            ("pmerror:/x.deb:40:trying to overwrite: a:b", ("pmerror", "/x.deb", 40.0, "trying to overwrite: a:b")),
            ("pmstatus:pkg:abc:text", ("pmstatus", "pkg", None, "text")),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                status = worker.parse_status_line(line)
                self.assertEqual((status.kind, status.item, status.percent, status.message), expected)

    def test_malformed_lines_give_none(self):
        for line in ("", "garbage", "dlstatus:1:50"):
            with self.subTest(line=line):
                self.assertIsNone(worker.parse_status_line(line))


class TaskLineTest(unittest.TestCase):
    """Lines written by the task manager."""

    def test_lines(self):
        cases = [
            (b"install gedit\r\n", ("install", "gedit")),
            (b"update \r\n", ("update", "")),
            (b"add_repository deb http://h/ d main\r\n", ("add_repository", "deb http://h/ d main")),
            (b"  remove   vim  \n", ("remove", "vim")),
            (b"install\r\n", ("install", "")),
            (b"install na\xefve\r\n", ("install", "na\u00efve")),
            (b"pause x\0\r\n", ("pause", "x")),
        ]
        for raw, expected in cases:
            with self.subTest(raw=raw):
                task = worker.parse_task_line(raw)
                self.assertEqual((task.command, task.argument), expected)

    def test_blank_lines_are_ignored(self):
        for raw in (b"", b"\r\n", b"   \n", b"\0\n"):
            with self.subTest(raw=raw):
                self.assertIsNone(worker.parse_task_line(raw))

    def test_argument_checks(self):
        cases = [
            ("install", "gedit", None),
            ("install", "libc6:amd64", None),
            ("install", "g++-12", None),
            ("install", "", "invalid package name"),
            ("install", "-o APT::X=1", "invalid package name"),
            ("remove", "a b", "invalid package name"),
            ("cancel", "../x", "invalid package name"),
            ("add_repository", "deb file:/srv/r ./", None),
            ("add_repository", "rm -rf /", "invalid repository line"),
            ("update", "", None),
        ]
        for command, argument, expected in cases:
            with self.subTest(command=command, argument=argument):
                self.assertEqual(worker.argument_error(worker.Task(command, argument)), expected)

    def test_package_names(self):
        # Only Debian package names: nothing apt reads as an option, a
        # pattern, a glob, a version, a release or a modifier of its own.
        accepted = ["gedit", "g++", "g++-12", "libc6:amd64", "libc6:i386", "lib.x", "0ad",
                    "python3-", "x:hurd-i386"]
        refused = ["", "Gedit", "LIBC6", "-o", "-oAPT::X=1", "python3*", "python?", "lib[ab]c",
                   "?name(vim)", "~nvim", "!vim", "vim=2:9.0", "vim/bookworm", "vim^",
                   "libc6:", "libc6:amd64-", "libc6:AMD64", "libc6:amd64:i386", "a b", ".vim",
                   "+vim", "vim\t", "na\u00efve", "vim,emacs", "vim;emacs"]
        for name in accepted:
            with self.subTest(name=name):
                self.assertIsNone(worker.argument_error(worker.Task("install", name)))
        for name in refused:
            with self.subTest(name=name):
                self.assertEqual(worker.argument_error(worker.Task("install", name)), "invalid package name")

    def test_names_ending_in_a_modifier_must_exist_exactly(self):
        # "install python3-" would be apt's "remove python3" unless a package
        # of exactly that name exists.
        cases = [("python3-", True), ("g++", True), ("libc6:amd64", False), ("python3-:amd64", True),
                 ("g++:i386", True), ("x+", True), ("vim", False), ("g++-12", False)]
        for name, modifier in cases:
            with self.subTest(name=name):
                self.assertEqual(worker.ends_in_modifier(name), modifier)
        known = {"g++"}
        saved = worker.known_exactly
        worker.known_exactly = lambda name: name.split(":", 1)[0] in known
        try:
            self.assertEqual(worker.name_refusal("python3-"), "invalid package name")
            self.assertEqual(worker.name_refusal("python3-:amd64"), "invalid package name")
            self.assertEqual(worker.name_refusal("libfoo+"), "invalid package name")
            self.assertIsNone(worker.name_refusal("g++"))
            self.assertIsNone(worker.name_refusal("g++:amd64"))
            self.assertIsNone(worker.name_refusal("python3"))
        finally:
            worker.known_exactly = saved

    def test_repository_lines(self):
        # Only lines whose packages APT checks against its keyring.
        cases = [
            ("deb http://deb.example.org/debian bookworm main", None),
            ("deb https://deb.example.org/debian bookworm main contrib", None),
            ("deb-src http://deb.example.org/debian bookworm main", None),
            ("deb http://repo.example/ ./", None),
            ("deb file:/media/usb/repo softcenter/", None),
            ("deb file:///srv/repo ./", None),
            ("deb http://[::1]:8080/repo ./", None),
            ("deb cdrom:[Debian GNU/Linux 12.0.0 _Bookworm_ - Official amd64 DVD]/ bookworm main",
             None),
            ("deb  http://deb.example.org/debian bookworm main", None),
            ("deb [trusted=yes] http://host/ ./", "repository options are not accepted"),
            ("deb [signed-by=/home/u/key.gpg] http://host/ bookworm main",
             "repository options are not accepted"),
            ("deb [arch=amd64] http://host/ bookworm main", "repository options are not accepted"),
            ("deb [ trusted=yes ] http://host/ ./", "repository options are not accepted"),
            ("deb http://host/ ./ [trusted=yes]", "invalid repository line"),
            ("deb ftp://host/debian bookworm main", "repository scheme not accepted"),
            ("deb mirror+http://host/mirrors.txt bookworm main", "repository scheme not accepted"),
            ("deb tor+http://host/ bookworm main", "repository scheme not accepted"),
            ("deb copy:/srv/repo ./", "repository scheme not accepted"),
            ("deb ssh://u@host/repo ./", "repository scheme not accepted"),
            ("deb http://host/debian", "invalid repository line"),
            ("deb bookworm main", "invalid repository line"),
            ("rpm http://host/ ./", "invalid repository line"),
            ("deb\thttp://host/ ./", "invalid repository line"),
            ("deb http://host/ ./\nremove bash", "invalid repository line"),
            ("deb http://h\u00f6st/ ./", "invalid repository line"),
            ("", "invalid repository line"),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                task = worker.Task("add_repository", line)
                self.assertEqual(worker.argument_error(task), expected)

    def test_repository_tasks_have_an_empty_key(self):
        self.assertEqual(worker.Task("update", "").key(), "")
        self.assertEqual(worker.Task("add_repository", "deb x y").key(), "")
        self.assertEqual(worker.Task("install", "gedit").key(), "gedit")


class DatagramTest(unittest.TestCase):
    """The datagram text the task manager splits at ";"."""

    def test_field_order(self):
        data = worker.format_datagram("install", "gedit", "inprogress", 512, 1024, "1.0KB/s", 50,
                                      "yes", "yes", "Retrieving file 1 of 1", 512, 1024)
        self.assertEqual(data, b"install;gedit;inprogress;512;1024;1.0KB/s;50;yes;yes;"
                               b"Retrieving file 1 of 1;512;1024")

    def test_defaults_give_twelve_fields(self):
        fields = worker.format_datagram("update", "", "success", percent=100).split(b";")
        self.assertEqual(fields, [b"update", b"", b"success", b"", b"", b"", b"100", b"no", b"no",
                                  b"", b"", b""])

    def test_separators_and_foreign_text_cannot_break_fields(self):
        data = worker.format_datagram("install", "a;b", "failed", message="x;\0y\n\u4e2d")
        fields = data.split(b";")
        self.assertEqual(len(fields), 12)
        self.assertEqual(fields[1], b"a,b")
        self.assertEqual(fields[9], b"x, y ?")
        self.assertNotIn(b"\0", data)


class ReporterTest(unittest.TestCase):
    """Datagrams on the wire: the twelve fields and the channel token."""

    def test_every_datagram_ends_in_the_token(self):
        receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        receiver.bind(("127.0.0.1", 0))
        receiver.settimeout(10)
        try:
            reporter = worker.Reporter(receiver.getsockname()[1], "00ff" * 8)
            reporter.send("install", "gedit", "failed", message="a;b")
            fields = receiver.recv(65536).split(b";")
        finally:
            receiver.close()
        self.assertEqual(len(fields), 13)
        self.assertEqual(fields[:3], [b"install", b"gedit", b"failed"])
        self.assertEqual(fields[9], b"a,b")
        self.assertEqual(fields[12], b"00ff" * 8)

    def test_token_comes_from_the_environment_and_leaves_it(self):
        cases = [
            ("0123456789abcdef0123456789ABCDEF", "0123456789abcdef0123456789ABCDEF"),
            ("short", ""),
            ("0123456789abcdef;x", ""),
            ("", ""),
        ]
        for value, expected in cases:
            with self.subTest(value=value):
                os.environ[worker.TOKEN_VARIABLE] = value
                self.assertEqual(worker.channel_token(None, False), expected)
                self.assertNotIn(worker.TOKEN_VARIABLE, os.environ)

    def test_root_copy_reads_the_token_from_its_input(self):
        read_fd, write_fd = os.pipe()
        os.write(write_fd, b"0123456789abcdef\ninstall x\n")
        os.close(write_fd)
        os.environ[worker.TOKEN_VARIABLE] = "fedcba9876543210"
        with os.fdopen(read_fd, "rb") as stream:
            self.assertEqual(worker.channel_token(stream, True), "0123456789abcdef")
            self.assertEqual(stream.readline(), b"install x\n")
        self.assertNotIn(worker.TOKEN_VARIABLE, os.environ)


class ReporterEndTest(unittest.TestCase):
    """Where datagrams come from, and that a worker whose program is gone
    sends nothing."""

    def test_sent_from_the_loopback_address(self):
        receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        receiver.bind(("127.0.0.1", 0))
        receiver.settimeout(10)
        reporter = worker.Reporter(receiver.getsockname()[1], "00ff" * 8)
        try:
            self.assertEqual(reporter.socket.getsockname()[0], "127.0.0.1")
            reporter.send("install", "gedit", "inprogress")
            _, sender = receiver.recvfrom(65536)
            self.assertEqual(sender[0], "127.0.0.1")
        finally:
            reporter.socket.close()
            receiver.close()

    def test_closed_input_mutes_and_drops_waiting_tasks(self):
        receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        receiver.bind(("127.0.0.1", 0))
        receiver.settimeout(0.5)
        reporter = worker.Reporter(receiver.getsockname()[1], "00ff" * 8)
        read_fd, write_fd = os.pipe()
        os.write(write_fd, b"install swctest-a\ninstall swctest-b\n")
        os.close(write_fd)
        ran = []
        saved = worker.Execution.run
        worker.Execution.run = lambda self: ran.append(self.task.argument)
        try:
            with os.fdopen(read_fd, "rb") as stream:
                runner = worker.Worker(reporter, stream)
                # The whole input, end included, is read before the first
                # task would start: the program is gone.
                runner.read_lines()
                self.assertTrue(runner.closed)
                self.assertIsNone(runner.next_task())
            reporter.send("install", "swctest-a", "success")
            with self.assertRaises(socket.timeout):
                receiver.recv(65536)
        finally:
            worker.Execution.run = saved
            reporter.socket.close()
            receiver.close()
        self.assertEqual(ran, [])


class InstallPlanTest(unittest.TestCase):
    """What the pass before an install says: sizes, removals, disk figures."""

    OUTPUT = ("Reading package lists...\n"
              "The following packages were automatically installed and are no longer required:\n"
              "  libfoo1\n"
              "The following packages will be REMOVED:\n"
              "  mail-old* python3 libx:i386\n"
              "  zsh\n"
              "The following NEW packages will be installed:\n"
              "  mail-new\n"
              "0 upgraded, 1 newly installed, 4 to remove and 3 not upgraded.\n"
              "Need to get 1,234 kB/2,048 kB of archives.\n"
              "After this operation, 12.3 MB of additional disk space will be used.\n"
              "'http://h/pool/mail-new_1_all.deb' mail-new_1_all.deb 2048123 SHA256:00\n")

    def test_plan(self):
        plan = worker.InstallPlan(self.OUTPUT)
        self.assertEqual(plan.download, 2048123)
        self.assertEqual(plan.need_to_get, 1234000)
        self.assertEqual(plan.disk_used, 12300000)
        self.assertEqual(plan.removals, ["mail-old", "python3", "libx:i386", "zsh"])

    def test_plan_of_nothing_to_do(self):
        plan = worker.InstallPlan("x is already the newest version (1.0).\n"
                                  "0 upgraded, 0 newly installed, 0 to remove and 3 not upgraded.\n"
                                  "After this operation, 546 kB disk space will be freed.\n")
        self.assertEqual((plan.download, plan.need_to_get, plan.disk_used, plan.removals, plan.changes),
                         (0, 0, 0, [], 0))
        self.assertEqual(worker.InstallPlan(self.OUTPUT).changes, 5)
        self.assertEqual(worker.InstallPlan("1 upgraded, 0 newly installed, 2 reinstalled, 0 to remove and "
                                            "0 not upgraded.\n").changes, 3)
        self.assertIsNone(worker.InstallPlan("E: Unable to locate package x\n").changes)

    def test_apt_sizes(self):
        cases = [("0 B", 0), ("999 B", 999), ("53.1 kB", 53100), ("2,048 kB", 2048000),
                 ("12.3 MB", 12300000), ("1.5 GB", 1500000000)]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(worker.parse_apt_size(text), expected)

    def test_removals_of_an_install_are_named_or_refused(self):
        kept = worker.install_removal_refusal(worker.InstallPlan(self.OUTPUT))
        # python3 is on the program's own list
        self.assertTrue(kept.startswith("removal refused: it would remove "), kept)
        self.assertIn("python3 (needed by the software center)", kept)
        saved = worker.package_flags
        worker.package_flags = lambda names: {}
        try:
            plan = worker.InstallPlan("The following packages will be REMOVED:\n  mail-old\n")
            self.assertEqual(worker.install_removal_refusal(plan),
                             "removal not confirmed: it would remove mail-old")
            plan.removals = ["a", "b"]
            self.assertEqual(worker.install_removal_refusal(plan),
                             "removal not confirmed: it would remove a, b")
            plan.removals = []
            self.assertIsNone(worker.install_removal_refusal(plan))
        finally:
            worker.package_flags = saved

    def test_disk_figures_against_free_space(self):
        free = worker.free_bytes("/tmp")[1]
        plan = worker.InstallPlan("")
        self.assertIsNone(worker.disk_shortage(plan, "/tmp"))
        plan.need_to_get = free + 1
        self.assertEqual(worker.disk_shortage(plan, "/tmp")[0], free + 1)
        # The download and the installed files on one file system add up.
        saved = worker.TARGET_DIR
        worker.TARGET_DIR = "/tmp"
        try:
            plan.need_to_get = free // 2 + 1
            plan.disk_used = free // 2 + 1
            need, free_seen = worker.disk_shortage(plan, "/tmp")
            self.assertEqual(need, 2 * (free // 2 + 1))
            self.assertLess(abs(free_seen - free), 64 * 1024 * 1024)
            plan.disk_used = 0
            self.assertIsNone(worker.disk_shortage(plan, "/tmp"))
        finally:
            worker.TARGET_DIR = saved


class DownloadFiguresTest(unittest.TestCase):
    """Size from --print-uris, bytes and speed from the percentage."""

    def test_print_uris_size(self):
        output = ("'http://h/pool/a_1_all.deb' a_1_all.deb 3020992 MD5Sum:ee9a\n"
                  "'http://h/pool/b_2_amd64.deb' b_2_amd64.deb 1000 SHA256:00\n"
                  "W: something\n")
        self.assertEqual(worker.download_size_from_uris(output), 3021992)
        self.assertEqual(worker.download_size_from_uris(""), 0)

    def test_bytes_follow_the_percentage(self):
        meter = worker.DownloadMeter(2000)
        self.assertEqual(meter.update(0.0, 10.0), (0, 0.0))
        done, speed = meter.update(25.0, 11.0)
        self.assertEqual(done, 500)
        self.assertEqual(meter.update(50.0, 12.0)[0], 1000)
        self.assertEqual(meter.update(150.0, 13.0)[0], 2000)

    def test_speed_is_growth_over_recent_time(self):
        meter = worker.DownloadMeter(100000, window=3.0)
        meter.update(0.0, 0.0)
        meter.update(10.0, 1.0)
        _, speed = meter.update(20.0, 2.0)
        self.assertAlmostEqual(speed, 10000.0)
        meter.update(40.0, 5.0)
        _, speed = meter.update(70.0, 6.0)
        # samples older than three seconds are dropped: 40000 -> 70000 in 1 s,
        # not 70000 over the whole 6 s
        self.assertAlmostEqual(speed, 30000.0)

    def test_resumed_bytes_are_not_speed(self):
        meter = worker.DownloadMeter(1000000)
        meter.update(0.0, 0.0)
        done, speed = meter.update(60.0, 0.01)
        self.assertEqual(done, 600000)
        self.assertEqual(speed, 0.0)
        _, speed = meter.update(61.0, 1.01)
        self.assertAlmostEqual(speed, 10000.0)

    def test_speed_text(self):
        self.assertEqual(worker.format_speed(0), "0.0KB/s")
        self.assertEqual(worker.format_speed(512 * 1024), "512.0KB/s")
        self.assertEqual(worker.format_speed(1.5 * 1024 * 1024), "1.5MB/s")


class FailureTest(unittest.TestCase):
    """apt-get output to status words."""

    def test_classification(self):
        cases = [
            ("install", "E: Unable to locate package nosuch", "failed"),
            ("install", "E: Package 'x' has no installation candidate", "failed"),
            ("install", "The following packages have unmet dependencies:\n x : Depends: y",
             "cacheBroken"),
            ("install", "E: Failed to fetch http://h/x.deb  404  Not Found", "downloadFailed"),
            ("upgrade", "E: Unable to fetch some archives, maybe run apt-get update", "downloadFailed"),
            ("update", "E: Failed to fetch http://h/Packages  Connection failed", "repoDownloadFailed"),
            ("update", "W: Some index files failed to download.", "repoDownloadFailed"),
            ("install", "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1",
             "failed"),
            ("install", "E: Could not open lock file /var/lib/dpkg/lock-frontend - open "
                        "(13: Permission denied)\nE: Unable to acquire the dpkg frontend lock, "
                        "are you root?", "notAuthorized"),
            ("remove", "E: Sub-process /usr/bin/dpkg returned an error code (1)", "failed"),
        ]
        for command, output, expected in cases:
            with self.subTest(output=output):
                self.assertEqual(worker.classify_failure(command, output)[0], expected)

    def test_message_of_an_unknown_failure_is_the_last_error(self):
        status, message = worker.classify_failure("remove", "E: first\nE: second\n")
        self.assertEqual((status, message), ("failed", "second"))

    def test_policy(self):
        cases = [
            ("x:\n  Installed: (none)\n  Candidate: 1.0\n  Version table:\n", (None, "1.0")),
            ("x:\n  Installed: 1.0\n  Candidate: 2.0\n", ("1.0", "2.0")),
            ("x:\n  Installed: 2:1.0-1\n  Candidate: (none)\n", ("2:1.0-1", None)),
            ("", (None, None)),
        ]
        for output, expected in cases:
            with self.subTest(output=output):
                self.assertEqual(worker.parse_policy(output), expected)

    def test_dpkg_status(self):
        cases = [
            ("installed 1.0-1\n", "1.0-1"),
            ("installed 2:1.0-1\n", "2:1.0-1"),
            ("unpacked 1.0\n", "1.0"),              # half done: present for APT too
            ("half-configured 1.0\n", "1.0"),
            ("config-files 1.0\n", None),           # only the configuration is left
            ("not-installed \n", None),
            ("not-installed 1.0\n", None),
            ("", None),
            ("config-files 1.0\ninstalled 1.1\n", "1.1"),   # two architectures
        ]
        for output, expected in cases:
            with self.subTest(output=output):
                self.assertEqual(worker.parse_dpkg_status(output), expected)


class AptRunTest(unittest.TestCase):
    """Following an apt-get process (a stand-in apt-get on the search path)."""

    def setUp(self):
        self.bin_dir = tempfile.TemporaryDirectory()
        self.saved_path = os.environ.get("PATH", "")
        os.environ["PATH"] = self.bin_dir.name + os.pathsep + self.saved_path

    def tearDown(self):
        os.environ["PATH"] = self.saved_path
        self.bin_dir.cleanup()

    def fake_apt_get(self, body):
        path = os.path.join(self.bin_dir.name, "apt-get")
        with open(path, "w", encoding="utf-8") as script:
            script.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)

    def recording_tool(self, name, output=""):
        """A stand-in that logs its arguments, one call per line."""
        path = os.path.join(self.bin_dir.name, name)
        with open(path, "w", encoding="utf-8") as script:
            script.write('#!/bin/sh\necho "$*" >> "$(dirname "$0")/%s.log"\nprintf "%s"\n'
                         % (name, output))
        os.chmod(path, 0o755)

    def calls_of(self, name):
        try:
            with open(os.path.join(self.bin_dir.name, name + ".log"), encoding="utf-8") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def test_package_names_are_never_patterns(self):
        # "apt-get install a.b" would otherwise install "a-b" (a regular
        # expression), and "a*" every package starting with "a".
        self.recording_tool("apt-get")
        reporter = type("Sink", (), {"send": lambda self, *a, **k: None})()
        self.recording_tool("dpkg-query", "not-installed \\n")
        worker.Execution(worker.Task("install", "a.b"), reporter).run_install()
        self.recording_tool("apt-get", "The following packages will be REMOVED:\\n  a.b\\n")
        worker.Execution(worker.Task("remove", "a.b"), reporter).run_remove()
        self.recording_tool("apt-get")
        self.recording_tool("dpkg-query", "installed 1.0\\n")
        worker.Execution(worker.Task("upgrade", "a.b"), reporter).run_upgrade()
        calls = self.calls_of("apt-cache") + self.calls_of("apt-get")
        # print-uris and install (install, upgrade); print-uris and remove
        # (remove)
        self.assertEqual(len(calls), 6, calls)
        for call in calls:
            with self.subTest(call=call):
                self.assertIn("-o APT::Cmd::Pattern-Only=true", call)
        # dpkg-query takes the name after "--", as one exact name.
        with open(os.path.join(self.bin_dir.name, "dpkg-query.log"), encoding="utf-8") as log:
            # the installed check of install, then the removal's package flags
            queries = log.read().splitlines()
        self.assertEqual(queries[0], "-W -f ${db:Status-Status} ${Version}")
        self.assertEqual(queries[1], " -- a.b")
        self.assertTrue(queries[-1].endswith(" -- a.b"), queries)

    def test_run_ends_with_apt_get_even_if_a_child_keeps_its_output(self):
        # A maintainer script may leave a daemon behind that inherited
        # apt-get's output; the task still ends when apt-get does.
        self.fake_apt_get('fd=$(echo "$2" | sed "s/.*=//")\n'
                          'echo "pmstatus:pkg:80:Installed pkg" >&$fd\n'
                          'echo "Setting up pkg"\n'
                          'sleep 30 &\n'
                          'echo $! > "$(dirname "$0")/daemon.pid"\n'
                          'exit 0\n')
        statuses = []
        run = worker.AptRun(["install", "pkg"], statuses.append, lambda: False)
        started = time.monotonic()
        code = run.run()
        elapsed = time.monotonic() - started
        with open(os.path.join(self.bin_dir.name, "daemon.pid"), encoding="utf-8") as pid:
            os.kill(int(pid.read()), 9)
        self.assertLess(elapsed, 10)
        self.assertEqual(code, 0)
        self.assertEqual([(s.kind, s.message) for s in statuses], [("pmstatus", "Installed pkg")])
        self.assertIn("Setting up pkg", run.output)


class RelayTest(unittest.TestCase):
    """The relay of a desktop user's worker and its root copy.

    The "elevation program" is a stand-in that logs each start and runs the
    copy with the caller's rights; apt-get and apt-cache are stand-ins too,
    so every install ends "failed" (or "notAuthorized" without root).
    """

    IDLE = 0.5

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        here = self.dir.name
        self.script = os.path.join(here, "apt-get-bash.py")
        shutil.copy(WORKER_PATH, self.script)
        os.chmod(self.script, 0o755)
        # Imported instead of the standard module if the root copy's folder
        # were on its module path.
        with open(os.path.join(here, "socket.py"), "w", encoding="utf-8") as planted:
            planted.write("open(__file__ + '.ran', 'w').close()\nraise ImportError('planted')\n")
        self.elevate = os.path.join(here, "elevate.sh")
        with open(self.elevate, "w", encoding="utf-8") as wrapper:
            wrapper.write('#!/bin/sh\necho "$*" >> "$(dirname "$0")/starts.log"\nexec "$@"\n')
        os.chmod(self.elevate, 0o755)
        bin_dir = os.path.join(here, "bin")
        os.mkdir(bin_dir)
        # Every package is unknown to these stand-ins: an install ends as
        # "failed" in the copy that runs it.
        for tool in ("apt-get", "apt-cache"):
            path = os.path.join(bin_dir, tool)
            with open(path, "w", encoding="utf-8") as stub:
                stub.write("#!/bin/sh\necho 'E: Unable to locate package'\nexit 100\n")
            os.chmod(path, 0o755)
        self.saved = {key: os.environ.get(key) for key in ("PATH", "SWC_WORKER_PKEXEC")}
        os.environ["PATH"] = bin_dir + os.pathsep + os.environ.get("PATH", "")
        os.environ["SWC_WORKER_PKEXEC"] = self.elevate
        self.receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.receiver.bind(("127.0.0.1", 0))
        self.receiver.settimeout(30)
        self.token = "5a" * 16

    def tearDown(self):
        for key, value in self.saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        self.receiver.close()
        self.dir.cleanup()

    def start_relay(self, idle):
        read_fd, self.input = os.pipe()
        stream = os.fdopen(read_fd, "rb")
        port = self.receiver.getsockname()[1]
        relay_module = load_worker()
        relay_module.__file__ = self.script
        self.relay = relay_module.Relay(relay_module.Reporter(port, self.token), port, stream,
                                        self.token, idle)
        self.thread = threading.Thread(target=self.relay.run)
        self.thread.start()

    def stop_relay(self):
        os.close(self.input)
        self.thread.join(30)
        self.assertFalse(self.thread.is_alive())
        self.relay.stream.close()

    def run_task(self, line):
        os.write(self.input, line + b"\n")
        while True:
            fields = self.receiver.recv(65536).split(b";")
            if fields[2] != b"inprogress":
                return fields

    def starts(self):
        try:
            with open(os.path.join(self.dir.name, "starts.log"), encoding="utf-8") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, predicate):
        deadline = time.monotonic() + 30
        while not predicate() and time.monotonic() < deadline:
            time.sleep(0.05)
        return predicate()

    def test_root_copy_runs_isolated_with_the_token(self):
        self.start_relay(idle=60)
        final = self.run_task(b"install swctest-x")
        self.stop_relay()
        self.assertEqual(self.starts(), [self.script + " --elevated %d" % self.receiver.getsockname()[1]])
        self.assertIn(final[2], (b"failed", b"notAuthorized"))
        self.assertNotEqual(final[9], b"root rights were not granted")   # the copy answered
        self.assertEqual(final[12], self.token.encode("ascii"))
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "socket.py.ran")))

    def test_root_copy_ends_when_idle_and_is_started_again(self):
        self.start_relay(idle=self.IDLE)
        self.run_task(b"install swctest-x")
        self.run_task(b"install swctest-y")   # in quick succession: the same copy
        self.assertTrue(self.wait_for(lambda: self.relay.child is None))
        self.assertEqual(len(self.starts()), 1)
        final = self.run_task(b"install swctest-z")
        self.assertEqual(final[1], b"swctest-z")
        self.assertEqual(len(self.starts()), 2)
        self.stop_relay()

    def test_a_long_task_is_not_cut_off(self):
        # A task that runs longer than the idle time keeps its copy: "idle"
        # only counts once every forwarded line is done.
        slow = os.path.join(self.dir.name, "bin", "apt-get")
        with open(slow, "w", encoding="utf-8") as stub:
            stub.write("#!/bin/sh\nsleep 2\nexit 0\n")
        self.start_relay(idle=self.IDLE)
        os.write(self.input, b"install swctest-slow\n")
        time.sleep(1.2)
        self.assertIsNotNone(self.relay.child)
        os.write(self.input, b"cancel swctest-nothing\n")
        fields = self.receiver.recv(65536).split(b";")
        while fields[0] != b"cancel":
            fields = self.receiver.recv(65536).split(b";")
        self.assertEqual(fields[9], b"nothing to cancel")   # the copy answered it
        self.stop_relay()
        self.assertEqual(len(self.starts()), 1)

    def test_root_copy_ends_once_its_program_is_gone(self):
        # The program (here: the relay's input) goes away while a download
        # runs: the root copy stops it, reports nothing more and ends.
        slow = os.path.join(self.dir.name, "bin", "apt-get")
        with open(slow, "w", encoding="utf-8") as stub:
            stub.write('#!/bin/sh\ncase "$*" in *--print-uris*) exit 0 ;; esac\n'
                       'echo $$ > "$(dirname "$0")/apt.pid"\nexec sleep 60\n')
        self.start_relay(idle=60)
        os.write(self.input, b"install swctest-slow\n")
        pid_file = os.path.join(self.dir.name, "bin", "apt.pid")
        self.assertTrue(self.wait_for(lambda: os.path.exists(pid_file)))
        child = self.relay.child
        started = time.monotonic()
        self.stop_relay()
        self.assertLess(time.monotonic() - started, 10)
        self.assertIsNotNone(child.poll())
        with open(pid_file, encoding="utf-8") as pid:
            apt_pid = int(pid.read())
        self.assertTrue(self.wait_for(lambda: not os.path.exists("/proc/%d" % apt_pid)
                                      or open("/proc/%d/stat" % apt_pid).read().split()[2] == "Z"))
        self.receiver.settimeout(1)
        finals = []
        try:
            while True:
                fields = self.receiver.recv(65536).split(b";")
                if fields[2] != b"inprogress":
                    finals.append(fields)
        except socket.timeout:
            pass
        self.assertEqual(finals, [])


if __name__ == "__main__":
    unittest.main()
