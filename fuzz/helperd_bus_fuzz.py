#!/usr/bin/python3
'''Fuzzes swcenter-helperd's bus interface.

Starts a private system bus, the polkit stand-in and the helper built with
AddressSanitizer, then sends random calls from many connections at once:
random interfaces, paths, method names (the real ones among them), argument
types, counts and sizes, with callers that disconnect while their calls
wait. Three phases: polkit refusing, allowing, and holding checks that are
answered in random order or left to time out. The run fails when the
helper crashes, stops answering, reports an AddressSanitizer error, or
changes anything while polkit refuses.

Usage: helperd_bus_fuzz.py --helperd BINARY --support-dir tests/support
                           [--seconds N] [--seed N] [--callers N]
'''

import argparse
import ctypes
import logging
import os
import random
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
ACTION = 'org.polkit.orbsoftwarecenter.repoManage'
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
    def __init__(self, options, address, folder, stub_call):
        self.rng = random.Random(options.seed)
        self.values = Values(self.rng)
        self.address = address
        self.folder = folder
        self.stub_call = stub_call
        self.callers = [self.connect() for _ in range(options.callers)]
        self.phase = 'refused'
        self.sent = 0
        self.pending = {}  # call number -> caller index, until answered
        self.outcomes = {}
        self.refused_markers = []
        self.refused_answers = []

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

    def reply_handler(self, number, interface, member):
        '''While polkit refuses, every call of the interface answers "no".'''
        def on_reply(*values):
            if not self.answered(number):
                return
            self.count('reply')
            if self.phase == 'refused' and interface == INTERFACE and member in REAL_METHODS \
                    and list(values) != ['no']:
                self.refused_answers.append('%s answered %r' % (member, values[:1]))
        return on_reply

    def error_handler(self, number):
        def on_error(error):
            if self.answered(number):
                self.count('error ' + (error.get_dbus_name() or 'local'))
        return on_error

    def safe_command(self):
        '''A shell line that does nothing whatever its random text.'''
        text = self.values.text(self.rng.randint(0, 2000)).replace("'", '')
        return ": '%s'" % text

    def arguments(self, member):
        if member in REAL_METHODS and self.rng.random() < 0.5:
            sig = 's' if member in ('repoManage', 'execShell') else ''
        else:
            sig = ''.join(self.values.signature() for _ in range(self.rng.choice([0, 1, 1, 2, 3, 6])))
        values = [self.values.value(part) for part in split_signature(sig)] if sig else []
        if member == 'execShell' and sig.startswith('s'):
            if self.phase == 'refused':
                marker = os.path.join(self.folder, 'refused-%d' % self.sent)
                self.refused_markers.append(marker)
                values[0] = 'touch ' + marker
            else:
                values[0] = self.safe_command()
        return sig, values

    def send_one(self):
        caller = self.rng.randrange(len(self.callers))
        member = self.rng.choice(REAL_METHODS * 3 + OTHER_METHODS)
        interface = self.rng.choice(INTERFACES)
        path = self.rng.choice(['/', '/', '/org/polkit/orbsoftwarecenter', '/a/b/c'])
        sig, values = self.arguments(member)
        number = self.sent
        try:
            self.callers[caller].call_async(SERVICE, path, interface, member, sig, values,
                                            self.reply_handler(number, interface, member),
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

    def run_phase(self, phase, seconds):
        self.phase = phase
        self.stub_call('SimulateHang', phase == 'held', signature='b')
        self.stub_call('SetAllowed', [] if phase == 'refused' else [ACTION], signature='as')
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

        GLib.timeout_add(5, tick)
        loop.run()
        # Let what is in flight come back (or time out) before the next phase.
        self.stub_call('ReleaseHangingCalls')
        drain = GLib.MainLoop()
        stop = time.monotonic() + 35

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
                      PATH=bin_dir + ':' + env.get('PATH', '/usr/bin:/bin'),
                      ASAN_OPTIONS='abort_on_error=1:detect_leaks=0:log_path=' + os.path.join(folder, 'asan'))
    log_path = os.path.join(folder, 'helperd.log')
    helperd = start([options.helperd], env=helper_env, stdout=open(log_path, 'wb'))
    wait_for_name(control, SERVICE)

    def stub_call(method, *args, signature=''):
        control.call_blocking(POLKIT, POLKIT_PATH, MOCK, method, signature, list(args), timeout=10)

    fuzzer = Fuzzer(options, address, folder, stub_call)
    failures = []
    third = options.seconds / 3
    fuzzer.run_phase('refused', third)
    for path, content in original.items():
        if open(path, 'rb').read() != content:
            failures.append('a list file changed while polkit refused: ' + path)
    failures.extend('while refused, ' + answer for answer in fuzzer.refused_answers[:10])
    made = [marker for marker in fuzzer.refused_markers if os.path.exists(marker)]
    if made:
        failures.append('%d refused command lines ran' % len(made))
    fuzzer.run_phase('allowed', third)
    fuzzer.run_phase('held', third)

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
        return 1
    print('no crash, no AddressSanitizer report, nothing changed while refused')
    return 0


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
