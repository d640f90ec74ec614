"""Unit tests of the worker's parsing and formatting (no apt-get needed).

Run: python3 test_worker_protocol.py PATH/TO/apt-get-bash.py
"""

import importlib.machinery
import importlib.util
import json
import os
import shutil
import socket
import subprocess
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
            # Confirmed removals: every name must be a package name.
            ("install", "rival remove=app", None),
            ("upgrade", "rival remove=app,libx:i386", None),
            ("install", "rival remove=", "invalid package name"),
            ("install", "rival remove=app,", "invalid package name"),
            ("install", "rival remove=-o,APT::X=1", "invalid package name"),
            ("install", "rival remove=app;rm", "invalid package name"),
            ("install", "rival remove=rival", "invalid package name"),
            ("install", "rival remove=a remove=b", "invalid package name"),
            ("install", "rival other=app", "invalid package name"),
            ("remove", "rival remove=app", "invalid package name"),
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

    def test_confirmed_removals_are_the_only_ones_allowed(self):
        saved = worker.package_flags
        worker.package_flags = lambda names: {}
        try:
            plan = worker.InstallPlan("The following packages will be REMOVED:\n  app libx:i386\n")
            cases = [
                ([], "removal not confirmed: it would remove app, libx:i386"),
                (["app"], "removal not confirmed: it would remove app, libx:i386"),
                (["app", "libx"], None),
                (["app", "libx:i386", "more"], None),
            ]
            for confirmed, expected in cases:
                with self.subTest(confirmed=confirmed):
                    self.assertEqual(worker.install_removal_refusal(plan, confirmed), expected)
        finally:
            worker.package_flags = saved
        # Confirming never lets a package that must stay go.
        plan = worker.InstallPlan("The following packages will be REMOVED:\n  python3\n")
        self.assertTrue(worker.install_removal_refusal(plan, ["python3"]).startswith("removal refused: "))

    def test_task_carries_the_confirmed_removals(self):
        task = worker.parse_task_line(b"install rival remove=app,libx:i386\r\n")
        self.assertEqual((task.command, task.argument, task.key(), task.confirmed),
                         ("install", "rival", "rival", ["app", "libx:i386"]))
        self.assertEqual(worker.parse_task_line(b"install rival\n").confirmed, [])

    def test_removal_guard_reads_apt_s_hook_input(self):
        hook_input = ["VERSION 2\n", "APT::Architecture=amd64\n", "Foo::Bar=**REMOVE**\n", "\n",
                      "rival - < 1.0 /var/cache/apt/archives/rival_1.0_all.deb\n",
                      "app 1.0 > - **REMOVE**\n",
                      "libx:i386 2 > - **REMOVE**\n",
                      "rival - < 1.0 **CONFIGURE**\n"]
        self.assertEqual(worker.hook_removals(hook_input), ["app", "libx:i386"])
        import io
        saved = sys.stderr
        sys.stderr = io.StringIO()
        try:
            self.assertEqual(worker.removal_guard("app,libx", iter(hook_input)), 0)
            self.assertEqual(worker.removal_guard("app", iter(hook_input)), 1)
            self.assertIn("removal not confirmed: the run would also remove libx:i386", sys.stderr.getvalue())
            self.assertEqual(worker.removal_guard("", iter(hook_input)), 1)
            # Version 1 lists only archives: no removal could be seen.
            self.assertIsNone(worker.hook_removals(["/var/cache/apt/archives/rival_1.0_all.deb\n"]))
            self.assertEqual(worker.removal_guard("app,libx", iter(["/x/rival_1.0_all.deb\n"])), 1)
        finally:
            sys.stderr = saved
        status, message = worker.classify_failure(
            "install", "E: Sub-process x returned an error code (1)\n"
                       "removal not confirmed: the run would also remove libx:i386\n"
                       "E: Failure running script /usr/bin/python3 -I w --removal-guard app\n")
        self.assertEqual((status, message), ("failed", "removal not confirmed: the run would also remove libx:i386"))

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


