#!/usr/bin/env python3
"""Where the player leaves the cursor: after each way out, what the shell prints next stands on a line
of its own below the picture, which stays as it was drawn.

Usage: way_out_in_tmux.py PATH/TO/murmurgraph [unittest arguments]
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import player_folder

FOLDER = None
SOCKET = "way-out-%d" % os.getpid()
MARKER = "AFTER-THE-PLAYER"


def tmux(*args):
    return subprocess.run(["tmux", "-L", SOCKET, *args], check=True, capture_output=True, text=True).stdout


class WayOut(unittest.TestCase):
    def start(self, *args):
        self.session = "s-%s" % self._testMethodName
        runtime = tempfile.mkdtemp(dir=FOLDER, prefix="run-")
        command = "env LANG=C.UTF-8 MURMURGRAPH_AUDIO_OUTPUT=null XDG_RUNTIME_DIR=%s %s; echo %s; sleep 600" % (
            shlex.quote(runtime), shlex.join([FOLDER + "/murmurgraph", *args]), MARKER)
        tmux("new-session", "-d", "-s", self.session, "-x", "120", "-y", "30", "-c", FOLDER, command)
        self.addCleanup(lambda: subprocess.run(["tmux", "-L", SOCKET, "kill-session", "-t", self.session],
                                               capture_output=True))

    def rows(self):
        return [row.rstrip() for row in tmux("capture-pane", "-p", "-t", self.session).split("\n")[:30]]

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not any(text in row for row in self.rows()):
            if time.monotonic() > deadline:
                self.fail("no %r on the screen:\n%s" % (text, "\n".join(self.rows())))
            time.sleep(0.1)

    def keys(self, *keys):
        for key in keys:
            tmux("send-keys", "-t", self.session, key)
            time.sleep(0.25)

    def quit_from_the_menu(self):
        self.keys("Escape")
        self.wait_for(" File   Edit   Help")
        self.keys("Enter", "Up", "Enter")

    def assert_marker_below_the_picture(self, still_drawn):
        self.wait_for(MARKER)
        rows = self.rows()
        marker = rows.index(MARKER) if MARKER in rows else self.fail("the marker shares its row:\n" + "\n".join(rows))
        self.assertEqual([r for r in rows[marker + 1:] if r], [], "\n".join(rows))
        # Nothing drawn was cleared or written over on the way out.
        self.assertTrue(any(still_drawn in r for r in rows[:marker]), "\n".join(rows))

    def test_quit_from_the_waiting_screen(self):
        self.start()
        self.wait_for("Waiting for songs")
        self.quit_from_the_menu()
        self.assert_marker_below_the_picture("Drag in a music file or")

    def test_quit_while_playing(self):
        shutil.copy(os.path.join(FOLDER, "song.wav"), os.path.join(FOLDER, "playing.wav"))
        self.start(os.path.join(FOLDER, "playing.wav"))
        self.keys("i")  # the overlay stays up
        self.wait_for("Song: playing.wav")
        self.quit_from_the_menu()
        self.assert_marker_below_the_picture("Song: playing.wav")

    def test_ctrl_c_while_playing(self):
        self.start(os.path.join(FOLDER, "song.wav"))
        self.keys("i")
        self.wait_for("Song: song.wav")
        self.keys("C-c")
        self.assert_marker_below_the_picture("Song: song.wav")


def main():
    global FOLDER
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    FOLDER = player_folder.make(sys.argv.pop(1), "way-out-")
    try:
        unittest.main(verbosity=2)
    finally:
        subprocess.run(["tmux", "-L", SOCKET, "kill-server"], capture_output=True)
        shutil.rmtree(FOLDER, ignore_errors=True)


if __name__ == "__main__":
    main()
