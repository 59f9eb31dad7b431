"""What the AT-SPI clients of the end-to-end tests share: their reports on stdout, and the
program they watch, found on the bus by its pid."""

import sys

import pyatspi


def say(kind, payload=None):
    line = kind if payload is None else kind + " " + payload
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def fail(reason):
    say("FAILED", reason)
    sys.exit(1)


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.get_process_id() == pid:
            return app
    return None
