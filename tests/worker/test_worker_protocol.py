"""Unit tests of the worker's parsing and formatting (no apt-get needed).

Run: python3 test_worker_protocol.py PATH/TO/apt-get-bash.py
"""

import importlib.machinery
import importlib.util
import os
import sys
import tempfile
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
            ("add_repository", "deb [trusted=yes] file:/srv/r ./", None),
            ("add_repository", "rm -rf /", "invalid repository line"),
            ("update", "", None),
        ]
        for command, argument, expected in cases:
            with self.subTest(command=command, argument=argument):
                self.assertEqual(worker.argument_error(worker.Task(command, argument)), expected)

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


if __name__ == "__main__":
    unittest.main()
