#!/usr/bin/python3
"""Reads the running program's accessibility tree (AT-SPI), as a screen reader does, so the
road walk can wait for a screen by what it shows and can point the mouse at a control by its
label. Needs the session bus the walk starts and the program started with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.

    road_a11y.py dump                       the shown objects: role, name, states, extents
    road_a11y.py find NAME [ROLE] [SECONDS] waits for a shown object so named (case and
                                            surrounding space ignored; "~TEXT" matches a part);
                                            prints its centre on the screen: X Y
    road_a11y.py locate NAME [ROLE]         the centre of an object so named, also when it is
                                            scrolled out of view (maybe off the screen)
    road_a11y.py gone NAME [SECONDS]        waits until no shown object is so named
    road_a11y.py is-focused NAME [SECONDS]  succeeds when the focused object is so named
                                            (waiting up to SECONDS for it; none: at once)
    road_a11y.py focused                    the role and name of the object with the focus
    road_a11y.py watch FILE                 follows the program's focus events: FILE holds
                                            the role and name of the object that took the
                                            focus last (is-focused reads it first)
    road_a11y.py steer NAME [ROLE]          the arrow key that brings the focus nearer to the
                                            object so named: Up or Down while it lies on
                                            another row, Left or Right on the same row

A NAME "@key" stands for that key's text in the string table of the language ROAD_LANG
(app/l10n/strings/<lang>.tsv; English when unset), "~@key" a part that is that text; "#role" names the first object of that
role (a password field has no name).
"""
import os
import re
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

PROGRAM = "tivalo"
STRINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "l10n", "strings")

# get_component_iface is the binding's only way to the extents in this version of the library.
warnings.filterwarnings("ignore", category=DeprecationWarning)


def resolve(name):
    """The text a NAME stands for: "@key" is looked up in the string table ("~@key": a part
    that is that key's text)."""
    if name.startswith("~@"):
        return "~" + resolve(name[1:])
    if not name.startswith("@"):
        return name
    key = name[1:]
    language = os.environ.get("ROAD_LANG") or "en"
    with open(os.path.join(STRINGS, language + ".tsv"), encoding="utf-8") as table:
        for line in table:
            if line.startswith(key + "\t"):
                text = line.rstrip("\n").split("\t", 1)[1]
                text = re.sub(r"\\u([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text)
                return text.replace("\\n", " ").replace("\\t", " ").replace("\\\\", "\\")
    raise SystemExit(f"road_a11y: no key {key!r} in the {language} string table")


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and (app.get_name() or "").lower().startswith(PROGRAM):
            return app
    return None


def shown(obj):
    try:
        states = obj.get_state_set()
    except gi.repository.GLib.Error:
        return False
    return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)


def extents(obj):
    try:
        box = obj.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
    except (AttributeError, gi.repository.GLib.Error):
        return None
    return box.x, box.y, box.width, box.height


def walk(obj, depth=0, hidden=False):
    """The shown objects under obj, depth first; hidden subtrees are skipped unless `hidden`
    (a focused control scrolled out of view still has the focus)."""
    try:
        count = obj.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(count):
        try:
            child = obj.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        if child is None or not (hidden or shown(child)):
            continue
        yield child, depth
        yield from walk(child, depth + 1, hidden)


def describe(obj):
    try:
        name = obj.get_name() or ""
        role = obj.get_role_name() or ""
    except gi.repository.GLib.Error:
        return None
    return role, name


def matches(name, wanted):
    name = " ".join(name.split()).casefold()
    if wanted.startswith("~"):
        return wanted[1:].casefold() in name
    return name == " ".join(wanted.split()).casefold()


def on_screen(box):
    return box is not None and box[2] > 0 and box[3] > 0 and box[0] + box[2] > 0 and box[1] + box[3] > 0


def find(wanted, role=None, hidden=False):
    app = application()
    if app is None:
        return None
    for obj, _ in walk(app, hidden=hidden):
        described = describe(obj)
        if described is None:
            continue
        if role and described[0] != role:
            continue
        if matches(described[1], wanted) or wanted == "#" + described[0]:
            box = extents(obj)
            if on_screen(box):
                return box
    return None


def states_of(obj):
    try:
        return obj.get_state_set()
    except gi.repository.GLib.Error:
        return None


