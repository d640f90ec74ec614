'''polkitd stand-in for tests

The stock polkitd template of python-dbusmock, plus control over held
authorization checks one at a time: with SimulateHang(true) every
CheckAuthorization is held, HeldCheckCount() tells how many are waiting and
ReleaseNewestHangingCall() and ReleaseOldestHangingCall() answer only the
newest or the oldest one, so a test can let checks complete in any order.
'''

import dbus

from dbusmock import MOCK_IFACE
# The stock template's names, methods and load() make up this template.
from dbusmock.templates.polkitd import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import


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
