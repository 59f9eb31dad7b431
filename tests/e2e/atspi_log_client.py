"""A screen reader's view of the chat log, over the AT-SPI bus, for AccessibilityBusTest.

Registers for text insertions first, so that the program learns of the listener when it starts.
Then reads the program's pid from stdin, finds the program and its log, waits until the log's
text holds the expected line, and reports on stdout, one line each:

    LISTENING
    READY {"characters": n, "text": "..."}
    INSERT {"position": p, "length": n, "text": "...", "atPosition": "..."}
    FAILED <reason>

It ends when stdin closes or the deadline passes. Run it with Debian's /usr/bin/python3, which
has pyatspi.
"""

import json
import sys
import time

import pyatspi
from gi.repository import GLib

from atspi_reports import fail, find_application, say

LOG_NAME = "Chat log"


def application_names():
    desktop = pyatspi.Registry.getDesktop(0)
    names = []
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None:
            names.append("%s (pid %d)" % (app.name, app.get_process_id()))
    return names


def find_log(root):
    # Breadth first: the log sits a few levels below the window.
    queue = [root]
    while queue:
        node = queue.pop(0)
        if node is None:
            continue
        if node.name == LOG_NAME and node.getRole() == pyatspi.ROLE_TEXT:
            return node
        queue.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    return None


def log_text(log):
    text = log.queryText()
    return text.characterCount, text.getText(0, -1)


def wait_for(deadline, probe):
    """Polls probe until it gives something other than None or the deadline passes."""
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Exception as error:  # the program's objects may come and go while it starts
            sys.stderr.write("still waiting: %s\n" % error)
            found = None
        if found is not None:
            return found
        pump_events(0.1)
    return None


def pump_events(seconds):
    """Runs the main loop for a while: the library learns of new applications from its events."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.01)


def main():
    if len(sys.argv) != 3:
        fail("usage: atspi_log_client.py <expected line> <deadline in ms>")
    expected = sys.argv[1]
    deadline = time.monotonic() + int(sys.argv[2]) / 1000.0

    def on_insert(event):
        if event.source is None or event.source.name != LOG_NAME:
            return
        text = event.any_data if isinstance(event.any_data, str) else str(event.any_data)
        position = event.detail1
        try:
            at_position = event.source.queryText().getText(position, position + len(text))
        except Exception as error:
            at_position = "<unreadable: %s>" % error
        say("INSERT", json.dumps({"position": position, "length": event.detail2, "text": text,
                                  "atPosition": at_position}))

    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    say("LISTENING")

    pid_line = sys.stdin.readline()
    if not pid_line.strip().isdigit():
        fail("no pid on stdin")
    pid = int(pid_line)

    app = wait_for(deadline, lambda: find_application(pid))
    if app is None:
        fail("no application with pid %d on the AT-SPI bus; there are: %s"
             % (pid, ", ".join(application_names()) or "none"))
    log = wait_for(deadline, lambda: find_log(app))
    if log is None:
        fail("the application %s has no text object named %r" % (app.name, LOG_NAME))
    try:
        log.queryText()
    except NotImplementedError:
        fail("the log has no Text interface")
    read = wait_for(deadline, lambda: (lambda r: r if expected in r[1] else None)(log_text(log)))
    if read is None:
        fail("the log's text never held %r; it holds %r" % (expected, log_text(log)[1]))
    say("READY", json.dumps({"characters": read[0], "text": read[1]}))

    def on_stdin(_source, _condition):
        pyatspi.Registry.stop()
        return False

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_stdin)
    remaining = max(1, int((deadline - time.monotonic()) * 1000))
    GLib.timeout_add(remaining, lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
