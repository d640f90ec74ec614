"""Unit tests of the worker's parsing and formatting (no apt-get needed).

Run: python3 test_worker_protocol.py PATH/TO/apt-get-bash.py
"""

import importlib.machinery
import importlib.util
import json
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

WORKER_PATH = sys.argv.pop(1) if len(sys.argv) > 1 else "program/files/apt-get-bash.py"
SOURCE_LINE_TABLE = os.path.join(os.path.dirname(os.path.abspath(WORKER_PATH)), "..", "..", "tests", "support",
                                 "source_lines.json")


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
        # Only lines whose packages APT checks against its keyring, checked
        # as APT reads them; the helper's rules answer the same table.
        with open(SOURCE_LINE_TABLE, encoding="utf-8") as table:
            cases = json.load(table)["cases"]
        cases.append(("deb http://host/" + "a" * 1001 + " ./", "invalid repository line"))
        cases.append(("deb http://host/" + "a" * 900 + " ./", ""))
        for line, expected in cases:
            with self.subTest(line=line):
                task = worker.Task("add_repository", line)
                self.assertEqual(worker.argument_error(task), expected or None)

    def test_added_line_never_joins_a_line_without_its_break(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, worker.SOURCE_FILE_NAME)
            with open(path, "w", encoding="utf-8") as source:
                source.write("deb http://a/ b c")  # edited by hand, no line break
            saved = worker.source_parts_dir
            worker.source_parts_dir = lambda: folder
            try:
                worker.add_source_line("deb http://d/ e f")
                worker.add_source_line("deb http://d/ e f")
            finally:
                worker.source_parts_dir = saved
            with open(path, encoding="utf-8") as source:
                self.assertEqual(source.read(), "deb http://a/ b c\ndeb http://d/ e f\n")

    def test_repair_has_an_empty_key(self):
        task = worker.parse_task_line(b"repair \r\n")
        self.assertEqual((task.command, task.key()), ("repair", ""))
        self.assertIsNone(worker.argument_error(task))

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

    def test_a_system_needing_repair_is_named_by_apt_s_line(self):
        cases = [
            ("E: dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct the problem. \n",
             "needs repair: dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct "
             "the problem."),
            ("You might want to run 'apt --fix-broken install' to correct these.\n"
             "The following packages have unmet dependencies:\n a : Depends: z but it is not going to be installed\n"
             "E: Unmet dependencies. Try 'apt --fix-broken install' with no packages (or specify a solution).\n",
             "needs repair: Unmet dependencies. Try 'apt --fix-broken install' with no packages "
             "(or specify a solution)."),
            ("The following packages have unmet dependencies:\n x : Depends: y\n"
             "E: Unable to correct problems, you have held broken packages.\n",
             "needs repair: Unable to correct problems, you have held broken packages."),
        ]
        for output, message in cases:
            with self.subTest(output=output):
                self.assertEqual(worker.classify_failure("install", output), ("cacheBroken", message))

    def test_a_failing_maintainer_script_brings_its_own_lines(self):
        output = ("Selecting previously unselected package p.\n"
                  "(Reading database ... 141278 files and directories currently installed.)\n"
                  "Preparing to unpack .../p_1.0_all.deb ...\nUnpacking p (1.0) ...\n"
                  "Setting up p (1.0) ...\n" + "".join("output %d\n" % n for n in range(1, 9)) +
                  "dpkg: error processing package p (--configure):\n"
                  " installed p package post-installation script subprocess returned error exit status 1\n"
                  "Errors were encountered while processing:\n p\n"
                  "E: Sub-process /usr/bin/dpkg returned an error code (1)\n")
        status, message = worker.classify_failure("install", output)
        self.assertEqual(status, "failed")
        self.assertEqual(message,
                         "maintainer script failed: dpkg: error processing package p (--configure): / "
                         "installed p package post-installation script subprocess returned error exit "
                         "status 1 / output 3 / output 4 / output 5 / output 6 / output 7 / output 8")
        long_output = output.replace("output 8", "x" * 2000)
        detail = worker.classify_failure("install", long_output)[1][len("maintainer script failed: "):]
        self.assertEqual(len(detail), 600)
        self.assertIsNone(worker.maintainer_script_failure("E: Sub-process /usr/bin/dpkg returned an error code (1)"))

    def test_a_lost_download_names_apt_s_line(self):
        output = ("Err:1 http://127.0.0.1:4/softcenter p 1.0\n  Error reading from server.\n"
                  "E: Failed to fetch http://127.0.0.1:4/softcenter/p_1.0_all.deb  Error reading from server. "
                  "Remote end closed connection [IP: 127.0.0.1 4]\n"
                  "E: Unable to fetch some archives, maybe run apt-get update or try with --fix-missing?\n")
        self.assertEqual(worker.classify_failure("install", output),
                         ("downloadFailed", "Failed to fetch http://127.0.0.1:4/softcenter/p_1.0_all.deb  "
                          "Error reading from server. Remote end closed connection [IP: 127.0.0.1 4]"))

    def test_packages_to_unpack_again(self):
        states = {"a": "ii ", "b": "iHR", "c": "iU ", "d": "iF ", "e": "rc ", "f": "pHR", "g": "un R",
                  "h": "iiR"}
        self.assertEqual(worker.needing_reinstall(states), ["b", "f", "h"])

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
        # The machine's dpkg locks are none of these stand-ins' business.
        self.saved_locks = worker.task_lock_files
        worker.task_lock_files = lambda command: []

    def tearDown(self):
        os.environ["PATH"] = self.saved_path
        worker.task_lock_files = self.saved_locks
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
        self.recording_tool("dpkg-query", "un  \\n")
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
        self.assertEqual(queries[0], "-W -f ${db:Status-Abbrev} ${Version}")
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


