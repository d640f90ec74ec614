'''UDisks2 stand-in for tests, a python-dbusmock template.

Puts org.freedesktop.UDisks2 on the system bus with its object manager at
/org/freedesktop/UDisks2 (GetManagedObjects, InterfacesAdded,
InterfacesRemoved), and mock methods that add block devices with a file
system (/org/freedesktop/UDisks2/block_devices/NAME, interfaces
org.freedesktop.UDisks2.Block and org.freedesktop.UDisks2.Filesystem), mount
and unmount them (Filesystem.MountPoints, announced by PropertiesChanged)
and remove them, the way the disk service does when a stick is plugged,
automounted, unmounted and pulled.
'''

import dbus

import dbusmock
from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2'
MAIN_IFACE = 'org.freedesktop.UDisks2.Manager'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True
OBJECT_MANAGER_IFACE = 'org.freedesktop.DBus.ObjectManager'
BLOCK_IFACE = 'org.freedesktop.UDisks2.Block'
FILESYSTEM_IFACE = 'org.freedesktop.UDisks2.Filesystem'
BLOCK_DEVICES = '/org/freedesktop/UDisks2/block_devices/'


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'Version': dbus.String('2.9.4')})


def mount_points(points):
    # Byte strings with their terminating NUL, as the service sends them.
    return dbus.Array([dbus.ByteArray(p.encode() + b'\0') for p in points], signature='ay')


@dbus.service.method(MOCK_IFACE, in_signature='sas', out_signature='o')
def AddFilesystem(self, name, points):
    '''Adds a block device with a file system; emits InterfacesAdded'''
    path = BLOCK_DEVICES + name
    self.AddObject(path, BLOCK_IFACE,
                   {'Device': dbus.ByteArray(('/dev/' + name).encode() + b'\0')}, [])
    device = dbusmock.get_object(path)
    device.AddProperties(FILESYSTEM_IFACE, {'MountPoints': mount_points(points)})
    self.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                    [dbus.ObjectPath(path), device.props])
    return dbus.ObjectPath(path)


@dbus.service.method(MOCK_IFACE, in_signature='sas', out_signature='')
def SetMountPoints(self, name, points):
    '''Mounts (or, with no points, unmounts) a file system; emits PropertiesChanged'''
    device = dbusmock.get_object(BLOCK_DEVICES + name)
    device.Set(FILESYSTEM_IFACE, 'MountPoints', mount_points(points))


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def RemoveFilesystem(self, name):
    '''Removes a block device; emits InterfacesRemoved'''
    path = BLOCK_DEVICES + name
    self.RemoveObject(path)
    self.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                    [dbus.ObjectPath(path), dbus.Array([BLOCK_IFACE, FILESYSTEM_IFACE], signature='s')])
