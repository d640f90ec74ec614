#!/usr/bin/python3
'''Fuzzes swcenter-helperd's bus interface.

Starts a private system bus, the polkit stand-in and the helper built with
AddressSanitizer, then sends random calls from many connections at once:
random interfaces, paths, method names (the real ones among them), argument
types, counts and sizes, with callers that disconnect while their calls
wait. The string arguments of execShell and repoManage are mostly the
program's own command forms and source lines, valid or mutated (shell
operators, substitutions, other quotes, options such as [trusted=yes],
other schemes). Four phases: polkit refusing, allowing, holding checks
that are answered in random order or left to time out, and allowing while
the scripts stop themselves or dawdle, with a separate caller probing the
service meanwhile. The run fails when
the helper crashes, stops answering, reports an AddressSanitizer error,
changes anything while polkit refuses, runs a script with arguments outside
the accepted forms, lets any injected command run, or says "yes" to a
source list the worker would refuse, keeps a probe waiting while scripts
are held, or leaves a held script alive past its time limit.

Usage: helperd_bus_fuzz.py --helperd BINARY --support-dir tests/support
                           [--seconds N] [--seed N] [--callers N]
'''

import argparse
import ctypes
import importlib.machinery
import importlib.util
import logging
import os
import pwd
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import dbus
import dbus.connection
import dbus.lowlevel
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = 'org.polkit.orbsoftwarecenter'
INTERFACE = 'org.polkit.orbsoftwarecenter.interface'
ACTIONS = ['org.polkit.orbsoftwarecenter.repoManage', 'org.polkit.orbsoftwarecenter.shortcut',
           'org.polkit.orbsoftwarecenter.init', 'org.polkit.orbsoftwarecenter.machineInfo']
POLKIT = 'org.freedesktop.PolicyKit1'
POLKIT_PATH = '/org/freedesktop/PolicyKit1/Authority'
MOCK = 'org.freedesktop.DBus.Mock'
REAL_METHODS = ['repoManage', 'execShell', 'getBIOSVersion', 'getDiskSerialNum']
OTHER_METHODS = ['Introspect', 'Get', 'GetAll', 'Set', 'Ping', 'removeEverything', 'execshell',
                 'repoManage2', 'x' * 255]
INTERFACES = [INTERFACE, INTERFACE, INTERFACE, 'org.freedesktop.DBus.Introspectable',
              'org.freedesktop.DBus.Properties', 'org.freedesktop.DBus.Peer',
              'org.polkit.orbsoftwarecenter', 'a.b', None]
SIMPLE_TYPES = 'ybnqiuxtdsog'
CHECK_TIMEOUT_MS = 1500
# The scripts' time limit in this run, and how long a probe of another
# caller may wait for its answer while scripts are held (the service is
# under AddressSanitizer and a flood of calls; far less than the limit).
SCRIPT_TIMEOUT_MS = 6000
PROBE_LIMIT_S = 2.0
PROBE_EVERY_MS = 250


SCRIPTS = ['init.sh', 'removeAptlist.sh', 'shortcut.sh', 'rmshortcut.sh']
# Each stand-in appends one line: its name, its user id and its arguments,
# separated by tabs (the service refuses tabs and line breaks in arguments).
# While the hold file says "hold", two out of three then stop themselves or
# dawdle, the way a caller could stop its own init script; an init for the
# folder ".../held" always stops.
# The record is made first and written with one printf, one write(2) to a
# file opened for appending, so that two scripts running at once never
# interleave their records.
RECORDING_SCRIPT = ('#!/bin/sh\n'
                    'record=$(printf "%s" "${0##*/}"; printf "\\t%s" "$(id -u)" "$@")\n'
                    'printf "%s\\n" "$record" >> "$SWC_FUZZ_SCRIPT_LOG"\n'
                    'if [ "$(cat "$SWC_FUZZ_HOLD" 2>/dev/null)" = hold ]; then\n'
                    '  case "$1" in */held) kill -STOP $$ ;; esac\n'
                    '  case $(( $$ % 3 )) in 0) kill -STOP $$ ;; 1) sleep 4 ;; esac\n'
                    'fi\n')