STATUS_ENTRY = """Package: {name}
Status: install ok installed
Priority: {priority}
Section: misc
Installed-Size: 10
Maintainer: swcenter tests <tests@localhost>
Architecture: all
Version: {version}
{extra}Description: {name}
 test package
"""


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("dpkg-deb") and shutil.which("dpkg-scanpackages"),
                     "needs root, dpkg-deb and dpkg-scanpackages")
class CachePlanTest(unittest.TestCase):
    """The plan from libapt's cache against apt-get's own --print-uris pass,
    on a repository and a dpkg status file of the test's own."""

    REPOSITORY = [
        # name, version, control lines, payload bytes
        ("swcplan-lib", "1.0", "", 30000),
        ("swcplan-app", "1.0", "Depends: swcplan-lib\n", 50000),
        ("swcplan-rival", "1.0", "Conflicts: swcplan-lone\n", 1000),
        ("swcplan-breaker", "1.0", "Conflicts: swcplan-old\n", 1000),
        ("swcplan-old", "1.0", "", 1000),
        ("swcplan-tool", "2.0", "", 20000),
        # The archive says optional, dpkg's record of the installed copy
        # required: the guard goes by dpkg's.
        ("swcplan-needsold", "1.0", "Priority: optional\nDepends: swcplan-old\n", 1000),
    ]
    INSTALLED = [
        # name, version, priority, control lines
        ("swcplan-old", "1.0", "optional", ""),
        ("swcplan-needsold", "1.0", "required", "Depends: swcplan-old\n"),
        ("swcplan-core", "1.0", "optional", "Essential: yes\n"),
        ("swcplan-tool", "1.0", "optional", ""),
        ("swcplan-lone", "1.0", "optional", ""),
    ]

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        root = cls.dir.name
        pool = os.path.join(root, "repo", "softcenter")
        os.makedirs(pool)
        for name, version, control, size in cls.REPOSITORY:
            build = os.path.join(root, "build", name)
            os.makedirs(os.path.join(build, "DEBIAN"))
            os.makedirs(os.path.join(build, "usr", "share", name))
            with open(os.path.join(build, "usr", "share", name, "payload"), "wb") as payload:
                payload.write(os.urandom(size))
            with open(os.path.join(build, "DEBIAN", "control"), "w", encoding="utf-8") as out:
                out.write("Package: %s\nVersion: %s\nArchitecture: all\n"
                          "Maintainer: swcenter tests <tests@localhost>\n%sDescription: %s\n test package\n"
                          % (name, version, control, name))
            subprocess.run(["dpkg-deb", "--root-owner-group", "--build", build,
                            os.path.join(pool, "%s_%s_all.deb" % (name, version))],
                           check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(pool, "Packages"), "wb") as packages:
            subprocess.run(["dpkg-scanpackages", "-m", "softcenter", "/dev/null"], cwd=os.path.join(root, "repo"),
                           check=True, stdout=packages, stderr=subprocess.DEVNULL)
        for folder in ("lists/partial", "cache/archives/partial", "etc/sources.list.d", "dpkg/updates"):
            os.makedirs(os.path.join(root, folder))
        with open(os.path.join(root, "dpkg", "status"), "w", encoding="utf-8") as status:
            status.write("\n".join(STATUS_ENTRY.format(name=name, version=version, priority=priority, extra=extra)
                                   for name, version, priority, extra in cls.INSTALLED))
        with open(os.path.join(root, "etc", "sources.list"), "w", encoding="utf-8") as sources:
            sources.write("deb [trusted=yes] file:%s/repo softcenter/\n" % root)
        cls.config = os.path.join(root, "apt.conf")
        with open(cls.config, "w", encoding="utf-8") as conf:
            conf.write('Dir::State::status "{0}/dpkg/status";\nDir::State::Lists "{0}/lists/";\n'
                       'Dir::Etc::SourceList "{0}/etc/sources.list";\n'
                       'Dir::Etc::SourceParts "{0}/etc/sources.list.d";\n'
                       'Dir::Cache "{0}/cache/";\nDir::Cache::archives "{0}/cache/archives/";\n'
                       'Dir::Cache::pkgcache "";\nDir::Cache::srcpkgcache "";\n'
                       'APT::Architectures {{ "amd64"; }};\n'
                       'APT::Get::AutomaticRemove "false";\nDebug::NoLocking "true";\n'.format(root))
        cls.saved = os.environ.get("APT_CONFIG")
        os.environ["APT_CONFIG"] = cls.config
        subprocess.run(["apt-get", "-q", "update"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=worker.apt_environment())
        # The binding reads the configuration once per process: read it anew.
        worker._APT_PKG.clear()

    @classmethod
    def tearDownClass(cls):
        if cls.saved is None:
            os.environ.pop("APT_CONFIG", None)
        else:
            os.environ["APT_CONFIG"] = cls.saved
        worker._APT_PKG.clear()
        cls.dir.cleanup()

    def text_plan(self, words):
        extra = worker.NO_AUTOREMOVE if words[0] == "install" else []
        code, output = worker.run_quiet(["apt-get"] + worker.EXACT_NAMES + ["-q", "-y", "--print-uris"]
                                        + extra + words)
        return worker.InstallPlan(output)

    def test_the_same_plan_as_apt_get(self):
        cases = [
            ["install", "swcplan-app"],                      # with a dependency
            ["install", "swcplan-rival"],                    # removes what it conflicts with
            ["install", "--only-upgrade", "swcplan-tool"],   # a newer version
            ["install", "--only-upgrade", "swcplan-old"],    # nothing newer
            ["remove", "swcplan-old"],                       # takes what depends on it
            ["remove", "swcplan-core"],                      # an essential package
            ["remove", "swcplan-lib"],                       # not installed
        ]
        for words in cases:
            with self.subTest(words=words):
                plan = worker.cache_plan(words)
                self.assertIsNotNone(plan)
                text = self.text_plan(words)
                self.assertEqual(sorted(plan.removals), sorted(text.removals))
                self.assertEqual(plan.download, text.download)
                self.assertEqual(plan.changes > 0, bool(text.changes))
                for exact, rounded in ((plan.need_to_get, text.need_to_get), (plan.disk_used, text.disk_used)):
                    self.assertLessEqual(abs(exact - rounded), max(1000, rounded // 100))

    def test_guard_flags_are_dpkg_own(self):
        plan = worker.cache_plan(["remove", "swcplan-old"])
        self.assertEqual(sorted(plan.removals), ["swcplan-needsold", "swcplan-old"])
        self.assertEqual(plan.flags["swcplan-needsold"], (False, False, "required"))
        self.assertEqual(plan.flags["swcplan-old"], (False, False, ""))
        refusal = worker.removal_refusal("swcplan-old", plan.removals, plan.flags)
        self.assertEqual(refusal, worker.REFUSED_PREFIX + "it would remove swcplan-needsold (required)")
        core = worker.cache_plan(["remove", "swcplan-core"])
        self.assertEqual(core.flags["swcplan-core"][0], True)

    def test_install_plan_names_the_conflict(self):
        plan = worker.cache_plan(["install", "swcplan-rival"])
        self.assertEqual(plan.removals, ["swcplan-lone"])
        self.assertEqual(worker.install_removal_refusal(plan), worker.UNCONFIRMED_PREFIX + "swcplan-lone")

    def test_dpkg_state_from_the_cache(self):
        cache = worker.PackageCache.open()
        self.assertEqual(cache.dpkg_state("swcplan-tool"), ("i", "1.0"))
        self.assertEqual(cache.dpkg_state("swcplan-app"), ("", ""))
        self.assertIsNone(cache.dpkg_state("swcplan-nosuch"))

    def test_what_the_cache_cannot_answer_goes_to_apt_get(self):
        for words in (["install", "swcplan-nosuch"], ["remove", "swcplan-nosuch"],
                      ["install", "--reinstall", "swcplan-tool"],
                      # would take a required package: apt's own words say why not
                      ["install", "swcplan-breaker"]):
            with self.subTest(words=words):
                self.assertIsNone(worker.cache_plan(words))
        journal = os.path.join(self.dir.name, "dpkg", "updates", "0001")
        with open(journal, "w", encoding="utf-8"):
            pass
        try:
            self.assertIsNone(worker.cache_plan(["install", "swcplan-app"]))
        finally:
            os.remove(journal)

    def test_a_changed_package_system_makes_the_cache_stale(self):
        # The run from the plan's cache holds only while the files it was
        # built from are as they were; the status file stands for them.
        status = os.path.join(self.dir.name, "dpkg", "status")
        cache = worker.PackageCache.open()
        self.assertIsNotNone(cache.plan(["install", "swcplan-app"]))
        self.assertFalse(cache.changed_since_open())
        info = os.stat(status)
        os.utime(status, ns=(info.st_atime_ns, info.st_mtime_ns + 1000))
        try:
            self.assertTrue(cache.changed_since_open())
            # The child hands the run to apt-get (None) before anything runs.
            read_fd, write_fd = os.pipe()
            try:
                self.assertIsNone(worker.cache_apt_get(cache, [], ["-y"], write_fd))
            finally:
                worker.apt_binding().config.clear("APT::Status-Fd")
                os.close(read_fd)
                os.close(write_fd)
        finally:
            os.utime(status, ns=(info.st_atime_ns, info.st_mtime_ns))
        self.assertFalse(cache.changed_since_open())


class CacheRunTest(unittest.TestCase):
    """The parts of the run from the plan's cache that need no dpkg."""

    def test_apt_s_joined_errors_become_its_lines(self):
        text = ("E:Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 12 (apt-get), "
                "W:Be aware that removing the lock file is not a solution and may break your system., "
                "E:Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), "
                "is another process using it?")
        lines = worker.apt_messages(SystemError(text))
        self.assertEqual(lines, [
            "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 12 (apt-get)",
            "W: Be aware that removing the lock file is not a solution and may break your system.",
            "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), "
            "is another process using it?"])
        # The lines read as apt-get's own: a lock failure, by apt's words.
        self.assertEqual(worker.lock_error_line("\n".join(lines)),
                         "Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 12 (apt-get)")
        self.assertEqual(worker.apt_messages(SystemError("no marks")), ["E: no marks"])

    def test_apt_get_arguments(self):
        settings, flags, words = worker.apt_get_arguments(
            ["-y", "-q", "--no-remove", "-o", "DPkg::Lock::Timeout=3", "-o", "Dpkg::Options::=--force-confold",
             "install", "--only-upgrade", "p", "q-"])
        self.assertEqual(settings, [("DPkg::Lock::Timeout", "3"), ("Dpkg::Options::", "--force-confold")])
        self.assertEqual(flags, ["-y", "-q", "--no-remove", "--only-upgrade"])
        self.assertEqual(words, ["install", "p", "q-"])

    def test_a_stand_in_apt_get_on_the_path_runs_as_before(self):
        AptRunTest.setUp(self)
        try:
            AptRunTest.fake_apt_get(self, 'fd=$(echo "$2" | sed "s/.*=//")\n'
                                          'echo "pmstatus:p:50:Configuring p" >&$fd\necho stand-in\n')
            self.assertFalse(worker.system_apt_get_on_path())
            statuses = []
            # A cache that claims to be fresh: only the path decides here.
            fresh = type("Fresh", (), {"changed_since_open": lambda self: False})()
            run = worker.CacheRun(["-y", "-q", "install", "p"], lambda: fresh, statuses.append, None)
            self.assertEqual(run.run(), 0)
            self.assertIn("stand-in", run.output)
            self.assertEqual([status.message for status in statuses], ["Configuring p"])
        finally:
            AptRunTest.tearDown(self)
        if os.path.exists(worker.SYSTEM_APT_GET):
            saved = os.environ["PATH"]
            os.environ["PATH"] = os.path.dirname(worker.SYSTEM_APT_GET)
            try:
                self.assertTrue(worker.system_apt_get_on_path())
            finally:
                os.environ["PATH"] = saved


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
        worker.run_install(worker.Execution(worker.Task("install", "a.b"), reporter))
        self.recording_tool("apt-get", "The following packages will be REMOVED:\\n  a.b\\n")
        worker.run_remove(worker.Execution(worker.Task("remove", "a.b"), reporter))
        self.recording_tool("apt-get")
        self.recording_tool("dpkg-query", "installed 1.0\\n")
        worker.run_upgrade(worker.Execution(worker.Task("upgrade", "a.b"), reporter))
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


class OwnLinesTest(unittest.TestCase):
    """Only apt's and dpkg's own lines decide a lock failure or a class:
    never a server's reason phrase or a maintainer script's output."""

    APT_LOCK = ("E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 7 (apt-get)\n"
                "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), "
                "is another process using it?\n")
    DPKG_LOCK = ("dpkg: error: dpkg frontend lock was locked by another process with pid 7\n"
                 "Note: removing the lock file is always wrong, can damage the locked area\n")

    def test_lock_lines(self):
        cases = [
            (self.APT_LOCK, "Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 7 (apt-get)"),
            (self.DPKG_LOCK, "dpkg: error: dpkg frontend lock was locked by another process with pid 7"),
            # after apt's own wait (DPkg::Lock::Timeout) it names no holder
            ("Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 7 "
             "(x)...\nE: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another "
             "process using it?\n",
             "Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?"),
            ("Reading package lists...\nE: Could not get lock /var/lib/apt/lists/lock. It is held by "
             "process 9 (apt-get)\nE: Unable to lock directory /var/lib/apt/lists/\n",
             "Could not get lock /var/lib/apt/lists/lock. It is held by process 9 (apt-get)"),
            # a server's reason phrase, under "Err:" and in apt's fetch line
            ("Err:1 http://h softcenter/ Packages\n  404  Could not get lock [IP: 127.0.0.1 80]\n"
             "E: Failed to fetch http://h/softcenter/Packages  404  Could not get lock [IP: 127.0.0.1 80]\n", ""),
            ("  dpkg: error: dpkg frontend lock was locked by another process\n", ""),
            ("E: Could not open lock file /var/lib/dpkg/lock-frontend - open (13: Permission denied)\n", ""),
        ]
        for output, line in cases:
            with self.subTest(output=output):
                self.assertEqual(worker.lock_error_line(output), line)

    def test_server_text_never_makes_a_class(self):
        fetch = "E: Failed to fetch http://h/softcenter/Packages  404  %s [IP: 127.0.0.1 80]\n"
        for reason in ("Could not get lock", "dpkg was interrupted, you must manually run 'dpkg --configure -a'",
                       "Unmet dependencies", "are you root?", "Unable to locate package x"):
            output = ("Ign:1 http://h softcenter/ InRelease\n  404  %s [IP: 127.0.0.1 80]\n" % reason
                      + fetch % reason
                      + "E: Some index files failed to download. They have been ignored, or old ones used instead.\n")
            with self.subTest(reason=reason):
                self.assertEqual(worker.classify_failure("update", output),
                                 ("repoDownloadFailed", "download failed"))
                status, message = worker.classify_failure("install", fetch % reason)
                self.assertEqual(status, "downloadFailed")
                self.assertTrue(message.startswith("Failed to fetch "), message)

    def test_script_text_never_makes_a_class(self):
        # What a postinst printed, once dpkg runs, then apt's own last line.
        printed = [self.APT_LOCK, self.DPKG_LOCK,
                   "E: dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct the problem.\n",
                   "E: Unmet dependencies. Try 'apt --fix-broken install'.\n",
                   "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), are you root?\n",
                   "E: Failed to fetch http://h/p.deb  404\n", "E: Unable to locate package x\n"]
        for text in printed:
            output = "Setting up p (1.0) ...\n" + text + "E: Sub-process /usr/bin/dpkg returned an error code (1)\n"
            with self.subTest(text=text):
                self.assertEqual(worker.classify_failure("install", output, reached_dpkg=True),
                                 ("failed", "Sub-process /usr/bin/dpkg returned an error code (1)"))

    def test_update_never_reports_a_broken_system(self):
        output = "E: dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct the problem.\n"
        self.assertEqual(worker.classify_failure("install", output)[0], "cacheBroken")
        self.assertEqual(worker.classify_failure("update", output)[0], "failed")


class BoundedRunsTest(unittest.TestCase):
    """Every task ends: bounded retries, nothing started after a refused
    cancel or once the program is gone, no descriptor kept per run."""

    # The stand-in tools of AptRunTest, without running its tests again.
    setUp = AptRunTest.setUp
    tearDown = AptRunTest.tearDown
    fake_apt_get = AptRunTest.fake_apt_get
    recording_tool = AptRunTest.recording_tool
    calls_of = AptRunTest.calls_of

    def runs(self):
        return len(self.calls_of("runs"))

    def counting_apt_get(self, body):
        """A stand-in apt-get: the pass (--print-uris) names p; each real
        run (with a status descriptor) is counted, then body. After 20
        runs it stops saying anything, so a worker that would retry for
        ever still ends here."""
        if os.path.exists(os.path.join(self.bin_dir.name, "runs.log")):
            os.remove(os.path.join(self.bin_dir.name, "runs.log"))
        self.fake_apt_get('case "$*" in *--print-uris*) '
                          'printf "The following packages will be REMOVED:\\n  p\\n"; exit 0 ;; esac\n'
                          'echo run >> "$(dirname "$0")/runs.log"\n'
                          'if [ "$(wc -l < "$(dirname "$0")/runs.log")" -gt 20 ]; then exit 1; fi\n'
                          'fd=$(echo "$2" | sed "s/.*=//")\n' + body)

    def test_a_lock_error_with_nothing_held_ends_after_a_few_tries(self):
        for task in (worker.Task("update", ""), worker.Task("remove", "p")):
            with self.subTest(task=task.command):
                self.counting_apt_get("printf '%s' '" + OwnLinesTest.APT_LOCK + "'\nexit 100\n")
                reporter = RecordingReporter()
                execution = worker.Execution(task, reporter)
                (worker.run_update if task.command == "update" else worker.run_remove)(execution)
                self.assertEqual(self.runs(), worker.LOCK_TRIES)
                self.assertEqual(reporter.sent[-1][1][2], "failed")
                self.assertEqual(reporter.sent[-1][1][9], "Could not get lock /var/lib/dpkg/lock-frontend. "
                                                          "It is held by process 7 (apt-get)")
                self.assertEqual([f[2] for _, f in reporter.sent].count("failed"), 1)

    def test_a_maintainer_script_s_lock_text_is_no_lock_failure(self):
        self.counting_apt_get('echo "pmstatus:p:50:Configuring p" >&$fd\n'
                              "printf '%s' '" + OwnLinesTest.APT_LOCK + "'\n"
                              'echo "E: Sub-process /usr/bin/dpkg returned an error code (1)"\nexit 100\n')
        reporter = RecordingReporter()
        worker.Execution(worker.Task("remove", "p"), reporter).run_when_free(
            worker.AptRun(["remove", "p"], lambda status: None, None))
        self.assertEqual(self.runs(), 1)
        self.assertEqual(reporter.sent[-1][1][2:3] + reporter.sent[-1][1][9:10],
                         ["failed", "Sub-process /usr/bin/dpkg returned an error code (1)"])

    def test_dpkg_s_own_lock_error(self):
        dpkg = os.path.join(self.bin_dir.name, "dpkg")
        cases = [
            ("printf '%s' '" + OwnLinesTest.DPKG_LOCK + "' >&2\nexit 2\n", True),
            # a postinst run by dpkg --configure -a that called dpkg itself
            ('echo "processing: configure: p" >&$2\nprintf \'%s\' \'' + OwnLinesTest.DPKG_LOCK + "'\nexit 1\n",
             False),
            ("printf '%s' '" + OwnLinesTest.DPKG_LOCK + "'\nexit 1\n", False),
        ]
        for body, expected in cases:
            with self.subTest(body=body):
                with open(dpkg, "w", encoding="utf-8") as stub:
                    stub.write("#!/bin/bash\n" + body)
                os.chmod(dpkg, 0o755)
                run = worker.DpkgRun(["--configure", "-a"], lambda status: None, None)
                run.run()
                self.assertEqual(run.failed_on_lock(), expected)

    def test_a_refused_cancel_lets_the_run_finish_and_starts_nothing_more(self):
        # apt-get gives up on a lock after a while; a cancel came meanwhile.
        for task in (worker.Task("update", ""), worker.Task("remove", "p")):
            with self.subTest(task=task.command):
                self.counting_apt_get("sleep 1\nprintf '%s' '" + OwnLinesTest.APT_LOCK + "'\nexit 100\n")
                reporter = RecordingReporter()
                execution = worker.Execution(task, reporter)
                execution.phase = "dpkg"
                threading.Timer(0.4, execution.request, ("cancel",)).start()
                execution.run_when_free(worker.AptRun(["-q", task.command], lambda status: None,
                                                      execution.check_requests))
                self.assertEqual(self.runs(), 1)
                messages = [fields[9] for _, fields in reporter.sent]
                self.assertIn("cancel refused: " + task.command, messages)
                self.assertEqual(reporter.sent[-1][1][:3], ["cancel", task.key() or task.command, "cancel"])

    def test_a_repair_whose_program_is_gone_stops_after_the_dpkg_run(self):
        dpkg = os.path.join(self.bin_dir.name, "dpkg")
        with open(dpkg, "w", encoding="utf-8") as stub:
            stub.write('#!/bin/bash\necho "$*" >> "$(dirname "$0")/dpkg.log"\n'
                       'echo "processing: configure: p" >&$2\nsleep 1\necho configured\n')
        os.chmod(dpkg, 0o755)
        self.recording_tool("apt-get")
        reporter = RecordingReporter()
        execution = worker.Execution(worker.Task("repair", ""), reporter)
        threading.Timer(0.4, execution.abandon).start()
        started = time.monotonic()
        worker.run_repair(execution)
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(len(self.calls_of("dpkg")), 1)      # the configure run went to its end
        self.assertEqual(self.calls_of("apt-get"), [])       # nothing after it
        self.assertEqual(reporter.sent[-1][1][:3], ["cancel", "repair", "cancel"])

    def test_no_descriptor_is_kept_per_run(self):
        import gc
        self.fake_apt_get("echo done\n")
        gc.collect()
        gc.disable()
        try:
            before = len(os.listdir("/proc/self/fd"))
            for _ in range(25):
                worker.AptRun(["update"], lambda status: None, None).run()
            after = len(os.listdir("/proc/self/fd"))
        finally:
            gc.enable()
        self.assertEqual(after, before)


class RemovalRecheckTest(unittest.TestCase):
    """What a removal takes is checked again after a wait for the lock."""

    # LockTest's lock file and holder, without running its tests again.
    setUp = LockTest.setUp
    tearDown = LockTest.tearDown
    hold = LockTest.hold
    release = LockTest.release

    def test_the_removal_set_is_checked_again_after_the_wait(self):
        bin_dir = os.path.join(self.dir.name, "bin")
        os.mkdir(bin_dir)
        takes = os.path.join(self.dir.name, "takes")
        with open(takes, "w", encoding="utf-8") as listing:
            listing.write("  p\n")
        with open(os.path.join(bin_dir, "apt-get"), "w", encoding="utf-8") as stub:
            stub.write('#!/bin/sh\ncase "$*" in *--print-uris*) '
                       'printf "The following packages will be REMOVED:\\n"; cat "%s"; exit 0 ;; esac\n'
                       'echo "$*" >> "$(dirname "$0")/removals.log"\n' % takes)
        os.chmod(os.path.join(bin_dir, "apt-get"), 0o755)
        saved_path = os.environ["PATH"]
        os.environ["PATH"] = bin_dir + os.pathsep + saved_path
        os.environ["SWC_PROGRAM_PACKAGES"] = "swctest-kept"
        self.hold()

        def meanwhile():
            # The program that held the lock made p need a kept package.
            with open(takes, "w", encoding="utf-8") as listing:
                listing.write("  p swctest-kept\n")
            self.release()

        threading.Timer(1.5, meanwhile).start()
        reporter = RecordingReporter()
        try:
            worker.run_remove(worker.Execution(worker.Task("remove", "p"), reporter))
        finally:
            os.environ["PATH"] = saved_path
            del os.environ["SWC_PROGRAM_PACKAGES"]
        self.assertEqual(reporter.sent[-1][1][2], "failed")
        self.assertEqual(reporter.sent[-1][1][9],
                         "removal refused: it would remove swctest-kept (needed by the software center)")
        self.assertFalse(os.path.exists(os.path.join(bin_dir, "removals.log")))


if __name__ == "__main__":
    unittest.main()
