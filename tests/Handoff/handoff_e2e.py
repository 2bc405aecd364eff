#!/usr/bin/env python3
"""A second start of the real binary hands its file to the first one, which runs in tmux.

Usage: handoff_e2e.py BINARY [unittest options]
"""
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = None
MESSAGE = b"Murmurgraph is already running - Handing off your request to the running instance."
TOO_LONG = b"Murmurgraph is already running, but the path is too long to hand off to it.\n"
NOT_TAKEN = b"Murmurgraph is already running, but it did not take your request.\n"
WAITING = "Waiting for songs"


class Fixtures:
    """Short sine files, made once for the whole run."""

    folder = None

    @classmethod
    def make(cls, path):
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                        "-i", "sine=frequency=440:duration=20", "-ac", "2", path], check=True)
        return path

    @classmethod
    def song(cls, name):
        if cls.folder is None:
            cls.folder = tempfile.mkdtemp(prefix="mg-handoff-songs-")
        path = os.path.join(cls.folder, name)
        return path if os.path.exists(path) else cls.make(path)


class HandOff(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="mg-handoff-")
        # Blocks of this test alone, so that tests side by side and a player the user runs never meet.
        self.blocks = os.path.join(self.work, "blocks")
        os.mkdir(self.blocks, 0o700)
        self.socket = "handoff-%d-%s" % (os.getpid(), self._testMethodName)
        self.sessions = 0
        self.env = dict(os.environ, LANG="C.UTF-8", XDG_RUNTIME_DIR=self.blocks, MURMURGRAPH_AUDIO_OUTPUT="null")

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.work, ignore_errors=True)

    def program(self, folder):
        """The binary seen through a link in a folder of its own, where its configuration file goes."""
        folder = os.path.join(self.work, folder)
        os.makedirs(folder, exist_ok=True)
        link = os.path.join(folder, "murmurgraph")
        if not os.path.exists(link):
            os.symlink(os.path.abspath(BINARY), link)
        return link

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True, text=True)

    def start_first(self, *args, folder="first", under_shell=False):
        """Starts the running instance in tmux and waits for its waiting screen.

        under_shell: the pane's shell stays its parent, so tmux does not continue it when it is stopped.
        """
        self.sessions += 1
        session = "s%d" % self.sessions
        command = "%senv %s %s%s" % (
            "" if under_shell else "exec ",
            " ".join("%s=%s" % (k, shlex.quote(self.env[k])) for k in ("LANG", "XDG_RUNTIME_DIR", "MURMURGRAPH_AUDIO_OUTPUT")),
            shlex.join([self.program(folder)] + list(args)),
            "; true" if under_shell else "")
        cwd = os.path.join(self.work, folder)
        result = self.tmux("new-session", "-d", "-s", session, "-x", "120", "-y", "30", "-c", cwd, command)
        self.assertEqual(result.returncode, 0, result.stderr)
        if not args:
            self.wait_for(session, lambda s: WAITING in s, "the waiting screen")
        return session

    def screen(self, session):
        return self.tmux("capture-pane", "-p", "-t", session).stdout

    def alive(self, session):
        return self.tmux("has-session", "-t", session).returncode == 0

    def wait_for(self, session, ready, what, seconds=10):
        deadline = time.monotonic() + seconds
        shown = ""
        while time.monotonic() < deadline:
            shown = self.screen(session)
            if ready(shown):
                return shown
            time.sleep(0.05)
        self.fail("no %s within %d s; the screen shows:\n%s" % (what, seconds, shown))

    def show_info(self, session):
        # The overlay then keeps the song's name on screen.
        self.tmux("send-keys", "-t", session, "i")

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
        shutil.copy(Fixtures.song(name), path)
        return path

    def player_pid(self, session):
        pid = int(self.tmux("display-message", "-p", "-t", session, "#{pane_pid}").stdout)
        with open("/proc/%d/task/%d/children" % (pid, pid)) as children:
            started = children.read().split()
        return int(started[0]) if started else pid

    def wait_gone(self, session):
        deadline = time.monotonic() + 10
        while self.alive(session) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(self.alive(session), "the player did not end")

    def expect_song(self, session, name):
        self.wait_for(session, lambda s: "Song: " + name in s and WAITING not in s, "song " + name)

    def expect_still_waiting(self, session):
        # One text is taken per frame; a second of frames shows that none came.
        time.sleep(1.0)
        shown = self.screen(session)
        self.assertIn(WAITING, shown)
        self.assertNotIn("Song: ", shown)

    def test_path_is_added_by_the_running_instance(self):
        session = self.start_first()
        self.show_info(session)
        song = Fixtures.song("handed.wav")
        result = self.second(song)
        self.expect_handed_off(result)
        self.expect_song(session, "handed.wav")
        self.assertFalse(os.path.exists(os.path.join(self.work, "second", ".murmurgraph")),
                         "the second start wrote a configuration file")
        self.assertTrue(self.alive(session))

    def test_relative_path_from_another_folder(self):
        session = self.start_first()
        self.show_info(session)
        song = Fixtures.song("relative.wav")
        elsewhere = os.path.join(self.work, "elsewhere")
        os.mkdir(elsewhere)
        shutil.copy(song, os.path.join(elsewhere, "relative.wav"))
        self.expect_handed_off(self.second("relative.wav", cwd=elsewhere))
        self.expect_song(session, "relative.wav")

    def test_starts_that_hand_nothing(self):
        session = self.start_first()
        self.show_info(session)
        song = Fixtures.song("never.wav")
        for args in [(), ("",), ("", song)]:
            with self.subTest(args=args):
                self.expect_handed_off(self.second(*args))
        self.expect_still_waiting(session)

    def test_only_the_first_of_three_paths(self):
        session = self.start_first()
        self.show_info(session)
        first, other, third = (Fixtures.song(n) for n in ("one.wav", "two.wav", "three.wav"))
        self.expect_handed_off(self.second(first, other, third))
        self.expect_song(session, "one.wav")
        # With one song in the playlist, the next song is that song again.
        self.tmux("send-keys", "-t", session, "]")
        time.sleep(1.0)
        self.expect_song(session, "one.wav")
        shown = self.screen(session)
        self.assertNotIn("two.wav", shown)
        self.assertNotIn("three.wav", shown)

    def test_path_that_does_not_fit_is_not_handed_over(self):
        session = self.start_first()
        self.show_info(session)
        path = self.song_at_length(511)
        # Cut to what the block holds, this longer path would name that other song.
        result = self.second(path + "x" * 19)
        self.expect_not_handed_off(result, TOO_LONG)
        self.expect_still_waiting(session)
        # A path that just fits arrives whole.
        self.expect_handed_off(self.second(path))
        self.expect_song(session, os.path.basename(path))

    def test_stopped_player_loses_no_request(self):
        session = self.start_first(under_shell=True)
        self.show_info(session)
        first, other = Fixtures.song("kept.wav"), Fixtures.song("lost.wav")
        pid = self.player_pid(session)
        os.kill(pid, signal.SIGSTOP)
        try:
            # The block holds one request: the first waits in it, the next is refused, not written over it.
            self.expect_handed_off(self.second(first))
            self.expect_not_handed_off(self.second(other), NOT_TAKEN)
        finally:
            os.kill(pid, signal.SIGCONT)
        self.expect_song(session, "kept.wav")
        self.tmux("send-keys", "-t", session, "]")
        time.sleep(1.0)
        self.expect_song(session, "kept.wav")
        self.assertNotIn("lost.wav", self.screen(session))
        # Running again, it takes the next request.
        self.expect_handed_off(self.second(other))
        self.expect_song(session, "lost.wav")

    def test_block_shrunk_under_the_running_player(self):
        session = self.start_first()
        self.show_info(session)
        os.truncate(os.path.join(self.blocks, "Murmurgraph_arguments"), 0)
        time.sleep(1.0)
        self.assertTrue(self.alive(session), "the running player died with its block")
        # It made the block whole again and goes on taking requests.
        self.expect_handed_off(self.second(Fixtures.song("after.wav")))
        self.expect_song(session, "after.wav")
        os.truncate(os.path.join(self.blocks, "Murmurgraph_status"), 0)
        time.sleep(1.0)
        self.assertTrue(self.alive(session), "the running player died with its status block")
        # Ended, it leaves blocks that the next first start makes whole.
        os.kill(self.player_pid(session), signal.SIGKILL)
        self.wait_gone(session)
        for name in ("Murmurgraph_arguments", "Murmurgraph_status"):
            os.truncate(os.path.join(self.blocks, name), 0)
        following = self.start_first(folder="next")
        self.show_info(following)
        self.expect_handed_off(self.second(Fixtures.song("whole.wav")))
        self.expect_song(following, "whole.wav")

    def test_starts_at_the_same_time_all_arrive(self):
        session = self.start_first()
        self.show_info(session)
        names = ["a1.wav", "a2.wav", "a3.wav", "a4.wav"]
        songs = [Fixtures.song(n) for n in names]
        starts = [subprocess.Popen([self.program("second"), song], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE) for song in songs]
        for start in starts:
            out, _ = start.communicate(timeout=20)
            self.assertEqual((out, start.returncode), (MESSAGE, 0))
        # Each arrival becomes the current song; going back through the playlist shows them all.
        seen = set()
        for _ in range(len(names) + 1):
            shown = self.wait_for(session, lambda s: "Song: " in s, "a song")
            seen.update(n for n in names if "Song: " + n in shown)
            self.tmux("send-keys", "-t", session, "[")
            time.sleep(0.5)
        self.assertEqual(seen, set(names))

    def test_next_start_runs_after_the_first_ended(self):
        for ending in ("ctrl-c", "sigkill"):
            with self.subTest(ending=ending):
                session = self.start_first()
                if ending == "ctrl-c":
                    self.tmux("send-keys", "-t", session, "C-c")
                else:
                    os.kill(self.player_pid(session), signal.SIGKILL)
                self.wait_gone(session)
                # The next start finds no running instance: it shows its own waiting screen.
                following = self.start_first(folder="next")
                self.assertTrue(self.alive(following))
                self.tmux("kill-session", "-t", following)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    try:
        unittest.main(verbosity=2)
    finally:
        if Fixtures.folder:
            shutil.rmtree(Fixtures.folder, ignore_errors=True)
