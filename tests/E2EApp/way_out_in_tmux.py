#!/usr/bin/env python3
"""Where the player leaves the cursor: after each way out, what the shell prints next stands on a line
of its own below the picture, which stays as it was drawn.

Usage: way_out_in_tmux.py PATH/TO/murmurgraph [unittest arguments]
"""
import os
import signal
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import tmux_driver  # noqa: E402
from tmux_driver import Songs, wait_until  # noqa: E402

BINARY = None
MARKER = "AFTER-THE-PLAYER"
SONGS = Songs("way-out-")


class Player(tmux_driver.Player):
    PAUSE = 0.25


def song(name):
    return SONGS.song(name, seconds=60, rate=48000)


class WayOut(unittest.TestCase):
    def start(self, *args):
        self.player = Player(BINARY, *args, after=MARKER)
        self.addCleanup(self.player.close)

    def rows(self):
        return [row.rstrip() for row in self.player.screen()]

    def quit_from_the_menu(self):
        self.player.keys("Escape")
        self.player.wait_for_text(" File   Edit   Help")
        self.player.keys("Enter", "Up", "Enter")

    def assert_ended_cleanly(self, status):
        # A crash on the way out would still print the marker: the status and the modes tell.
        self.assertEqual(self.player.exit_status(), status)
        self.assertTrue(self.player.terminal_restored(), self.player.modes_after())

    def assert_marker_below_the_picture(self, still_drawn):
        # The program has ended by now, so the driver's waits on the screen would give up at once.
        if not wait_until(lambda: MARKER in self.player.text()):
            self.fail("no %r on the screen:\n%s" % (MARKER, self.player.text()))
        rows = self.rows()
        marker = rows.index(MARKER) if MARKER in rows else self.fail("the marker shares its row:\n" + "\n".join(rows))
        self.assertEqual([r for r in rows[marker + 1:] if r], [], "\n".join(rows))
        # Nothing drawn was cleared or written over on the way out.
        self.assertTrue(any(still_drawn in r for r in rows[:marker]), "\n".join(rows))

    def test_quit_from_the_waiting_screen(self):
        self.start()
        self.player.wait_for_text("Waiting for songs")
        self.quit_from_the_menu()
        self.assert_marker_below_the_picture("Drag in a music file or")
        self.assert_ended_cleanly(0)

    def test_quit_while_playing(self):
        self.start(song("playing.wav"))
        self.player.keys("i")  # the overlay stays up
        self.player.wait_for_text("Song: playing.wav")
        self.quit_from_the_menu()
        self.assert_marker_below_the_picture("Song: playing.wav")
        self.assert_ended_cleanly(0)

    def test_quit_while_continues_arrive(self):
        # A continue (SIGCONT) is what brings key mode back after a stop; during the way out it must not.
        for round in range(8):
            with self.subTest(round=round):
                self.start(song("playing.wav"))
                self.player.keys("Escape")
                self.player.wait_for_text(" File   Edit   Help")
                self.player.keys("Enter", "Up")
                done = threading.Event()
                flood = threading.Thread(target=send_continues, args=(self.player.pid, done))
                flood.start()
                try:
                    self.player.keys("Enter")
                    self.assertEqual(self.player.exit_status(), 0)
                finally:
                    done.set()
                    flood.join()
                self.assertTrue(self.player.terminal_restored(), self.player.modes_after())
                self.player.close()

    def test_ctrl_c_while_playing(self):
        self.start(song("song.wav"))
        self.player.keys("i")
        self.player.wait_for_text("Song: song.wav")
        self.player.keys("C-c")
        self.assert_marker_below_the_picture("Song: song.wav")
        self.assert_ended_cleanly(2)


def send_continues(pid, done):
    """SIGCONT to the process, back to back, until told to stop or the process is gone."""
    while not done.is_set():
        try:
            os.kill(pid, signal.SIGCONT)
        except ProcessLookupError:
            return


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = sys.argv.pop(1)
    try:
        unittest.main(verbosity=2)
    finally:
        SONGS.close()
