#!/usr/bin/python3
"""Emits the desktop search signal on the system bus and stays on the bus.

Usage: send_search_signal.py SECONDS KEYWORD...

Sends one "search_action" signal (interface
org.polkit.zudarivodidaravuz.interface, one string) per keyword, prints
"sent", then keeps its bus connection for SECONDS, so that the receiver can
still ask the bus which user sent it. Tests run it as another user through
setpriv.
"""

import sys
import time

import dbus
import dbus.lowlevel


def main():
    linger = float(sys.argv[1])
    bus = dbus.SystemBus()
    for keyword in sys.argv[2:]:
        message = dbus.lowlevel.SignalMessage("/", "org.polkit.zudarivodidaravuz.interface", "search_action")
        message.append(keyword, signature="s")
        bus.send_message(message)
    bus.flush()
    print("sent", flush=True)
    time.sleep(linger)


if __name__ == "__main__":
    main()
