'''UDisks (version 1) stand-in for tests, a python-dbusmock template.

Puts org.freedesktop.UDisks at /org/freedesktop/UDisks on the system bus
with EnumerateDevices and GetAllDevices, and mock methods that add, change
and remove device objects /org/freedesktop/UDisks/devices/NAME (interface
org.freedesktop.UDisks.Device) while emitting DeviceAdded, DeviceChanged and
DeviceRemoved with the device's path, the way the disk service does when a
medium is plugged, mounted, ejected or unplugged.
'''

import dbus

import dbusmock
from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.UDisks'
MAIN_OBJ = '/org/freedesktop/UDisks'
MAIN_IFACE = 'org.freedesktop.UDisks'
SYSTEM_BUS = True
DEVICE_IFACE = 'org.freedesktop.UDisks.Device'
DEVICES = '/org/freedesktop/UDisks/devices/'

LIST_DEVICES = ('ret = [dbus.ObjectPath(p) for p in objects.keys() '
                'if p.startswith("%s")]' % DEVICES)


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('EnumerateDevices', '', 'ao', LIST_DEVICES),
        ('GetAllDevices', '', 'ao', LIST_DEVICES),
    ])


def device_properties(connection, mount_paths, optical, mounted):
    return {
        'DriveConnectionInterface': dbus.String(connection),
        'DeviceMountPaths': dbus.Array(mount_paths, signature='s'),
        'DeviceIsOpticalDisc': dbus.Boolean(optical),
        'DeviceIsMounted': dbus.Boolean(mounted),
    }


@dbus.service.method(MOCK_IFACE, in_signature='ssasbbb', out_signature='o')
def AddDevice(self, name, connection, mount_paths, optical, mounted, announce):
    '''Adds a device; emits DeviceAdded when announce is true'''
    path = DEVICES + name
    self.AddObject(path, DEVICE_IFACE, device_properties(connection, mount_paths, optical, mounted), [])
    if announce:
        self.EmitSignal(MAIN_IFACE, 'DeviceAdded', 'o', [dbus.ObjectPath(path)])
    return dbus.ObjectPath(path)


@dbus.service.method(MOCK_IFACE, in_signature='sasb', out_signature='')
def ChangeDevice(self, name, mount_paths, mounted):
    '''Mounts or unmounts a device and emits DeviceChanged'''
    path = DEVICES + name
    device = dbusmock.get_object(path)
    device.Set(DEVICE_IFACE, 'DeviceMountPaths', dbus.Array(mount_paths, signature='s'))
    device.Set(DEVICE_IFACE, 'DeviceIsMounted', dbus.Boolean(mounted))
    self.EmitSignal(MAIN_IFACE, 'DeviceChanged', 'o', [dbus.ObjectPath(path)])


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def RemoveDevice(self, name):
    '''Removes a device and emits DeviceRemoved'''
    path = DEVICES + name
    self.RemoveObject(path)
    self.EmitSignal(MAIN_IFACE, 'DeviceRemoved', 'o', [dbus.ObjectPath(path)])
