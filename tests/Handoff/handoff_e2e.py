#!/usr/bin/env python3
"""A second start of the real binary hands its file to the first one, which runs in tmux.

Usage: handoff_e2e.py BINARY [unittest options]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from tmux_driver import Player, Songs  # noqa: E402

BINARY = None
MESSAGE = b"Murmurgraph is already running - Handing off your request to the running instance."
WAITING = "Waiting for songs"
# Short sine files, made once for the whole run.
SONGS = Songs("mg-handoff-songs-")


class HandOff(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="mg-handoff-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        # Blocks of this test alone, so that tests side by side and a player the user runs never meet.
        self.blocks = os.path.join(self.work, "blocks")
        os.mkdir(self.blocks, 0o700)
        self.env = dict(os.environ, LANG="C.UTF-8", XDG_RUNTIME_DIR=self.blocks, MURMURGRAPH_AUDIO_OUTPUT="null")

    def program(self, folder):
        """A copy of the binary in a folder of its own, where its configuration file goes."""
        folder = os.path.join(self.work, folder)
        os.makedirs(folder, exist_ok=True)
        copy = os.path.join(folder, "murmurgraph")
        if not os.path.exists(copy):
            shutil.copy(BINARY, copy)
        return copy

    def start_first(self, *args):
        """Starts the running instance in tmux and waits for its waiting screen."""
        player = Player(BINARY, *args, runtime=self.blocks)
        self.addCleanup(player.close)
        if not args:
            player.wait_for_text(WAITING)
        return player

    def wait_for(self, player, ready, what):
        return "\n".join(player.wait_for(lambda rows: ready("\n".join(rows)), what=what))

    def show_info(self, player):
        # The overlay then keeps the song's name on screen.
        player.keys("i", pause=0)

    def second(self, *args, cwd=None, folder="second"):
        return subprocess.run([self.program(folder)] + list(args), cwd=cwd or self.work, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=20)

    def expect_handed_off(self, result):
        self.assertEqual(result.stdout, MESSAGE, "the second start's output")
        self.assertEqual(result.returncode, 0)

    def expect_song(self, player, name):
        self.wait_for(player, lambda s: "Song: " + name in s and WAITING not in s, "song " + name)

    def expect_still_waiting(self, player):
        # One text is taken per frame; a second of frames shows that none came.
        time.sleep(1.0)
        shown = player.text()
        self.assertIn(WAITING, shown)
        self.assertNotIn("Song: ", shown)

    def test_path_is_added_by_the_running_instance(self):
        player = self.start_first()
        self.show_info(player)
        song = SONGS.song("handed.wav")
        result = self.second(song)
        self.expect_handed_off(result)
        self.expect_song(player, "handed.wav")
        self.assertFalse(os.path.exists(os.path.join(self.work, "second", ".murmurgraph")),
                         "the second start wrote a configuration file")
        self.assertTrue(player.running())

    def test_relative_path_from_another_folder(self):
        player = self.start_first()
        self.show_info(player)
        song = SONGS.song("relative.wav")
        elsewhere = os.path.join(self.work, "elsewhere")
        os.mkdir(elsewhere)
        shutil.copy(song, os.path.join(elsewhere, "relative.wav"))
        self.expect_handed_off(self.second("relative.wav", cwd=elsewhere))
        self.expect_song(player, "relative.wav")

    def test_starts_that_hand_nothing(self):
        player = self.start_first()
        self.show_info(player)
        song = SONGS.song("never.wav")
        for args in [(), ("",), ("", song)]:
            with self.subTest(args=args):
                self.expect_handed_off(self.second(*args))
        self.expect_still_waiting(player)

    def test_only_the_first_of_three_paths(self):
        player = self.start_first()
        self.show_info(player)
        first, other, third = (SONGS.song(n) for n in ("one.wav", "two.wav", "three.wav"))
        self.expect_handed_off(self.second(first, other, third))
        self.expect_song(player, "one.wav")
        # With one song in the playlist, the next song is that song again.
        player.keys("]", pause=0)
        time.sleep(1.0)
        self.expect_song(player, "one.wav")
        shown = player.text()
        self.assertNotIn("two.wav", shown)
        self.assertNotIn("three.wav", shown)

    def test_long_path_arrives_as_its_first_511_bytes(self):
        player = self.start_first()
        self.show_info(player)
        # A real file whose absolute path is exactly 511 bytes, handed over with 89 more.
        base = os.path.join(self.work, "deep")
        name = "tail.wav"
        parts, length = [], len(base) + 1 + len(name)
        while length < 511:
            part = "d" * min(200, 511 - length - 1)
            parts.append(part)
            length += len(part) + 1
        folder = os.path.join(base, *parts)
        path = os.path.join(folder, name)
        self.assertEqual(len(path), 511)
        os.makedirs(folder)
        shutil.copy(SONGS.song("tail.wav"), path)
        self.expect_handed_off(self.second(path + "x" * 89))
        self.expect_song(player, name)

    def test_starts_at_the_same_time_all_arrive(self):
        player = self.start_first()
        self.show_info(player)
        names = ["a1.wav", "a2.wav", "a3.wav", "a4.wav"]
        songs = [SONGS.song(n) for n in names]
        starts = [subprocess.Popen([self.program("second"), song], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE) for song in songs]
        for start in starts:
            out, _ = start.communicate(timeout=20)
            self.assertEqual((out, start.returncode), (MESSAGE, 0))
        # Each arrival becomes the current song; going back through the playlist shows them all.
        seen = set()
        for _ in range(len(names) + 1):
            shown = self.wait_for(player, lambda s: "Song: " in s, "a song")
            seen.update(n for n in names if "Song: " + n in shown)
            player.keys("[", pause=0)
            time.sleep(0.5)
        self.assertEqual(seen, set(names))

    def test_next_start_runs_after_the_first_ended(self):
        for ending in ("ctrl-c", "sigkill"):
            with self.subTest(ending=ending):
                player = self.start_first()
                if ending == "ctrl-c":
                    player.keys("C-c", pause=0)
                else:
                    os.kill(player.pid, 9)
                player.exit_status()  # fails when the first instance does not end
                # The next start finds no running instance: it shows its own waiting screen.
                following = self.start_first()
                self.assertTrue(following.running())
                following.close()


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    try:
        unittest.main(verbosity=2)
    finally:
        SONGS.close()
