#!/usr/bin/python3
"""The real program on a Wayland compositor, seen and driven through the accessibility interface
(AT-SPI): started with files on its command line and only WAYLAND_DISPLAY set, its window is
found by the program's process, the target field is filled, "Переименовать" is pressed, the
report box is answered, and the copies are checked byte for byte. A second start with a stale
DISPLAY shows that a live compositor is used whatever DISPLAY says. A third, on a Russian desktop
(LANG=ru_RU.UTF-8, its locale made by the caller in TOBRIK_E2E_LOCPATH), reads the add-files
dialog's title and buttons in Russian and the replace question's and the report's in English.

Weston's headless backend has no input devices to synthesise keys on and AT-SPI's key synthesis
works through X11 only, so the keys are the controls' own accessible actions: Press for a button,
the text of an editable field.

Usage: wayland_driver.py <tobrik> <work folder>   (inside a private D-Bus session)
"""
import os
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Action names are read with the call every version of AT-SPI has, deprecated or not.
warnings.filterwarnings("ignore", category=DeprecationWarning)

tobrik, work = sys.argv[1], sys.argv[2]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for(seconds, probe):
    """The first true answer of probe within seconds, or None."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        try:
            answer = probe()
        except gi.repository.GLib.Error:
            answer = None  # the tree changed under the walk; ask again
        if answer:
            return answer
        time.sleep(0.2)
    return None


def application_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)


def find(root, role, name=None):
    for node in walk(root):
        if node.get_role_name() == role and (name is None or node.get_name() == name):
            return node
    return None


def frames(app):
    return [app.get_child_at_index(i) for i in range(app.get_child_count())]


def press(node):
    for i in range(node.get_n_actions()):
        if node.get_action_name(i) in ("Press", "press", "click"):
            return node.do_action(i)
    fail("no press action on %s %r" % (node.get_role_name(), node.get_name()))


def start(files, env_extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
    env.update(env_extra)
    # Qt speaks to AT-SPI only when asked to; a desktop asks through its settings.
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    log = open(os.path.join(work, "tobrik.log"), "ab")
    return subprocess.Popen([tobrik] + files, env=env, stdout=log, stderr=log, cwd=work)


def main_window(proc):
    def probe():
        if proc.poll() is not None:
            fail("the program ended with status %d: %s" % (proc.returncode, log_text()))
        app = application_of(proc.pid)
        if app is None:
            return None
        for frame in frames(app):
            if frame.get_role_name() == "frame" and frame.get_name() == "Tobrik":
                return app, frame
        return None

    found = wait_for(30, probe)
    if not found:
        fail("no window of the program on the compositor: " + log_text())
    return found


def log_text():
    with open(os.path.join(work, "tobrik.log"), "rb") as f:
        return f.read().decode("utf-8", "replace")


def stop(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


Atspi.init()
src = os.path.join(work, "src")
out = os.path.join(work, "out")
os.makedirs(src)
os.makedirs(out)
contents = {"a.txt": b"first", "b -x.txt": b"second file", "c.bin": bytes(range(256)) * 3}
for name, data in contents.items():
    with open(os.path.join(src, name), "wb") as f:
        f.write(data)

# Only WAYLAND_DISPLAY: the window appears, with the files of the command line in its list.
proc = start([os.path.join(src, n) for n in contents], {})
app, frame = main_window(proc)
listing = find(frame, "list")
if listing is None:
    fail("no file list in the window")
entries = wait_for(10, lambda: [listing.get_child_at_index(i).get_name()
                                for i in range(listing.get_child_count())] or None)
expected = [os.path.join(src, n) for n in contents]
if entries != expected:
    fail("list %r, expected %r" % (entries, expected))

# The target pattern into its field, then the run.
target = find(frame, "text", "Папка сохранения")
if target is None:
    fail("no target field named by its caption")
pattern = os.path.join(out, "copy_*.?")
if not target.set_text_contents(pattern) or target.get_text(0, -1) != pattern:
    fail("target field holds %r" % target.get_text(0, -1))
press(find(frame, "push button", "Переименовать"))


def report_box():
    for f in frames(app):
        if f.get_role_name() in ("dialog", "alert", "frame") and f is not None and \
                (f.get_role_name() != "frame" or f.get_name() != "Tobrik"):
            ok = find(f, "push button", "OK")
            if ok is not None:
                return ok
    return None


ok = wait_for(20, report_box)
if ok is None:
    fail("no report box after the run: %r" % [(f.get_role_name(), f.get_name()) for f in frames(app)])
press(ok)
if not wait_for(10, lambda: report_box() is None):
    fail("the report box stayed open")
for i, (name, data) in enumerate(contents.items()):
    copy = os.path.join(out, "copy_%d.%s" % (i, name.rsplit(".", 1)[1]))
    if not os.path.isfile(copy):
        fail("%s was not written; the folder holds %r" % (copy, sorted(os.listdir(out))))
    with open(copy, "rb") as f:
        if f.read() != data:
            fail("%s differs from its source %s" % (copy, name))

# "Выход" in the file menu ends the program.
quit_item = find(frame, "menu item", "Выход")
if quit_item is None:
    fail("no Выход in the menus")
press(quit_item)
if not wait_for(10, lambda: proc.poll() is not None):
    fail("Выход did not end the program")
if proc.returncode != 0:
    fail("the program ended with status %d" % proc.returncode)

# A stale DISPLAY beside a live compositor: the window still appears.
proc = start([], {"DISPLAY": ":4711"})
main_window(proc)
stop(proc)


# On a Russian desktop the add-files dialog speaks Russian (Qt's translation), while the message
# boxes keep the toolkit's English caption and buttons.
def other_frame(title=None):
    """A window of the program other than the main window, with that title if one is given."""
    for f in frames(app):
        if f is None or (f.get_role_name() == "frame" and f.get_name() == "Tobrik"):
            continue
        if title is None or f.get_name() == title:
            return f
    return None


def push_buttons(node):
    return [n.get_name() for n in walk(node) if n.get_role_name() == "push button"]


proc = start([os.path.join(src, n) for n in contents],
             {"LANG": "ru_RU.UTF-8", "LOCPATH": os.environ["TOBRIK_E2E_LOCPATH"]})
app, frame = main_window(proc)
press(find(frame, "push button", "Добавить файл..."))
dialog = wait_for(20, lambda: other_frame("Открыть"))
if dialog is None:
    if proc.poll() is not None:
        fail("the program ended with status %d: %s" % (proc.returncode, log_text()))
    fail("no dialog titled Открыть: %r" % [(f.get_role_name(), f.get_name()) for f in frames(app)])
buttons = push_buttons(dialog)
for wanted in ("Открыть", "Отмена"):
    if wanted not in buttons:
        fail("the file dialog's buttons are %r, without %s" % (buttons, wanted))
press(find(dialog, "push button", "Отмена"))
if not wait_for(10, lambda: other_frame() is None):
    fail("the file dialog stayed open")

# The same target as the first run: every file is there, so the run asks before replacing.
target = find(frame, "text", "Папка сохранения")
if not target.set_text_contents(pattern):
    fail("target field not set on the Russian desktop")
press(find(frame, "push button", "Переименовать"))
question = wait_for(20, lambda: other_frame("Warning"))
if question is None:
    fail("no question titled Warning: %r" % [(f.get_role_name(), f.get_name()) for f in frames(app)])
buttons = push_buttons(question)
if buttons != ["Yes", "No", "Ignore"]:
    fail("the question's buttons are %r" % buttons)
press(find(question, "push button", "Ignore"))
ok = wait_for(20, report_box)
if ok is None:
    fail("no report box after the Russian run")
report = ok.get_parent()
while report is not None and report.get_role_name() not in ("dialog", "alert", "frame"):
    report = report.get_parent()
if report is None or report.get_name() != "Tobrik" or push_buttons(report) != ["OK"]:
    fail("the report box reads %r with %r" % (report and report.get_name(),
                                              report and push_buttons(report)))
press(ok)
if not wait_for(10, lambda: report_box() is None):
    fail("the report box stayed open")
stop(proc)
print("wayland e2e passed")