def load_worker(source_dir):
    '''The package worker's own repository-line rules.'''
    path = os.path.join(source_dir, 'program', 'files', 'apt-get-bash.py')
    loader = importlib.machinery.SourceFileLoader('swc_worker', path)
    spec = importlib.util.spec_from_loader('swc_worker', loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def shell_quote(text):
    '''As the program quotes an argument.'''
    return "'" + text.replace("'", "'\\''") + "'"


def plain_absolute(path):
    return (path.startswith('/') and len(path.encode('utf-8', 'surrogateescape')) <= 4096
            and not any(ord(c) < 0x20 or ord(c) == 0x7f for c in path)
            and not any(part in ('.', '..') for part in path.split('/')))


def user_name_ok(name):
    return (0 < len(name) <= 32 and name[0] not in '-.'
            and all(c.isascii() and (c.isalnum() or c in '_.-') for c in name))


def entry_name_ok(name):
    return (len(name) > 8 and len(name.encode('utf-8', 'surrogateescape')) <= 255
            and name.endswith('.desktop') and '/' not in name and not name.startswith('.')
            and not any(ord(c) < 0x20 or ord(c) == 0x7f for c in name))


def invocation_error(fields, script_folder):
    '''Why a recorded script run lies outside the accepted forms, or None.'''
    script, uid, args = fields[0], int(fields[1]), fields[2:]
    if script == 'removeAptlist.sh':
        return None if not args and uid == 0 else 'list removal with %r as %d' % (args, uid)
    if script == 'init.sh':
        if len(args) != 1 or not plain_absolute(args[0]):
            return 'init with %r' % args
        try:
            owner = os.lstat(args[0]).st_uid
        except OSError:
            return None  # gone since; the service checked it then
        return None if owner == uid else 'init of %s (owner %d) as %d' % (args[0], owner, uid)
    if script in ('shortcut.sh', 'rmshortcut.sh'):
        count = 5 if script == 'shortcut.sh' else 4
        if len(args) != count or args[0] != script_folder:
            return '%s with %r' % (script, args)
        user, name, desktop = args[1], args[2], args[-1]
        if not user_name_ok(user) or not entry_name_ok(name) or not plain_absolute(desktop):
            return '%s with %r' % (script, args)
        if count == 5 and (not plain_absolute(args[3]) or args[3].rsplit('/', 1)[-1] != name):
            return '%s with %r' % (script, args)
        try:
            if pwd.getpwnam(user).pw_uid != uid:
                return '%s for %s ran as %d' % (script, user, uid)
        except KeyError:
            return '%s for an unknown user %s' % (script, user)
        return None
    return 'unknown script %s' % script


def die_with_parent():
    '''Children end with the fuzzer, however it ends.'''
    libc = ctypes.CDLL('libc.so.6', use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def start(args, env=None, stdout=None):
    return subprocess.Popen(args, env=env, stdout=stdout, stderr=subprocess.STDOUT,
                            preexec_fn=die_with_parent)


class Values:
    '''Random values of D-Bus types.'''

    def __init__(self, rng):
        self.rng = rng

    def size(self):
        roll = self.rng.random()
        if roll < 0.6:
            return self.rng.randint(0, 16)
        if roll < 0.9:
            return self.rng.randint(17, 4096)
        if roll < 0.99:
            return self.rng.randint(4097, 256 * 1024)
        return 1024 * 1024

    def text(self, size=None):
        size = self.size() if size is None else size
        if self.rng.random() < 0.5:
            return ''.join(chr(self.rng.randint(32, 126)) for _ in range(size))
        # Any Unicode scalar value but NUL and the surrogates.
        out = []
        for _ in range(size):
            code = self.rng.randint(1, 0x10FFFF)
            out.append(chr(code if not 0xD800 <= code <= 0xDFFF else 0xFFFD))
        return ''.join(out)

    def signature(self, depth=0):
        roll = self.rng.random()
        if depth > 2 or roll < 0.6:
            return self.rng.choice(SIMPLE_TYPES)
        if roll < 0.75:
            return 'a' + self.signature(depth + 1)
        if roll < 0.85:
            return 'a{s' + self.signature(depth + 1) + '}'
        if roll < 0.95:
            return '(' + ''.join(self.signature(depth + 1) for _ in range(self.rng.randint(1, 3))) + ')'
        return 'v'

    def value(self, sig):
        rng = self.rng
        code = sig[0]
        ints = {'y': (0, 255), 'n': (-2**15, 2**15 - 1), 'q': (0, 2**16 - 1),
                'i': (-2**31, 2**31 - 1), 'u': (0, 2**32 - 1), 'x': (-2**63, 2**63 - 1),
                't': (0, 2**64 - 1)}
        if code in ints:
            low, high = ints[code]
            return rng.choice([low, high, 0, rng.randint(low, high)])
        if code == 'b':
            return rng.random() < 0.5
        if code == 'd':
            return rng.choice([0.0, -1.0, 1e308, float('inf'), float('nan'), rng.uniform(-1e9, 1e9)])
        if code == 's':
            return self.text()
        if code == 'o':
            return dbus.ObjectPath('/' + '/'.join('p%d' % rng.randint(0, 99)
                                                  for _ in range(rng.randint(0, 5))))
        if code == 'g':
            return dbus.Signature(self.signature())
        if code == 'v':
            inner = self.signature(2)
            return self.typed(inner, self.value(inner), variant_level=1)
        if sig.startswith('a{'):
            inner = sig[3:-1]
            return dbus.Dictionary({self.text(rng.randint(0, 20)): self.value(inner)
                                    for _ in range(rng.randint(0, 8))}, signature='s' + inner)
        if code == 'a':
            inner = sig[1:]
            if inner == 'y':
                return dbus.ByteArray(os.urandom(self.size()))
            return dbus.Array([self.value(inner) for _ in range(rng.randint(0, 8))], signature=inner)
        if code == '(':
            return dbus.Struct([self.value(part) for part in split_signature(sig[1:-1])],
                               signature=sig[1:-1])
        raise ValueError(sig)

    @staticmethod
    def typed(sig, value, variant_level=0):
        kinds = {'y': dbus.Byte, 'b': dbus.Boolean, 'n': dbus.Int16, 'q': dbus.UInt16,
                 'i': dbus.Int32, 'u': dbus.UInt32, 'x': dbus.Int64, 't': dbus.UInt64,
                 'd': dbus.Double, 's': dbus.String, 'o': dbus.ObjectPath, 'g': dbus.Signature}
        if sig in kinds:
            return kinds[sig](value, variant_level=variant_level)
        if variant_level and hasattr(value, 'variant_level'):
            return type(value)(value, variant_level=variant_level,
                               **({'signature': value.signature}
                                  if isinstance(value, (dbus.Array, dbus.Dictionary, dbus.Struct))
                                  else {}))
        return value


def split_signature(sig):
    '''Single complete types of a signature.'''
    return [str(part) for part in dbus.Signature(sig)]


class Fuzzer:
    def __init__(self, options, address, folder, stub_call, worker, places):
        self.rng = random.Random(options.seed)
        self.values = Values(self.rng)
        self.address = address
        self.folder = folder
        self.stub_call = stub_call
        self.worker = worker
        self.places = places  # program folders of root and of nobody
        self.callers = [self.connect() for _ in range(options.callers)]
        self.phase = 'refused'
        self.sent = 0
        self.pending = {}  # call number -> caller index, until answered
        self.outcomes = {}
        self.markers = []
        self.refused_answers = []
        self.accepted_bad_sources = []
        self.prober = self.connect()
        self.holder = self.connect()
        self.probe_started = None
        self.probes = []  # seconds each probe waited
        self.probe_failures = []

    def connect(self):
        return dbus.bus.BusConnection(self.address, mainloop=DBusGMainLoop())

    def count(self, kind):
        key = '%s %s' % (self.phase, kind)
        self.outcomes[key] = self.outcomes.get(key, 0) + 1

    @property
    def in_flight(self):
        return len(self.pending)

    def answered(self, number):
        '''False for the answer to a call whose caller has left.'''
        return self.pending.pop(number, None) is not None

    def reply_handler(self, number, interface, member, sig, values):
        '''While polkit refuses, every call of the interface answers "no";
        a source list is only ever written when the worker would take each
        of its lines.'''
        def on_reply(*reply):
            if not self.answered(number):
                return
            self.count('reply')
            ours = interface == INTERFACE and member in REAL_METHODS
            if self.phase == 'refused' and ours and list(reply) != ['no']:
                self.refused_answers.append('%s answered %r' % (member, reply[:1]))
            if ours and member == 'repoManage' and sig == 's' and list(reply) == ['yes']:
                self.count('repoManage yes')
                bad = [line for line in str(values[0]).split('\n')
                       if line and self.worker.repository_line_error(line) is not None]
                if bad:
                    self.accepted_bad_sources.append(repr(bad[0])[:200])
        return on_reply

    def error_handler(self, number):
        def on_error(error):
            if self.answered(number):
                self.count('error ' + (error.get_dbus_name() or 'local'))
        return on_error

    def marker(self):
        '''A file that exists only if an injected command ran.'''
        path = os.path.join(self.folder, 'injected-%d' % len(self.markers))
        self.markers.append(path)
        return path

    def pick(self, choices):
        value = self.rng.choice(choices)
        return value() if callable(value) else value

    def word(self):
        '''A random argument: sensible, odd or hostile.'''
        rng = self.rng
        return self.pick([
            'root', 'nobody', 'a.desktop', '/usr/share/applications/a.desktop', '/root/Desktop',
            self.places['root'], self.places['nobody'], '/', '/etc', '..', '', '-r',
            lambda: self.values.text(rng.randint(0, 40)),
            lambda: '/' + self.values.text(rng.randint(1, 30)),
            lambda: self.values.text(rng.randint(1, 12)) + '.desktop',
            lambda: '$(touch %s)' % self.marker(),
            lambda: '`touch %s`' % self.marker(),
            lambda: "x'; touch %s; '" % self.marker(),
        ])

    def sensible_arguments(self, script, count):
        '''Arguments as the program would send them, now and then odd.'''
        rng = self.rng
        user = self.pick(['root', 'nobody', 'root', lambda: self.word()])
        name = self.pick(['a.desktop', 'b c.desktop', '\u8f6f\u4ef6.desktop',
                          lambda: self.values.text(rng.randint(1, 10)) + '.desktop'])
        desktop = self.pick(['/root/Desktop', self.places['nobody'], '/nonexistent/Desktop',
                             lambda: self.word()])
        if script == 'shortcut.sh' and count == 4:
            return [user, name, '/usr/share/applications/' + name, desktop]
        if script == 'rmshortcut.sh' and count == 3:
            return [user, name, desktop]
        return [self.word() for _ in range(count)]

    def command_line(self):
        '''The program's command forms, their arguments random, and now and
        then mangled the way an attacker would.'''
        rng = self.rng
        script = rng.choice(SCRIPTS + ['other.sh', 'init.sh/..'])
        count = {'init.sh': 0, 'removeAptlist.sh': 0, 'shortcut.sh': 4,
                 'rmshortcut.sh': 3}.get(script, rng.randint(0, 4))
        if rng.random() < 0.2:
            count = rng.randint(0, 5)
        folder = self.pick([self.places['root'], self.places['nobody'], self.places['root'],
                            '/opt/swcenter', lambda: self.word()])
        if rng.random() < 0.7:
            words = [folder + '/' + script] + self.sensible_arguments(script, count)
        else:
            words = [folder + '/' + script] + [self.word() for _ in range(count)]
        quote = shell_quote if rng.random() < 0.9 else (lambda text: text)
        line = 'sh ' + ' '.join(quote(word) for word in words)
        roll = rng.random()
        if roll < 0.6:
            return line
        if roll < 0.85:
            glue = rng.choice([';', '\n', ' && ', ' || ', ' | ', ' & ', ' $(', ' `', '\t', ' > '])
            return line + glue + 'touch ' + self.marker()
        if roll < 0.95:
            cut = rng.randint(0, len(line))
            return line[:cut] + rng.choice(['"', "'", '\\', '$', '`', ';', '\x00x', '\n'])[:1] + line[cut:]
        return rng.choice(['id > %s', 'touch %s', 'sh -c "touch %s"']) % self.marker()

    def source_text(self):
        '''Source lists: the program's lines, the worker's refusals, mixtures.'''
        rng = self.rng
        good = ['deb http://repo.example/debian bookworm main',
                'deb https://a.example/ ./', 'deb-src http://a/ b c',
                'deb http://softcenter.swcenter.local:83/softcenter_new utopic Main',
                'deb file:///media/usb0 softcenter/', 'deb file:///usr/share/repo ./',
                'deb cdrom:[Disc 1]/ bookworm main']
        bad = ['deb [trusted=yes] http://evil/ ./', 'deb [signed-by=/tmp/k] http://a/ b c',
               'deb  [arch=amd64] file:///media/x ./', 'deb ftp://a/ b c', 'deb tor+http://a/ b c',
               'deb http://a/ ./ [trusted=yes]', 'deb http://a/', '# comment', 'deb\thttp://a/ b c',
               'deb http://a/ b c\r', 'deb http://\u00e4/ b c', 'rm -rf /', '']
        lines = []
        for _ in range(rng.randint(0, 3)):
            line = rng.choice(good + bad)
            if rng.random() < 0.2 and line:
                cut = rng.randint(0, len(line))
                line = line[:cut] + self.values.text(rng.randint(1, 3)) + line[cut:]
            lines.append(line)
        return rng.choice(['\n', '\n', '\n\n', ' ']).join(lines) + rng.choice(['', '\n'])

    def arguments(self, member):
        if member in REAL_METHODS and self.rng.random() < 0.5:
            sig = 's' if member in ('repoManage', 'execShell') else ''
        else:
            sig = ''.join(self.values.signature() for _ in range(self.rng.choice([0, 1, 1, 2, 3, 6])))
        values = [self.values.value(part) for part in split_signature(sig)] if sig else []
        if member == 'execShell' and sig.startswith('s') and self.rng.random() < 0.9:
            values[0] = self.command_line()
        if member == 'repoManage' and sig.startswith('s') and self.rng.random() < 0.8:
            values[0] = self.source_text()
        return sig, values

    def send_one(self):
        caller = self.rng.randrange(len(self.callers))
        member = self.rng.choice(REAL_METHODS * 3 + OTHER_METHODS)
        interface = self.rng.choice(INTERFACES)
        if member in REAL_METHODS and self.rng.random() < 0.5:
            interface = INTERFACE
        path = self.rng.choice(['/', '/', '/org/polkit/orbsoftwarecenter', '/a/b/c'])
        sig, values = self.arguments(member)
        number = self.sent
        try:
            self.callers[caller].call_async(SERVICE, path, interface, member, sig, values,
                                            self.reply_handler(number, interface, member, sig, values),
                                            self.error_handler(number), timeout=30.0)
        except (dbus.DBusException, TypeError, ValueError, OverflowError) as error:
            self.count('not sent ' + type(error).__name__)
            return
        self.sent += 1
        self.pending[number] = caller
        if self.rng.random() < 0.01:
            # A caller leaves while its calls wait for their answers.
            self.callers[caller].close()
            self.callers[caller] = self.connect()
            for left in [n for n, c in self.pending.items() if c == caller]:
                del self.pending[left]
                self.count('caller left')

    def steer_polkit(self):
        if self.phase != 'held':
            return
        roll = self.rng.random()
        method = ('ReleaseNewestHangingCall' if roll < 0.3 else 'ReleaseOldestHangingCall'
                  if roll < 0.6 else 'ReleaseHangingCalls' if roll < 0.65 else None)
        if method:
            self.stub_call(method)

    def probe(self):
        '''Another caller's machine query, one at a time, timed.'''
        if self.probe_started is not None:
            if time.monotonic() - self.probe_started > PROBE_LIMIT_S + 1:
                self.probe_failures.append('a probe got no answer in %.1f s' % (PROBE_LIMIT_S + 1))
                self.probe_started = None
            return
        started = self.probe_started = time.monotonic()

        def done(*reply):
            if self.probe_started != started:
                return
            self.probe_started = None
            waited = time.monotonic() - started
            self.probes.append(waited)
            if list(reply) != ['1.0']:
                self.probe_failures.append('a probe was answered %r' % (reply[:1],))
            elif waited > PROBE_LIMIT_S:
                self.probe_failures.append('a probe waited %.2f s while scripts were held' % waited)

        def failed(error):
            if self.probe_started == started:
                self.probe_started = None
                self.probe_failures.append('a probe failed: %s' % error)

        self.prober.call_async(SERVICE, '/', INTERFACE, 'getBIOSVersion', '', [], done, failed,
                               timeout=30.0)

    def hold_one(self):
        '''An init script that stops itself, from a caller of its own.'''
        def done(*reply):
            self.count('held init ' + str(list(reply)[:1]))

        def failed(error):
            self.count('held init error ' + (error.get_dbus_name() or 'local'))

        line = 'sh ' + shell_quote(self.places['held'] + '/init.sh')
        self.holder.call_async(SERVICE, '/', INTERFACE, 'execShell', 's', [line], done, failed,
                               timeout=60.0)

    def run_phase(self, phase, seconds):
        self.phase = phase
        with open(os.path.join(self.folder, 'hold'), 'w') as hold:
            hold.write('hold' if phase == 'held scripts' else '')
        self.stub_call('SimulateHang', phase == 'held', signature='b')
        self.stub_call('SetAllowed', [] if phase == 'refused' else ACTIONS, signature='as')
        loop = GLib.MainLoop()
        deadline = time.monotonic() + seconds

        def tick():
            if time.monotonic() >= deadline:
                loop.quit()
                return False
            for _ in range(self.rng.randint(1, 20)):
                if self.in_flight < 400:
                    self.send_one()
            self.steer_polkit()
            return True

        def probe():
            if time.monotonic() >= deadline:
                return False
            self.probe()
            return True

        def hold():
            if time.monotonic() >= deadline:
                return False
            self.hold_one()
            return True

        GLib.timeout_add(5, tick)
        if phase == 'held scripts':
            GLib.timeout_add(PROBE_EVERY_MS, probe)
            self.hold_one()
            GLib.timeout_add(1000, hold)
        loop.run()
        with open(os.path.join(self.folder, 'hold'), 'w'):
            pass
        # Let what is in flight come back (or time out) before the next phase.
        self.stub_call('ReleaseHangingCalls')
        drain = GLib.MainLoop()
        stop = time.monotonic() + 35 + SCRIPT_TIMEOUT_MS / 1000

        def drained():
            if self.in_flight <= 0 or time.monotonic() > stop:
                drain.quit()
                return False
            return True

        GLib.timeout_add(50, drained)
        drain.run()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--helperd', required=True)
    parser.add_argument('--support-dir', required=True)
    parser.add_argument('--seconds', type=float, default=30)
    parser.add_argument('--seed', type=int, default=None)
    parser.add_argument('--callers', type=int, default=12)
    options = parser.parse_args()
    # Arguments that do not fit their type are not sent; the library would
    # log each of them in full.
    logging.getLogger('dbus.connection').setLevel(logging.CRITICAL)
    if options.seed is None:
        options.seed = random.SystemRandom().randrange(2**32)
    print('seed %d (rerun with --seed %d)' % (options.seed, options.seed), flush=True)

    folder = tempfile.mkdtemp(prefix='swcenter-busfuzz-')
    # Scripts run with a user's rights must reach their folder, as in the
    # installed one.
    os.chmod(folder, 0o711)
    config = open(os.path.join(options.support_dir, 'system-bus.conf.in')).read()
    socket_path = os.path.join(folder, 'bus')
    config = config.replace('@SOCKET@', socket_path).replace('@SERVICEDIRS@', '')
    with open(os.path.join(folder, 'bus.conf'), 'w') as out:
        out.write(config)
    bus = start(['dbus-daemon', '--config-file=' + os.path.join(folder, 'bus.conf'), '--nofork',
                 '--print-address=1'], stdout=subprocess.PIPE)
    address = bus.stdout.readline().decode().strip()
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    os.environ['DBUS_SYSTEM_BUS_ADDRESS'] = address

    polkit = start(['/usr/bin/python3', '-m', 'dbusmock', '--system', '--template',
                    os.path.join(options.support_dir, 'polkitd_stepwise.py')], env=env,
                   stdout=subprocess.DEVNULL)
    control = dbus.bus.BusConnection(address)
    wait_for_name(control, POLKIT)

    network = os.path.join(folder, 'network.list')
    local = os.path.join(folder, 'local.list')
    original = {network: b'deb http://old.example/ stable main\n', local: b'deb file:///media/old/ ./\n'}
    for path, content in original.items():
        with open(path, 'wb') as out:
            out.write(content)
    bin_dir = os.path.join(folder, 'bin')
    os.mkdir(bin_dir)
    with open(os.path.join(bin_dir, 'dmidecode'), 'w') as out:
        out.write('#!/bin/sh\nprintf "\\tVersion: 1.0\\n"\n')
    os.chmod(os.path.join(bin_dir, 'dmidecode'), 0o755)
    helper_env = dict(env, SWC_HELPERD_NETWORK_LIST=network, SWC_HELPERD_LOCAL_LIST=local,
                      SWC_HELPERD_DISK_DEVICE=os.path.join(folder, 'sda'),
                      SWC_HELPERD_CHECK_TIMEOUT_MS=str(CHECK_TIMEOUT_MS),
                      SWC_HELPERD_SCRIPT_TIMEOUT_MS=str(SCRIPT_TIMEOUT_MS),
                      SWC_FUZZ_HOLD=os.path.join(folder, 'hold'),
                      PATH=bin_dir + ':' + env.get('PATH', '/usr/bin:/bin'),
                      ASAN_OPTIONS='abort_on_error=1:detect_leaks=0:log_path=' + os.path.join(folder, 'asan'))
    # The service's own script folder holds recording stand-ins; what they
    # record must always fit the accepted command forms.
    script_folder = os.path.join(folder, 'scripts')
    os.mkdir(script_folder, 0o755)
    for name in SCRIPTS + ['shortcut-common.sh']:
        with open(os.path.join(script_folder, name), 'w') as out:
            out.write(RECORDING_SCRIPT)
        os.chmod(os.path.join(script_folder, name), 0o755)
    script_log = os.path.join(folder, 'scripts.log')
    open(script_log, 'w').close()
    os.chmod(script_log, 0o666)
    places = {'root': os.path.join(folder, 'program'), 'nobody': os.path.join(folder, 'user program'),
              'held': os.path.join(folder, 'held')}
    for owner, path in places.items():
        os.mkdir(path, 0o755)
        if owner == 'nobody' and os.geteuid() == 0:
            os.chown(path, 65534, 65534)
    helper_env.update(SWC_HELPERD_SCRIPT_DIR=script_folder, SWC_FUZZ_SCRIPT_LOG=script_log,
                      SWC_APT_SOURCES_DIR=folder)
    worker = load_worker(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    log_path = os.path.join(folder, 'helperd.log')
    helperd = start([options.helperd], env=helper_env, stdout=open(log_path, 'wb'))
    wait_for_name(control, SERVICE)

    def stub_call(method, *args, signature=''):
        control.call_blocking(POLKIT, POLKIT_PATH, MOCK, method, signature, list(args), timeout=10)

    def script_runs():
        with open(script_log, 'rb') as log:
            return [line.decode('utf-8', 'surrogateescape').split('\t')
                    for line in log.read().split(b'\n') if line]

    fuzzer = Fuzzer(options, address, folder, stub_call, worker, places)
    failures = []
    quarter = options.seconds / 4
    fuzzer.run_phase('refused', quarter)
    for path, content in original.items():
        if open(path, 'rb').read() != content:
            failures.append('a list file changed while polkit refused: ' + path)
    failures.extend('while refused, ' + answer for answer in fuzzer.refused_answers[:10])
    if script_runs():
        failures.append('scripts ran while polkit refused: %r' % script_runs()[:3])
    fuzzer.run_phase('allowed', quarter)
    fuzzer.run_phase('held', quarter)
    fuzzer.run_phase('held scripts', quarter)
    failures.extend(fuzzer.probe_failures[:10])
    if not fuzzer.probes:
        failures.append('no probe was answered while scripts were held')
    fuzzer.outcomes['probes answered while scripts were held'] = len(fuzzer.probes)
    fuzzer.outcomes['slowest probe (ms)'] = int(max(fuzzer.probes, default=0) * 1000)
    # Every held script is gone by its time limit, also those of callers
    # that left.
    give_up = time.monotonic() + SCRIPT_TIMEOUT_MS / 1000 + 3
    left = held_scripts(script_folder)
    while left and time.monotonic() < give_up:
        time.sleep(0.2)
        left = held_scripts(script_folder)
    if left:
        failures.append('scripts still alive after their time limit: %r' % left[:5])

    runs = script_runs()
    wrong = [error for error in (invocation_error(run, script_folder) for run in runs) if error]
    failures.extend('a script ran outside the accepted forms: ' + error for error in wrong[:10])
    made = [marker for marker in fuzzer.markers if os.path.exists(marker)]
    if made:
        failures.append('%d injected commands ran, e.g. %s' % (len(made), made[0]))
    failures.extend('a source list the worker refuses was written: ' + text
                    for text in fuzzer.accepted_bad_sources[:10])
    for path in original:
        for line in open(path, 'rb').read().decode('ascii', 'replace').split('\n'):
            if line and worker.repository_line_error(line) is not None:
                failures.append('%s holds %r' % (path, line))
    fuzzer.outcomes['scripts run'] = len(runs)
    fuzzer.outcomes['injection attempts'] = len(fuzzer.markers)

    if helperd.poll() is not None:
        failures.append('the helper ended with status %s' % helperd.returncode)
    else:
        try:
            control.call_blocking(SERVICE, '/', 'org.freedesktop.DBus.Introspectable', 'Introspect',
                                  '', [], timeout=10)
        except dbus.DBusException as error:
            failures.append('the helper no longer answers: %s\n%s' % (error, stacks_of(helperd.pid)))
    helperd.terminate()
    helperd.wait(10)
    asan_reports = [name for name in os.listdir(folder) if name.startswith('asan')]
    for name in asan_reports:
        failures.append('AddressSanitizer report:\n' + open(os.path.join(folder, name)).read())

    print('calls sent: %d' % fuzzer.sent)
    for key in sorted(fuzzer.outcomes):
        print('  %-60s %d' % (key, fuzzer.outcomes[key]))
    polkit.terminate()
    bus.terminate()
    if failures:
        print('FAILED (seed %d):\n%s' % (options.seed, '\n'.join(failures)))
        print('helper log tail:\n' + open(log_path, errors='replace').read()[-3000:])
        print('the run\'s files are kept in ' + folder)
        return 1
    print('no crash, no AddressSanitizer report, nothing changed while refused, every script run '
          'in an accepted form, no injected command ran, only valid source lists written')
    shutil.rmtree(folder, ignore_errors=True)
    return 0


def held_scripts(script_folder):
    '''Processes that still run one of the service's stand-in scripts.'''
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/cmdline' % entry, 'rb') as cmdline:
                words = cmdline.read().split(b'\0')
        except OSError:
            continue
        if len(words) > 1 and words[1].decode(errors='replace').startswith(script_folder + '/'):
            found.append(int(entry))
    return found


def stacks_of(pid):
    '''Where a process that stopped answering waits, when gdb is there.'''
    try:
        return subprocess.run(['gdb', '-p', str(pid), '-batch', '-ex', 'thread apply all bt'],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60,
                              check=False).stdout.decode(errors='replace')
    except (OSError, subprocess.TimeoutExpired) as error:
        return 'no stacks: %s' % error


def wait_for_name(connection, name):
    for _ in range(300):
        if connection.name_has_owner(name):
            return
        time.sleep(0.05)
    raise SystemExit('%s did not appear on the bus' % name)


if __name__ == '__main__':
    sys.exit(main())