def focused_object(app):
    """The innermost object with the keyboard focus, or None. Only one chain of objects holds
    the focus at a time: the focused control and the focus scopes around it (a dialog and the
    field in it both say they have it). So the search reads the tree only until it meets the
    chain, then follows the chain alone: the rest of the tree (the pages under the player hold
    thousands of objects) is never read. Children are read from the last one, the topmost page
    of a stack. Visible subtrees first; a hidden one (all its objects hidden) only when no
    visible object has the focus. A control scrolled out of view is visible, not shown."""

    def children(obj):
        try:
            count = obj.get_child_count()
        except gi.repository.GLib.Error:
            return
        for i in reversed(range(count)):
            try:
                child = obj.get_child_at_index(i)
            except gi.repository.GLib.Error:
                continue
            if child is not None:
                yield child

    def innermost(obj):
        # obj has the focus: the deepest focused object of its subtree, or obj itself.
        return search(obj, False) or search(obj, True) or obj

    def search(obj, hidden):
        # The innermost focused object under obj, None when none is; hidden subtrees are
        # skipped unless `hidden`.
        for child in children(obj):
            states = states_of(child)
            if states is None:
                continue
            if not hidden and not states.contains(Atspi.StateType.VISIBLE):
                continue
            if states.contains(Atspi.StateType.FOCUSED):
                return innermost(child)
            found = search(child, hidden)
            if found is not None:
                return found
        return None

    return search(app, False) or search(app, True)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = argv[1]
    if command == "dump":
        app = application()
        if app is None:
            print("no program on the accessibility bus", file=sys.stderr)
            return 1
        for obj, depth in walk(app):
            described = describe(obj)
            if described is None:
                continue
            states = obj.get_state_set()
            marks = "".join(mark for state, mark in ((Atspi.StateType.FOCUSED, " [focused]"),
                                                     (Atspi.StateType.FOCUSABLE, " [focusable]"))
                            if states.contains(state))
            print(f"{'  ' * depth}{described[0]} {described[1]!r} {extents(obj)}{marks}")
        return 0
    if command == "find":
        wanted = resolve(argv[2])
        role = argv[3] if len(argv) > 3 and argv[3] else None
        deadline = time.monotonic() + (float(argv[4]) if len(argv) > 4 else 20)
        while True:
            box = find(wanted, role)
            if box is not None:
                print(box[0] + box[2] // 2, box[1] + box[3] // 2)
                return 0
            if time.monotonic() > deadline:
                print(f"road_a11y: nothing named {wanted!r} is shown", file=sys.stderr)
                return 1
            time.sleep(0.2)
    if command == "locate":
        # Like find, once, and also for an object scrolled out of view: where it is now.
        box = find(resolve(argv[2]), argv[3] if len(argv) > 3 and argv[3] else None, hidden=True)
        if box is None:
            print(f"road_a11y: nothing named {argv[2]!r}", file=sys.stderr)
            return 1
        print(box[0] + box[2] // 2, box[1] + box[3] // 2)
        return 0
    if command == "gone":
        wanted = resolve(argv[2])
        deadline = time.monotonic() + (float(argv[3]) if len(argv) > 3 else 20)
        # A tree that cannot be read (the program not on the bus for a moment) proves nothing.
        while application() is None or find(wanted) is not None:
            if time.monotonic() > deadline:
                print(f"road_a11y: {wanted!r} is still shown", file=sys.stderr)
                return 1
            time.sleep(0.2)
        return 0
    if command == "watch":
        # Runs until killed. A busy program answers each question of a tree walk late (a
        # full-HD frame of the software renderer at a time), so a reading of its tree can
        # outlast controls that hide after 4 s; its focus events come by themselves.
        path = argv[2]

        def focus_taken(event):
            described = describe(event.source)
            if described is None:
                return
            with open(path + ".new", "w", encoding="utf-8") as out:
                out.write(f"{described[0]}\t{described[1]}\n")
            os.replace(path + ".new", path)

        # "focus:" alone: the focus events are all the walk needs. (A listener for state
        # changes has Qt report every change of what is shown; with one, a combo box's list
        # rows left on the overlay once crashed the program as the setup form went, which
        # the shared choice no longer leaves.)
        listener = Atspi.EventListener.new(focus_taken)
        listener.register("focus:")
        Atspi.event_main()
        return 0
    if command == "focused":
        app = application()
        if app is None:
            return 1
        obj = focused_object(app)
        focused = describe(obj) if obj is not None else None
        if focused is None:
            return 1
        print(f"{focused[0]}\t{focused[1]}")
        return 0
    if command == "steer":
        # The arrow a remote user presses to bring the focus nearer to NAME: up or down
        # while it lies on another row, left or right on the same row.
        wanted = resolve(argv[2])
        role = argv[3] if len(argv) > 3 and argv[3] else None
        app = application()
        if app is None:
            return 1
        obj = focused_object(app)
        focused = extents(obj) if obj is not None else None
        target = find(wanted, role) or find(wanted, role, hidden=True)
        if target is None:
            print(f"road_a11y: nothing named {wanted!r}", file=sys.stderr)
            return 1
        if focused is None or not on_screen(focused):
            print("Down")
            return 0
        fx, fy, fw, fh = focused
        tx, ty, tw, th = target
        if ty + th / 2 < fy:
            print("Up")
        elif ty + th / 2 > fy + fh:
            print("Down")
        else:
            print("Left" if tx + tw / 2 < fx + fw / 2 else "Right")
        return 0
    if command == "is-focused":
        wanted = resolve(argv[2])
        deadline = time.monotonic() + (float(argv[3]) if len(argv) > 3 else 0)

        def is_wanted(focused):
            return focused is not None and (matches(focused[1], wanted) or wanted == "#" + focused[0])

        def focused_now():
            app = application()
            obj = focused_object(app) if app is not None else None
            return describe(obj) if obj is not None else None

        # The focus events the walk's watcher wrote (ROAD_FOCUS_FILE) answer at once; the tree
        # is read when there is no watcher, and once more at the end before failing.
        watched = os.environ.get("ROAD_FOCUS_FILE")
        while True:
            if watched:
                try:
                    with open(watched, encoding="utf-8") as taken:
                        if is_wanted(tuple(taken.read().rstrip("\n").split("\t", 1) + [""])[:2]):
                            return 0
                except OSError:
                    pass
            elif is_wanted(focused_now()):
                return 0
            if time.monotonic() >= deadline:
                return 0 if watched and is_wanted(focused_now()) else 1
            time.sleep(0.1)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
