#!/usr/bin/env python3
"""The virtual screen on a real display (Xvfb of 1280x800, no window manager), with the SDL
presenter and screendemo's windows: without PLATFORM_SCREEN the screen takes the display's size and
the presenter's window shows it pixel for pixel, and it follows the window when the window is
resized; a set PLATFORM_SCREEN larger than the display is shown scaled down. Usage:
screen_fit.py BIN_DIR WORK_DIR. Skips (77) where e2e.py skips, for the same tools."""
import os
import shutil
import signal
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
import xshot  # noqa: E402

DESKTOP = (36, 84, 96)      # the colour screendemo paints the whole desktop with at its start


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        e2e.fail("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def main(bin_dir, work):
    unable = e2e.missing_tools("screen_fit")
    if unable is not None:
        return unable
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    home = os.path.join(work, "home")
    os.makedirs(home)
    display = e2e.start_xvfb("1280x800")
    screen = xshot.Display(display)
    env = dict(os.environ, DISPLAY=display, PLATFORM_PRESENTER="sdl", PLATFORM_AUDIO="null",
               PLATFORM_OFFLINE="1", PLATFORM_SESSION="screen-fit-%d" % os.getpid(),
               PLATFORM_HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home,
               DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-bus"))
    for name in ("WAYLAND_DISPLAY", "PLATFORM_SCREEN", "PLATFORM_EXIT_AFTER"):
        env.pop(name, None)

    def xdo(*args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=env, check=True,
                              timeout=20, stdout=subprocess.PIPE).stdout.decode()

    def presenter_window():
        def found():
            try:
                return xdo("search", "--name", "^Tessaly screen$").split()
            except subprocess.CalledProcessError:
                return None
        return e2e.poll("the presenter's window", found, timeout=60)[0]

    def geometry(window):
        shell = dict(line.split("=", 1) for line in xdo("getwindowgeometry", "--shell", window).split())
        return int(shell["X"]), int(shell["Y"]), int(shell["WIDTH"]), int(shell["HEIGHT"])

    def shows_desktop(x, y):
        return screen.grab(x, y, 1, 1).pixel(x, y) == DESKTOP

    def run(name, extra):
        shot = os.path.join(work, name + ".png")
        log = open(os.path.join(work, name + ".log"), "ab")
        demo = subprocess.Popen([os.path.join(bin_dir, "screendemo"), "120"],
                                env=dict(env, PLATFORM_SCREENSHOT=shot, **extra),
                                stdout=log, stderr=subprocess.STDOUT)
        e2e.started.append(demo)
        return demo, shot

    def stop(demo):
        # The session's end closes the demo's windows; it saves the screen as it leaves.
        demo.send_signal(signal.SIGTERM)
        if demo.wait(timeout=60) != 0:
            e2e.fail("screendemo ended with %d" % demo.returncode)

    # No PLATFORM_SCREEN: the screen is the display's, shown pixel for pixel over all of it.
    demo, shot = run("follows", {})
    window = presenter_window()
    e2e.poll("the window to fill the display", lambda: geometry(window) == (0, 0, 1280, 800))
    e2e.poll("the desktop's bottom right pixel on the display's", lambda: shows_desktop(1279, 799))
    screen.grab().save_png(os.path.join(work, "follows-display.png"))
    # The window resized: the screen takes its size.
    xdo("windowsize", window, 1000, 700)
    e2e.poll("the window's new size", lambda: geometry(window)[2:] == (1000, 700))
    e2e.poll("the demo told of the screen's new size",
             lambda: "the screen is now 1000x700" in open(os.path.join(work, "follows.log")).read())
    e2e.poll("the desktop's bottom right pixel at the window's", lambda: shows_desktop(999, 699))
    stop(demo)
    if png_size(shot) != (1000, 700):
        e2e.fail("the screen saved is %dx%d, not the window's 1000x700" % png_size(shot))

    # A set size larger than the display: shown whole, scaled down to 2/3.
    demo, shot = run("scaled", {"PLATFORM_SCREEN": "1920x1080"})
    window = presenter_window()
    e2e.poll("the scaled window", lambda: geometry(window)[2:] == (1280, 720))
    stop(demo)
    if png_size(shot) != (1920, 1080):
        e2e.fail("the screen saved is %dx%d, not the set 1920x1080" % png_size(shot))
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        rc = main(sys.argv[1], sys.argv[2])
    finally:
        e2e.cleanup()
    sys.exit(rc)
