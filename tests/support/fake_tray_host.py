#!/usr/bin/python3
# A stand-in for a desktop panel with a tray, for the desktop program's tests: owns
# org.kde.StatusNotifierWatcher on the session bus it is started on (the test's private one),
# accepts every item and host that registers, and says a host is registered. It draws nothing.
# Runs until it is killed or the bus goes away.
import sys

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

NAME = 'org.kde.StatusNotifierWatcher'
PATH = '/StatusNotifierWatcher'
INTERFACE = Gio.DBusNodeInfo.new_for_xml('''
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>''').interfaces[0]

items = []


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == 'RegisterStatusNotifierItem':
        service = parameters.unpack()[0]
        # An item names either its bus name or its object path; the sender is its bus name.
        item = service if service.startswith(':') or '.' in service.split('/')[0] else sender + service
        if item not in items:
            items.append(item)
            connection.emit_signal(None, PATH, NAME, 'StatusNotifierItemRegistered', GLib.Variant('(s)', (item,)))
    invocation.return_value(None)


def on_get(connection, sender, path, interface, prop):
    if prop == 'RegisteredStatusNotifierItems':
        return GLib.Variant('as', items)
    if prop == 'IsStatusNotifierHostRegistered':
        return GLib.Variant('b', True)
    if prop == 'ProtocolVersion':
        return GLib.Variant('i', 0)
    return None


def on_bus(connection, name):
    connection.register_object(PATH, INTERFACE, on_call, on_get, None)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, None,
                 lambda *_: (print('fake tray host: lost the bus name', file=sys.stderr), loop.quit()))
loop.run()
