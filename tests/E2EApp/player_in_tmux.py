#!/usr/bin/env python3
"""The real player in a 120 x 30 tmux pane: what it shows, how it obeys its keys, how it ends.

Usage: player_in_tmux.py PATH/TO/murmurgraph [unittest arguments]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import tmux_driver  # noqa: E402
from tmux_driver import ROWS, copy_player, environment, read, tmux  # noqa: E402

BINARY = None


class Player(tmux_driver.Player):
    TIMEOUT = 8.0
    PAUSE = 0.25


# Overlay rows on a 30-row console: volume, song name, position.
VOLUME_ROW, SONG_ROW, POSITION_ROW = 26, 27, 28
SQUARE, BLOCK, MIDDLE_DOT = "\u25a0", "\u2588", "\u00b7"


def volume_squares(screen):
    return screen[VOLUME_ROW].count(SQUARE)


def position_seconds(screen):
    found = re.search(r"(\d\d):(\d\d):(\d\d) / \d\d:\d\d:\d\d", screen[POSITION_ROW])
    if not found:
        return None
    h, m, s = (int(g) for g in found.groups())
    return h * 3600 + m * 60 + s


def paused_sign(screen):
    return BLOCK * 2 + "  " + BLOCK * 2 in screen[ROWS - 3]


# Two minutes long, so that no song ends while a test watches it.
SONGS = tmux_driver.Songs("app-e2e-songs-")


def long_song(name, frequency=440):
    return SONGS.song(name, frequency, 120, rate=48000)


class PlayerTest(unittest.TestCase):
    def start(self, *args, **kwargs):
        player = Player(BINARY, *args, **kwargs)
        self.addCleanup(player.close)
        return player


class WaitingAndStartUp(PlayerTest):
    def test_no_files_shows_the_waiting_screen_and_writes_the_default_configuration(self):
        player = self.start()
        screen = player.wait_for_text("Waiting for songs")
        self.assertEqual(screen[13][48:66], "Waiting for songs ")
        self.assertRegex(screen[13][66:71], r"^[.,/^`*+_]{5}$")
        self.assertEqual(screen[14][57:62], f"{MIDDLE_DOT} {MIDDLE_DOT} {MIDDLE_DOT}")
        self.assertEqual(screen[15][48:71], "Drag in a music file or")
        self.assertEqual(screen[16][48:71], "press ESC for the menu!")
        self.assertEqual(screen[17].strip() + screen[18].strip(), "")
        self.assertEqual(screen[19][35:84], "Made with FMOD by Firelight Technologies Pty Ltd.")
        config = player.config_path()
        self.assertTrue(os.path.exists(config))
        self.assertIn("DJVisualizerID", read(config))

    def test_a_file_dropped_onto_the_terminal_plays(self):
        song = long_song("dropped song.wav")
        player = self.start()
        player.wait_for_text("Waiting for songs")
        player.type(f"'{song}' ")  # as a Linux terminal types a dropped file
        player.wait_for_text("dropped song.wav")
        screen = player.wait_for(lambda s: "Waiting for songs" not in "".join(s), what="the waiting screen to go")
        self.assertIn("Song: ", screen[SONG_ROW])

    def test_a_pasted_line_plays(self):
        player = self.start()
        player.wait_for_text("Waiting for songs")
        player.keys("i")  # keep the overlay up
        # tmux pastes a line end as the Enter key (CR) unless told to keep it (-r).
        for name, ending, keep in (("pasted lf.wav", "\n", False), ("pasted raw lf.wav", "\n", True),
                                   ("pasted crlf.wav", "\r\n", True)):
            with self.subTest(name=name):
                tmux("set-buffer", "-b", "line", long_song(name) + ending)
                tmux("paste-buffer", "-b", "line", *(["-r"] if keep else []), "-t", player.session)
                player.wait_for_text("Song: " + name)


class Playing(PlayerTest):
    def setUp(self):
        self.first = long_song("first.wav", 440)
        self.second = long_song("second.wav", 660)
        # The last file given plays first.
        self.player = self.start(self.first, self.second)
        self.player.keys("i")  # keep the overlay up
        self.player.wait_for_text("second.wav")

    def position(self):
        return position_seconds(self.player.wait_for(lambda s: position_seconds(s) is not None, what="the position"))

    def test_the_overlay_shows_the_song_and_its_time_advances(self):
        screen = self.player.screen()
        self.assertIn("Song: second.wav", screen[SONG_ROW])
        self.assertIn(" Vol: <", screen[VOLUME_ROW])
        start = self.position()
        time.sleep(2.2)
        self.assertGreaterEqual(self.position(), start + 2)

    def test_space_pauses_and_resumes(self):
        self.player.keys("Space")
        screen = self.player.wait_for(paused_sign, what="the pause sign")
        held = position_seconds(screen)
        time.sleep(1.5)
        self.assertEqual(self.position(), held)
        self.player.keys("Space")
        self.player.wait_for(lambda s: not paused_sign(s), what="the pause sign to go")
        time.sleep(1.5)
        self.assertGreater(self.position(), held)

    def test_plus_and_minus_change_the_volume(self):
        self.assertEqual(volume_squares(self.player.screen()), 18)  # 0.9 of 20
        self.player.keys("+")
        self.player.wait_for(lambda s: volume_squares(s) == 20, what="a full volume bar")
        self.player.keys("-", "-", "-")
        # 0.7 of 20 squares; single-precision steps may land either side of 14.
        self.player.wait_for(lambda s: volume_squares(s) in (14, 15), what="three steps down")

    def test_arrows_jump_forward_and_back(self):
        before = self.position()
        self.player.keys("Right")
        self.player.wait_for(lambda s: (position_seconds(s) or 0) >= before + 15, what="a jump forward")
        self.player.keys("Right")
        ahead = self.position()
        self.player.keys("Left")
        later = self.position()
        self.assertLessEqual(later, ahead - 13)

    def test_next_and_previous_song(self):
        self.player.keys(">")
        self.player.wait_for_text("Song: first.wav")
        self.player.keys(">")
        self.player.wait_for_text("Song: second.wav")  # the playlist loops
        self.player.keys("<")
        self.player.wait_for_text("Song: first.wav")

    def test_debug_line_and_next_visualizer(self):
        self.player.keys("d")
        screen = self.player.wait_for_text("[ vname: waveform lite")
        self.assertTrue(screen[0].startswith("[ argv0: ./murmurgraph"))
        self.assertRegex(screen[1], r"^\[ utime: 0h 0m \d+s")
        self.assertRegex(screen[2], r"^\[ c/sec: \d+ per second \(delay yield/c\)")
        self.player.keys("0")
        self.player.wait_for_text("[ vname: particle")
        self.player.keys("0")
        self.player.wait_for_text("[ vname: spectrum")
        self.player.keys("d")
        self.player.wait_for(lambda s: "[ vname:" not in "".join(s), what="the debug line to go")

    def test_i_lets_the_overlay_fade(self):
        self.player.keys("i")  # info off again: the overlay fades within two seconds
        self.player.wait_for(lambda s: "Song:" not in s[SONG_ROW], timeout=5, what="the overlay to fade")


class ArrivingDuringALongStart(PlayerTest):
    """Two thousand files on the command line go in a few each frame, the picture already running."""

    COUNT = 2000

    def start_long(self):
        # A list this long does not fit in a tmux command: a script in the player's folder passes it.
        folder = tempfile.mkdtemp(prefix="murmurgraph-long-start-")
        copy_player(BINARY, folder)
        with open(os.path.join(folder, "songs"), "w") as f:
            f.write("\n".join([long_song("first.wav")] * (self.COUNT - 1) + [long_song("last.wav", 550)]))
        script = os.path.join(folder, "start")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nset -f\nexec ./murmurgraph $(cat songs)\n")
        os.chmod(script, 0o755)
        player = tmux_driver.Session("./start", folder=folder)
        self.addCleanup(player.close)
        return player

    def hand_off(self, player, song):
        folder = tempfile.mkdtemp(prefix="murmurgraph-second-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return subprocess.run([copy_player(BINARY, folder), song], env=dict(os.environ, **environment(player.runtime)),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)

    def test_a_hand_off_and_a_drop_join_after_the_command_line_and_play(self):
        handed, dropped = long_song("handed.wav", 660), long_song("dropped.wav", 770)
        player = self.start_long()
        player.keys("i")
        player.wait_for_text("Song: first.wav", timeout=30)
        self.assertNotIn("Song: last.wav", player.text(), "the command line was all in before anything came")
        second = self.hand_off(player, handed)
        self.assertEqual((second.returncode, second.stderr), (0, b""))
        self.assertIn(b"Handing off your request", second.stdout)
        player.type(f"'{dropped}' ")

        # What came last plays once the command line is in, and nothing takes its place.
        player.wait_for_text("Song: dropped.wav", timeout=90)
        time.sleep(1.0)
        self.assertIn("Song: dropped.wav", player.screen()[SONG_ROW])
        # The playlist ends on the command line's last file, the hand-off and the drop.
        player.keys(">")
        player.wait_for_text("Song: first.wav")
        for name in ("dropped.wav", "handed.wav", "last.wav"):
            player.keys("<")
            player.wait_for_text("Song: " + name)


class Menus(PlayerTest):
    def setUp(self):
        self.player = self.start(long_song("menu song.wav"))
        self.player.wait_for_text("menu song.wav")

    def open_bar(self):
        self.player.keys("Escape")
        return self.player.wait_for(lambda s: s[0].startswith(" File   Edit   Help  "), what="the menu bar")

    def test_esc_opens_the_bar_and_closes_it(self):
        self.open_bar()
        self.player.keys("Escape")
        self.player.wait_for(lambda s: not s[0].startswith(" File   Edit "), what="the bar to close")

    def test_help_about_shows_the_framed_box_and_enter_closes_it(self):
        self.open_bar()
        self.player.keys("Left", "Enter", "Enter")  # wraps to " Help  ", opens it, chooses "About"
        screen = self.player.wait_for_text("[ Ok ]")
        self.assertEqual(screen[9][37], "\u2554")
        self.assertEqual(screen[9][80], "\u2557")
        self.assertEqual(screen[20][37], "\u255a")
        self.assertEqual(screen[20][80], "\u255d")
        self.assertEqual(screen[9][38:80], "\u2550" * 42)
        self.assertEqual([screen[row][39:79].rstrip() for row in range(11, 17)],
                         ["Murmurgraph is a command-line program na", "vigated exclusively by keyboard. If you",
                          "want to play a song, you can drag it in", "to add it to the playlist, or select mul",
                          "tiple and pass them as command line agum", "ents!"])
        self.assertEqual(screen[17][38:80].strip(), "")
        self.assertEqual(screen[18][73:79], "[ Ok ]")
        self.player.keys("Enter")
        screen = self.player.wait_for(lambda s: "[ Ok ]" not in "".join(s), what="the box to close")
        self.assertTrue(screen[0].startswith(" File   Edit   Help  "))
        self.assertEqual(screen[1][16:21], "About")

    def test_help_keyboard_commands(self):
        self.open_bar()
        self.player.keys("Left", "Enter", "Down", "Enter")
        screen = self.player.wait_for_text("(*navigates menu if open)")
        self.assertEqual(screen[9][47:64], "    + : Volume Up")
        self.assertEqual(screen[19][47:72], "(*navigates menu if open)")
        self.assertEqual(screen[21][66:72], "[ Ok ]")

    def test_set_visualizer_lists_the_visualizers_and_switches(self):
        self.player.keys("d")
        self.player.wait_for_text("[ vname: waveform lite")
        self.open_bar()
        self.player.keys("Right", "Enter", "Down", "Down", "Enter")
        screen = self.player.wait_for_text("waveform lite")
        # Inside the visualizer box, not over the bar.
        self.assertEqual([screen[row][53:66].rstrip() for row in range(8, 12)],
                         ["spectrum", "waveform", "waveform lite", "particle"])
        self.assertEqual(screen[6][51], "\u2554")
        self.assertTrue(screen[0].startswith(" File   Edit   Help  "))
        self.player.keys("Enter")  # "spectrum"; the list stays open
        self.player.wait_for_text("waveform lite")
        self.player.keys("Escape", "Escape", "Escape")  # the drop-down covers the debug line's name
        self.player.wait_for_text("[ vname: spectrum")

    def test_next_visualizer_from_the_edit_menu(self):
        self.player.keys("d")
        self.player.wait_for_text("[ vname: waveform lite")
        self.open_bar()
        self.player.keys("Right", "Enter", "Down", "Down", "Down", "Enter")
        self.player.keys("Escape", "Escape")
        self.player.wait_for_text("[ vname: particle")

    def test_file_hide_closes_the_menus(self):
        self.open_bar()
        self.player.keys("Enter", "Down", "Enter")
        self.player.wait_for(lambda s: not s[0].startswith(" File ") and "Hide" not in s[2],
                             what="the menus to close")
        self.player.keys("d")  # the keys act on the player again
        self.player.wait_for_text("[ vname:")

    def test_file_quit_ends_with_status_0_and_a_usable_terminal(self):
        self.open_bar()
        self.player.keys("Enter", "Up", "Enter")
        self.assertEqual(self.player.exit_status(), 0)
        self.assertTrue(self.player.terminal_restored())


class Ending(PlayerTest):
    def test_ctrl_c_ends_with_status_2_and_a_usable_terminal(self):
        player = self.start(long_song("ctrl c.wav"))
        player.wait_for_text("ctrl c.wav")
        player.keys("C-c")
        self.assertEqual(player.exit_status(), 2)
        self.assertTrue(player.terminal_restored())

    def test_an_error_at_start_up_restores_the_terminal_and_fails(self):
        # A visualizer name the player lacks ends start-up with an error.
        player = self.start(config="DJVisualizerID=no such visualizer\n")
        self.assertNotEqual(player.exit_status(), 0)
        self.assertNotIn(player.exit_status(), (134, 139))  # no abort, no crash
        self.assertTrue(player.terminal_restored())
        self.assertIn("Invalid/incorrect visualizer config provided!", player.errors())


def main():
    global BINARY
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv.pop(1))
    try:
        unittest.main(verbosity=2)
    finally:
        SONGS.close()


if __name__ == "__main__":
    main()
