'''polkitd stand-in for tests

The stock polkitd template of python-dbusmock, plus:
- control over held authorization checks one at a time: with
  SimulateHang(true) every CheckAuthorization is held, HeldCheckCount() tells
  how many are waiting and ReleaseNewestHangingCall() and
  ReleaseOldestHangingCall() answer only the newest or the oldest one, so a
  test can let checks complete in any order;
- "challenge" answers: SetChallenged(actions) makes checks of those actions
  (not allowed ones) answer "not authorized, but the user could
  authenticate" (is_authorized false, is_challenge true), as polkit does for
  an auth_admin action checked without user interaction;
- a record of the checks asked: CheckedActions() lists (action id, flags)
  of every check since the last ClearCheckedActions().
'''

import time

import dbus

from dbusmock import MOCK_IFACE
# The stock template's names, methods and load() make up this template.
from dbusmock.templates.polkitd import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import
from dbusmock.templates import polkitd as stock


def load(mock, parameters):
    stock.load(mock, parameters)
    mock.challenged = []
    mock.checked = []


@dbus.service.method(MAIN_IFACE,  # noqa: F405
                     in_signature='(sa{sv})sa{ss}us',
                     out_signature='(bba{ss})',
                     async_callbacks=('ok_cb', '_err_cb'))
def CheckAuthorization(self, _subject, action_id, _details, flags,
                       _cancellation_id, ok_cb, _err_cb):
    '''The stock check, recorded, with challenge answers'''
    time.sleep(self.delay)
    self.checked.append((str(action_id), int(flags)))
    allowed = action_id in self.allowed or self.allow_unknown
    challenge = not allowed and action_id in self.challenged
    ret = (allowed, challenge, {'test': 'test'})

    if self.simulate_hang or action_id in self.hanging_actions:
        self.hanging_calls.append((ok_cb, ret))
    else:
        ok_cb(ret)


@dbus.service.method(MOCK_IFACE, in_signature='as', out_signature='')
def SetChallenged(self, actions):
    '''Checks of these actions (unless allowed) answer "challenge"'''
    self.challenged = [str(action) for action in actions]


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='a(su)')
def CheckedActions(self):
    '''(action id, flags) of every check since the last clear, oldest first'''
    return dbus.Array([dbus.Struct((action, dbus.UInt32(flags)), signature='su')
                       for action, flags in self.checked], signature='(su)')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def ClearCheckedActions(self):
    '''Forget the checks recorded so far'''
    self.checked = []


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def HeldCheckCount(self):
    '''Number of authorization checks waiting for an answer'''
    return dbus.UInt32(len(self.hanging_calls))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='b')
def ReleaseNewestHangingCall(self):
    '''Answer the newest held check; false when none is held'''
    if not self.hanging_calls:
        return False
    callback, result = self.hanging_calls.pop()
    callback(result)
    return True


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='b')
def ReleaseOldestHangingCall(self):
    '''Answer the oldest held check; false when none is held'''
    if not self.hanging_calls:
        return False
    callback, result = self.hanging_calls.pop(0)
    callback(result)
    return True
