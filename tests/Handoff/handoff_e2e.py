#!/usr/bin/env python3
"""A second start of the real binary hands its file to the first one, which runs in tmux.

Usage: handoff_e2e.py BINARY [unittest options]
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from tmux_driver import Player, Songs, copy_player, environment, wait_until  # noqa: E402

BINARY = None
MESSAGE = b"Murmurgraph is already running - Handing off your request to the running instance."
TOO_LONG = b"Murmurgraph is already running, but the path is too long to hand off to it.\n"
NOT_TAKEN = b"Murmurgraph is already running, but it did not take your request.\n"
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
        self.env = dict(os.environ, **environment(self.blocks))

    def program(self, folder):
        """A copy of the binary in a folder of its own, where its configuration file goes."""
        folder = os.path.join(self.work, folder)
        os.makedirs(folder, exist_ok=True)
        copy = os.path.join(folder, "murmurgraph")
        return copy if os.path.exists(copy) else copy_player(BINARY, folder)

    def start_first(self, *args, config=None):
        """Starts the running instance in tmux and waits for its waiting screen."""
        player = Player(BINARY, *args, runtime=self.blocks, config=config)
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

    def expect_not_handed_off(self, result, message):
        self.assertEqual((result.stdout, result.stderr, result.returncode), (b"", message, 1))

    def song_at_length(self, length, name="tail.wav"):
        """A real file whose absolute path is exactly `length` bytes."""
        base = os.path.join(self.work, "deep")
        parts, total = [], len(base) + 1 + len(name)
        while total < length:
            part = "d" * min(200, length - total - 1)
            parts.append(part)
            total += len(part) + 1
        folder = os.path.join(base, *parts)
        path = os.path.join(folder, name)
        self.assertEqual(len(path), length)
        os.makedirs(folder)
        shutil.copy(SONGS.song(name), path)
        return path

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

    def test_path_that_does_not_fit_is_not_handed_over(self):
        player = self.start_first()
        self.show_info(player)
        path = self.song_at_length(511)
        # Cut to what the block holds, this longer path would name that other song.
        result = self.second(path + "x" * 19)
        self.expect_not_handed_off(result, TOO_LONG)
        self.expect_still_waiting(player)
        # A path that just fits arrives whole.
        self.expect_handed_off(self.second(path))
        self.expect_song(player, os.path.basename(path))

    def test_stopped_player_loses_no_request(self):
        # The driver's shell stays the player's parent, so tmux does not continue it when it is stopped.
        player = self.start_first()
        self.show_info(player)
        first, other = SONGS.song("kept.wav"), SONGS.song("lost.wav")
        os.kill(player.pid, signal.SIGSTOP)
        try:
            # The block holds one request: the first waits in it, the next is refused, not written over it.
            self.expect_handed_off(self.second(first))
            self.expect_not_handed_off(self.second(other), NOT_TAKEN)
        finally:
            os.kill(player.pid, signal.SIGCONT)
        self.expect_song(player, "kept.wav")
        player.keys("]", pause=0)
        time.sleep(1.0)
        self.expect_song(player, "kept.wav")
        self.assertNotIn("lost.wav", player.text())
        # Running again, it takes the next request.
        self.expect_handed_off(self.second(other))
        self.expect_song(player, "lost.wav")

    def test_block_shrunk_under_the_running_player(self):
        player = self.start_first()
        self.show_info(player)
        os.truncate(os.path.join(self.blocks, "Murmurgraph_arguments"), 0)
        time.sleep(1.0)
        self.assertTrue(player.running(), "the running player died with its block")
        # It made the block whole again and goes on taking requests.
        self.expect_handed_off(self.second(SONGS.song("after.wav")))
        self.expect_song(player, "after.wav")
        os.truncate(os.path.join(self.blocks, "Murmurgraph_status"), 0)
        time.sleep(1.0)
        self.assertTrue(player.running(), "the running player died with its status block")
        # Ended, it leaves blocks that the next first start makes whole.
        os.kill(player.pid, signal.SIGKILL)
        player.exit_status()  # fails when the player does not end
        for name in ("Murmurgraph_arguments", "Murmurgraph_status"):
            os.truncate(os.path.join(self.blocks, name), 0)
        following = self.start_first()
        self.show_info(following)
        self.expect_handed_off(self.second(SONGS.song("whole.wav")))
        self.expect_song(following, "whole.wav")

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

    def test_burst_of_starts_against_a_player_at_sixty_frames(self):
        # As a file manager's "open with" on many files: far more starts than the player takes in the
        # bound, one a frame; none is refused while the player goes on taking them.
        player = self.start_first(config="DJPerLoopSleepMS: 16\n")
        self.show_info(player)
        folder = os.path.join(self.work, "burst")
        os.mkdir(folder)
        names = [f"b{i:03}.wav" for i in range(200)]
        for name in names:
            os.symlink(SONGS.song("burst.wav"), os.path.join(folder, name))
        began = time.monotonic()
        starts = [subprocess.Popen([self.program("second"), os.path.join(folder, name)], env=self.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                  for name in names]
        outcomes = [(start.communicate(timeout=120), start.returncode) for start in starts]
        took = time.monotonic() - began
        refused = [err for (out, err), code in outcomes if (out, code) != (MESSAGE, 0)]
        self.assertEqual(len(refused), 0, f"of {len(names)} starts, the burst took {took:.1f} s: {set(refused)}")
        self.assertTrue(player.running())
        # The last request may still wait in the block for the next frame.
        def block_empty():
            with open(os.path.join(self.blocks, "Murmurgraph_arguments"), "rb") as block:
                return not any(block.read())
        self.assertTrue(wait_until(block_empty), "the last request was not taken")

        # Each arrival became the current song in turn; going on through the playlist shows every one.
        def current():
            for line in player.screen():
                if "Song: " in line:
                    return line.split("Song: ", 1)[1].split()[0]
            return None

        def settled(before):
            """The song shown once it is not `before` and two looks a few frames apart agree: the picture
            is written in pieces, and one look can catch a name half drawn."""
            def look():
                first = current()
                if first in (None, before):
                    return None
                time.sleep(0.08)
                return first if current() == first else None
            return wait_until(look, timeout=10, interval=0.02)

        order = [settled(None)]
        for _ in range(len(names)):
            player.keys("]", pause=0)
            order.append(settled(order[-1]))
        self.assertEqual(sorted(set(order) - {None}), names, f"the songs in the order shown: {order}")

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
