#!/usr/bin/env python3
"""Faults from outside, on the real player in tmux: a configuration file of random bytes, song files
that vanish or change while they play, and paths that are no audio files. The player goes on (with
the defaults, or with the next song), prints no error, and ends through "Quit" as usual.

Usage: faults_in_tmux.py PATH/TO/murmurgraph [unittest arguments]
"""
import os
import random
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from tmux_driver import ERROR_WORDS, SANITIZERS, Player, make_sine  # noqa: E402

BINARY = None
KEY_NAMES = [b"VolumeDefault", b"VolumeChangeAmount", b"DJLooping", b"DJOverlayAlwaysOn", b"DJPerLoopSleepMS",
             b"SkipForwardSeconds", b"SkipBackwardSeconds", b"DJChannelCount", b"DJVisualizerID", b"DJOverlayID"]
SQUARE = "\u25a0"


def random_bytes(seed, size, line_every=None):
    rng = random.Random(seed)
    while True:
        data = bytearray(rng.randrange(256) for _ in range(size))
        if line_every:
            for at in range(line_every, size, line_every):
                data[at] = 10
        # Random bytes that happen to spell a setting would be a setting, not noise.
        if not any(name in data for name in KEY_NAMES):
            return bytes(data)


class PlayerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="reliability-faults-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def song(self, name, seconds, frequency=440):
        return make_sine(os.path.join(self.folder, name), frequency, seconds)

    def start(self, *args, config=None):
        player = Player(BINARY, *args, env=SANITIZERS, config=config)
        self.addCleanup(player.close)
        return player

    def playing(self, player, name, timeout=10):
        player.wait_for_text(f"Song: {name}", timeout)

    def assert_quits_cleanly(self, player):
        text = player.text()
        self.assertIsNone(ERROR_WORDS.search(text), text)
        player.quit()
        self.assertEqual(player.exit_status(), 0, player.errors())
        self.assertTrue(player.terminal_restored())
        self.assertEqual(player.errors(), "")


class BrokenConfiguration(PlayerTest):
    """Whatever the file holds, the player starts with the defaults and leaves the file alone."""

    def test_files_of_noise_give_the_defaults(self):
        cases = {
            "random bytes": random_bytes(1, 4096),
            "random lines": random_bytes(2, 8192, line_every=37),
            "zero bytes": b"\0" * 1024,
            "one long line": b"A" * (1 << 20),
            "keys with noise for values": b"".join(name + b"=" + random_bytes(3, 12).replace(b"\n", b"")
                                                   .lstrip(b"0123456789+-. \t\r\x0b\x0c") + b"\n"
                                                   for name in KEY_NAMES[:8]),
        }
        song = self.song("config.wav", 30)
        for name, config in cases.items():
            with self.subTest(name):
                player = self.start(song, config=config)
                self.playing_with_defaults(player)
                with open(player.config_path(), "rb") as f:
                    self.assertEqual(f.read(), config, "the file was rewritten")
                self.assert_quits_cleanly(player)

    def test_a_folder_in_place_of_the_file_gives_the_defaults(self):
        player = self.start(self.song("folder.wav", 30), config=Player.FOLDER)
        self.playing_with_defaults(player)
        self.assertTrue(os.path.isdir(player.config_path()))
        self.assert_quits_cleanly(player)

    def playing_with_defaults(self, player):
        self.playing(player, "", timeout=10)
        player.keys("d", "i", pause=0.3)
        screen = player.wait_for_text("vname:")
        text = "\n".join(screen)
        self.assertIn("delay yield", text)  # DJPerLoopSleepMS 0
        self.assertIn("vname: waveform lite", text)
        volume = next(line for line in screen if "Vol: <" in line)
        self.assertEqual(volume.count(SQUARE), 18, "volume is not 0.9")


class SongFiles(PlayerTest):
    """A song whose file changes under it ends; the next song plays and the program goes on."""

    def test_a_file_that_changes_while_it_plays_ends_its_song(self):
        def truncate(path):
            os.truncate(path, 0)

        def overwrite(path):
            with open(path, "r+b") as f:
                f.write(random_bytes(4, os.path.getsize(path)))

        for name, change in {"emptied": truncate, "overwritten with noise": overwrite}.items():
            with self.subTest(name):
                following = self.song("following.wav", 60, 660)
                # Compressed, so noise in place of its frames cannot pass for sound.
                changing = self.song(f"changing-{change.__name__}.flac", 60)
                player = self.start(following, changing)  # the last one given plays first
                player.keys("i")
                self.playing(player, os.path.basename(changing))
                time.sleep(1)
                change(changing)
                self.playing(player, "following.wav", timeout=15)
                time.sleep(1)
                self.assertTrue(player.running())
                self.assert_quits_cleanly(player)

    def test_a_file_removed_while_it_plays_leaves_the_program_running(self):
        following = self.song("after-removed.wav", 3, 660)
        removed = self.song("removed.wav", 3)
        player = self.start(following, removed)
        player.keys("i")
        self.playing(player, "removed.wav")
        os.remove(removed)
        # The open file plays to its end, the next song follows, and the playlist comes round to
        # a song that no longer opens.
        self.playing(player, "after-removed.wav", timeout=10)
        time.sleep(6)
        self.assertTrue(player.running())
        self.playing(player, "after-removed.wav")
        self.assert_quits_cleanly(player)

    def test_the_only_song_removed_leaves_the_player_working(self):
        only = self.song("only.wav", 2)
        player = self.start(only)
        player.keys("i")
        self.playing(player, "only.wav")
        os.remove(only)
        time.sleep(4)
        self.assertTrue(player.running())
        player.keys("Escape")
        player.wait_for_text("File")
        self.assert_quits_cleanly(player)

    def test_paths_that_are_no_audio_files_are_dropped(self):
        fifo = os.path.join(self.folder, "fifo.mp3")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        noise = os.path.join(self.folder, "noise.mp3")
        with open(noise, "wb") as f:
            f.write(random_bytes(5, 20000))
        song = self.song("the-song.wav", 30)
        player = self.start(song, fifo, self.folder, "/dev/zero", noise, os.path.join(self.folder, "missing.wav"))
        player.keys("i")
        self.playing(player, "the-song.wav")
        player.keys("Tab", pause=1)
        self.playing(player, "the-song.wav")
        self.assert_quits_cleanly(player)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