class RecordingReporter:
    """Collects datagrams as (time, fields) instead of sending them."""

    def __init__(self):
        self.sent = []

    def send(self, *args, **kwargs):
        text = worker.format_datagram(*args, **kwargs).decode("latin-1")
        self.sent.append((time.monotonic(), text.split(";")))


class LockTest(unittest.TestCase):
    """Waiting while another program holds a lock (a temporary lock file
    held by a child process)."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "lock-frontend")
        open(self.path, "w").close()
        self.saved_locks = worker.task_lock_files
        worker.task_lock_files = lambda command: [os.path.join(self.dir.name, "free"), self.path]
        self.holder = None

    def tearDown(self):
        worker.task_lock_files = self.saved_locks
        self.release()
        self.dir.cleanup()

    def hold(self):
        """A child process takes the lock the way apt and dpkg do."""
        import subprocess
        self.holder = subprocess.Popen(
            ["/usr/bin/python3", "-c",
             "import fcntl, sys\nf = open(sys.argv[1], 'w')\nfcntl.lockf(f, fcntl.LOCK_EX)\n"
             "print('locked', flush=True)\nsys.stdin.read()\n", self.path],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.assertEqual(self.holder.stdout.readline().strip(), b"locked")

    def release(self):
        if self.holder is not None:
            self.holder.stdin.close()
            self.holder.wait(10)
            self.holder.stdout.close()
            self.holder = None

    def test_the_holder_is_found_and_named(self):
        self.assertIsNone(worker.lock_holder_pid(self.path))
        self.assertIsNone(worker.lock_holder_pid(os.path.join(self.dir.name, "missing")))
        self.hold()
        self.assertEqual(worker.lock_holder_pid(self.path), self.holder.pid)
        self.assertEqual(worker.process_name(self.holder.pid), "python3")
        self.assertEqual(worker.process_name(0), "unknown")
        self.release()
        self.assertIsNone(worker.lock_holder_pid(self.path))

    def test_a_task_waits_reporting_and_goes_on_when_free(self):
        self.hold()
        reporter = RecordingReporter()
        execution = worker.Execution(worker.Task("install", "p"), reporter)
        threading.Timer(5.5, self.release).start()
        started = time.monotonic()
        self.assertTrue(execution.wait_for_locks())
        self.assertGreater(time.monotonic() - started, 5)
        times = [started] + [at for at, _ in reporter.sent]
        self.assertGreaterEqual(len(reporter.sent), 3)
        self.assertLessEqual(max(b - a for a, b in zip(times, times[1:])), 2.5)
        for _, fields in reporter.sent:
            self.assertEqual(fields, ["install", "p", "inprogress", "", "", "", "0", "no", "yes",
                                      "waiting for lock: python3", "", ""])

    def test_cancel_ends_the_wait(self):
        self.hold()
        for task, name in ((worker.Task("remove", "p"), "p"), (worker.Task("repair", ""), "repair")):
            reporter = RecordingReporter()
            execution = worker.Execution(task, reporter)
            threading.Timer(1.0, execution.request, ("cancel",)).start()
            self.assertFalse(execution.wait_for_locks())
            self.assertEqual(reporter.sent[-1][1][:3], ["cancel", name, "cancel"])
            self.assertEqual(reporter.sent[0][1][:2], [task.command, task.key()])

    def test_a_time_limit_can_still_be_set(self):
        self.hold()
        reporter = RecordingReporter()
        os.environ["SWC_WORKER_LOCK_TIMEOUT"] = "1"
        try:
            execution = worker.Execution(worker.Task("update", ""), reporter)
            self.assertFalse(execution.wait_for_locks())
        finally:
            del os.environ["SWC_WORKER_LOCK_TIMEOUT"]
        self.assertEqual(reporter.sent[-1][1][:3], ["update", "", "failed"])
        self.assertEqual(reporter.sent[-1][1][9], "apt is locked by another process")


class DpkgRunTest(unittest.TestCase):
    """dpkg's --status-fd lines as progress."""

    def test_processing_lines_become_steps(self):
        with tempfile.TemporaryDirectory() as bin_dir:
            with open(os.path.join(bin_dir, "dpkg"), "w", encoding="utf-8") as stub:
                stub.write('#!/bin/bash\necho "status: a: half-configured" >&$2\n'
                           'echo "processing: configure: a:amd64" >&$2\n'
                           'echo "processing: trigproc: man-db" >&$2\necho configured\n')
            os.chmod(os.path.join(bin_dir, "dpkg"), 0o755)
            saved = os.environ["PATH"]
            os.environ["PATH"] = bin_dir + os.pathsep + saved
            try:
                steps = []
                run = worker.DpkgRun(["--configure", "-a"], steps.append, None)
                self.assertEqual(run.run(), 0)
            finally:
                os.environ["PATH"] = saved
        self.assertEqual([(s.kind, s.item, s.message) for s in steps],
                         [("pmstatus", "a:amd64", "Configuring a:amd64"),
                          ("pmstatus", "man-db", "Processing triggers for man-db")])
        self.assertIn("configured", run.output)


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
        self.saved = {key: os.environ.get(key) for key in ("PATH", "SWC_WORKER_PKEXEC", "APT_CONFIG")}
        os.environ["PATH"] = bin_dir + os.pathsep + os.environ.get("PATH", "")
        os.environ["SWC_WORKER_PKEXEC"] = self.elevate
        # Locks of a dpkg and APT of their own: another program (or test)
        # may hold the machine's, and the copies would wait for it.
        config = os.path.join(here, "apt.conf")
        with open(config, "w", encoding="utf-8") as conf:
            conf.write('Dir::State::status "%s/status";\nDir::Cache::archives "%s/";\n'
                       'Dir::State::lists "%s/";\n' % (here, here, here))
        os.environ["APT_CONFIG"] = config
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

    def test_repair_is_forwarded_to_the_root_copy(self):
        dpkg = os.path.join(self.dir.name, "bin", "dpkg")
        with open(dpkg, "w", encoding="utf-8") as stub:
            stub.write('#!/bin/sh\necho "$*" >> "$(dirname "$0")/dpkg.log"\n')
        os.chmod(dpkg, 0o755)
        self.start_relay(idle=60)
        final = self.run_task(b"repair ")
        self.stop_relay()
        self.assertEqual(len(self.starts()), 1)
        self.assertEqual(final[:3], [b"repair", b"", b"failed"])   # the stand-in apt-get fails
        self.assertNotEqual(final[9], b"root rights were not granted")
        with open(os.path.join(self.dir.name, "bin", "dpkg.log"), encoding="utf-8") as log:
            self.assertIn("--configure -a", log.read())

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
