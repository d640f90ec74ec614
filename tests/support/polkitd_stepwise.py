'''polkitd stand-in for tests

The stock polkitd template of python-dbusmock, plus control over held
authorization checks one at a time: with SimulateHang(true) every
CheckAuthorization is held, HeldCheckCount() tells how many are waiting and
ReleaseNewestHangingCall() answers only the newest one, so a test can let
checks complete in the reverse order of their arrival.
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
