#!/usr/bin/env python3
"""A second start of the real binary hands its file to the first one, which runs in tmux.

Usage: handoff_e2e.py BINARY [unittest options]
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = None
MESSAGE = b"Murmurgraph is already running - Handing off your request to the running instance."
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

    def start_first(self, *args, folder="first"):
        """Starts the running instance in tmux and waits for its waiting screen."""
        self.sessions += 1
        session = "s%d" % self.sessions
        command = "exec env %s %s" % (
            " ".join("%s=%s" % (k, shlex.quote(self.env[k])) for k in ("LANG", "XDG_RUNTIME_DIR", "MURMURGRAPH_AUDIO_OUTPUT")),
            shlex.join([self.program(folder)] + list(args)))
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

    def test_long_path_arrives_as_its_first_511_bytes(self):
        session = self.start_first()
        self.show_info(session)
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
        shutil.copy(Fixtures.song("tail.wav"), path)
        self.expect_handed_off(self.second(path + "x" * 89))
        self.expect_song(session, name)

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
                    pid = int(self.tmux("display-message", "-p", "-t", session, "#{pane_pid}").stdout)
                    os.kill(pid, 9)
                deadline = time.monotonic() + 10
                while self.alive(session) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertFalse(self.alive(session), "the first instance did not end")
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
