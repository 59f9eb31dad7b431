"""The tool tips a program shows, as a screen reader hears of them over the AT-SPI bus.

Reads the program's pid from stdin, reports READY once the program is on the bus, then the text
of every tool tip it shows, once for each change of text, on stdout, one line each:

    READY
    TIP {"text": "..."}
    FAILED <reason>

A tip is found both from the events the program sends and by looking through its windows, so
that neither a missed event nor a stale cache hides it. It ends when stdin closes or the
deadline passes. Run it with Debian's /usr/bin/python3, which has pyatspi.
"""

import json
import sys
import time

import pyatspi
from gi.repository import GLib

from atspi_reports import fail, find_application, say

told = []


def tell(node):
    try:
        if node is None or node.getRole() != pyatspi.ROLE_TOOL_TIP:
            return
        text = node.name
    except Exception:  # the tip may be gone already
        return
    if text and (not told or told[-1] != text):
        told.append(text)
        say("TIP", json.dumps({"text": text}))


def look_through(app):
    try:
        app.clear_cache()
        windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    except Exception:
        return
    for window in windows:
        tell(window)
        try:
            for i in range(window.childCount):
                tell(window.getChildAtIndex(i))
        except Exception:
            pass


def main():
    if len(sys.argv) != 2:
        fail("usage: atspi_tooltip_client.py <deadline in ms>")
    deadline = time.monotonic() + int(sys.argv[1]) / 1000.0

    pid_line = sys.stdin.readline()
    if not pid_line.strip().isdigit():
        fail("no pid on stdin")
    pid = int(pid_line)

    app = None
    context = GLib.MainContext.default()
    while app is None and time.monotonic() < deadline:
        try:
            app = find_application(pid)
        except Exception as error:
            sys.stderr.write("still waiting: %s\n" % error)
        if app is None:
            end = time.monotonic() + 0.1
            while time.monotonic() < end:
                if not context.iteration(False):
                    time.sleep(0.01)
    if app is None:
        fail("no application with pid %d on the AT-SPI bus" % pid)

    def on_event(event):
        try:
            if event.host_application is not None and \
                    event.host_application.get_process_id() != pid:
                return
        except Exception:
            pass
        tell(event.source)

    for kind in ("object:state-changed:showing", "object:property-change:accessible-name",
                 "object:children-changed", "window:create", "object:text-changed"):
        pyatspi.Registry.registerEventListener(on_event, kind)
    say("READY")

    def on_stdin(_source, _condition):
        pyatspi.Registry.stop()
        return False

    def poll():
        look_through(app)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_stdin)
    GLib.timeout_add(100, poll)
    remaining = max(1, int((deadline - time.monotonic()) * 1000))
    GLib.timeout_add(remaining, lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
