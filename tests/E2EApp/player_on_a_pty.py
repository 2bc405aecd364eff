#!/usr/bin/env python3
"""The real player on a pseudo-terminal: started with descriptors closed, ended by every signal that
ends a process, ended while nobody reads its output, and stopped and sent to the background by a
job-control shell. Each leaves the terminal's mode as it was found.

Usage: player_on_a_pty.py PATH/TO/murmurgraph [unittest arguments]
"""
import fcntl
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import tmux_driver  # noqa: E402
from tmux_driver import Terminal, copy_player, make_sine  # noqa: E402

SONG = None
FOLDER = None


def wait_for(predicate, timeout=8.0):
    return tmux_driver.wait_until(predicate, timeout, 0.02)


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def environment():
    """Hand-off blocks of its own for each start: a player left over never takes the next one's song."""
    return dict(os.environ, **tmux_driver.environment(tempfile.mkdtemp(dir=FOLDER, prefix="run-")))


class PlayerTest(unittest.TestCase):
    def terminal(self, drained=True):
        terminal = Terminal(drained=drained)
        self.addCleanup(terminal.close)
        return terminal

    def start(self, *args, stdin=None, stdout=None, stderr=subprocess.DEVNULL, shell_redirect=None):
        """The player on its own, in a process group of its own, so no terminal's keys reach it."""
        command = [FOLDER + "/murmurgraph", *args]
        if shell_redirect is not None:
            command = ["sh", "-c", 'exec "$0" "$@" ' + shell_redirect, *command]
        player = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=stderr, env=environment(),
                                  cwd=FOLDER, process_group=0, preexec_fn=no_core_files)
        self.addCleanup(lambda: player.poll() is None and player.kill())
        return player

    def start_on(self, terminal, *args):
        """Returns once the first frame is out: key mode is on and the way out is in place."""
        player = self.start(*args, stdin=terminal.slave, stdout=terminal.slave)
        self.assertTrue(wait_for(lambda: terminal.key_mode() and len(terminal.written()) > 100),
                        "no first frame")
        return player

    def assert_ends(self, player, status, within=10.0):
        started = time.monotonic()
        try:
            self.assertEqual(player.wait(timeout=within), status)
        except subprocess.TimeoutExpired:
            player.kill()
            self.fail("still running %.1f s after the signal" % within)
        return time.monotonic() - started


class ClosedDescriptors(PlayerTest):
    def test_every_combination_of_closed_standard_descriptors(self):
        combinations = [(0,), (1,), (2,), (0, 1), (0, 2), (1, 2), (0, 1, 2)]
        for closed in combinations:
            with self.subTest(closed=closed):
                terminal = self.terminal()
                redirect = " ".join("%d>&-" % fd for fd in closed)
                player = self.start(SONG, stdin=terminal.slave, stdout=terminal.slave,
                                    stderr=terminal.slave, shell_redirect=redirect)
                time.sleep(1.0)
                self.assertIsNone(player.poll(), "ended by itself with %s" % player.returncode)
                player.send_signal(signal.SIGTERM)
                # 15 is the toolkit's handler: frames were being drawn.
                self.assert_ends(player, 15)


# Every signal whose default action ends a process, and the status the parent sees then.
ENDING_SIGNALS = [(s, -s) for s in (
    signal.SIGHUP, signal.SIGQUIT, signal.SIGILL, signal.SIGTRAP, signal.SIGABRT, signal.SIGBUS,
    signal.SIGFPE, signal.SIGUSR1, signal.SIGSEGV, signal.SIGUSR2, signal.SIGPIPE, signal.SIGALRM,
    signal.SIGSTKFLT, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO,
    signal.SIGPWR, signal.SIGSYS, signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX)]
# The toolkit's handler exits with the number of the signal.
ENDING_SIGNALS += [(signal.SIGINT, 2), (signal.SIGTERM, 15)]

SHOW_CURSOR = b"\x1b[?25h"


class EverySignalRestores(PlayerTest):
    def test_each_signal_ends_by_itself_with_the_mode_and_cursor_back(self):
        for number, status in ENDING_SIGNALS:
            with self.subTest(signal=signal.Signals(number).name if number in signal.Signals._value2member_map_
                              else number):
                terminal = self.terminal()
                player = self.start_on(terminal, SONG)
                player.send_signal(number)
                self.assert_ends(player, status)
                self.assertEqual(terminal.mode(), terminal.original)
                self.assertTrue(wait_for(lambda: terminal.written().endswith(SHOW_CURSOR), 2),
                                terminal.written()[-60:])

    def test_output_into_a_pipe_whose_reader_left(self):
        terminal = self.terminal()
        reader, writer = os.pipe()
        os.close(reader)
        player = self.start(SONG, stdin=terminal.slave, stdout=writer)
        os.close(writer)
        self.assert_ends(player, -signal.SIGPIPE)
        self.assertEqual(terminal.mode(), terminal.original)


def main_thread_cpu(pid):
    """Clock ticks the main thread has run; it runs flat out while it can write."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


class BlockedOutput(PlayerTest):
    def test_signals_end_the_player_within_a_second_while_nobody_reads(self):
        for number, status in [(signal.SIGTERM, 15), (signal.SIGHUP, -signal.SIGHUP), (signal.SIGINT, 2)]:
            with self.subTest(signal=signal.Signals(number).name):
                terminal = self.terminal(drained=False)
                player = self.start(SONG, stdin=terminal.slave, stdout=terminal.slave)
                self.assertTrue(wait_for(lambda: terminal.key_mode() and terminal.unread() > 0))
                # Blocked: the terminal's buffers are full and the main thread waits in its write.
                previous = [-1]

                def blocked():
                    now = main_thread_cpu(player.pid)
                    same = now == previous[0]
                    previous[0] = now
                    time.sleep(0.5)
                    return same

                self.assertTrue(wait_for(blocked, 20), "the output never blocked")
                player.send_signal(number)
                self.assertLess(self.assert_ends(player, status, within=3.0), 1.0)
                self.assertEqual(terminal.mode(), terminal.original)


class JobControl(PlayerTest):
    """An interactive shell with job control on the terminal, without line editing of its own, so
    that the terminal's mode is what the player left."""

    def setUp(self):
        self.terminal = self.terminal()
        self.shell = subprocess.Popen(
            ["bash", "--norc", "--noprofile", "--noediting", "-i"], stdin=self.terminal.slave,
            stdout=self.terminal.slave, stderr=self.terminal.slave, cwd=FOLDER, start_new_session=True,
            env=dict(environment(), PS1="PROMPT> ", TERM="xterm"),
            preexec_fn=lambda: (fcntl.ioctl(0, termios.TIOCSCTTY, 0), no_core_files()))
        self.addCleanup(self.shell.kill)
        self.command("stty -a > before")
        self.before = self.terminal.mode()

    def command(self, text):
        """Types a line and waits for the prompt that follows it."""
        mark = len(self.terminal.written())
        self.terminal.type(text + "\n")
        self.assertTrue(wait_for(lambda: b"PROMPT> " in self.terminal.written()[mark:]), text)

    def shell_mode(self, name):
        self.command("stty -a > " + name)
        with open(os.path.join(FOLDER, "before")) as b, open(os.path.join(FOLDER, name)) as a:
            self.assertEqual(a.read(), b.read())

    def start_player(self):
        mark = len(self.terminal.written())
        self.terminal.type("./murmurgraph '%s'\n" % SONG)
        self.assertTrue(wait_for(lambda: self.terminal.key_mode() and len(self.terminal.written()) > mark + 200),
                        "the player did not start")

    def suspend_and_background(self):
        mark = len(self.terminal.written())
        self.terminal.type("\x1a")
        self.assertTrue(wait_for(lambda: b"Stopped" in self.terminal.written()[mark:]), "Ctrl+Z did not stop it")
        self.assertTrue(wait_for(lambda: self.terminal.mode() == self.before, 2))
        self.command("bg")
        time.sleep(0.5)  # the player runs on in the background

    def test_in_the_background_the_terminal_keeps_the_shells_mode(self):
        self.start_player()
        self.suspend_and_background()
        self.assertEqual(self.terminal.mode(), self.before)
        self.shell_mode("after-bg")
        # Typed lines are terminal input: the job stops on them, and the shell says so.
        mark = len(self.terminal.written())
        self.assertTrue(wait_for(lambda: self.command("jobs") or b"Stopped" in self.terminal.written()[mark:], 5))

        self.terminal.type("fg\n")
        self.assertTrue(wait_for(self.terminal.key_mode, 3), "fg did not give key mode back")
        # The picture moves on again without a key.
        mark = len(self.terminal.written())
        self.assertTrue(wait_for(lambda: len(self.terminal.written()) > mark + 1000, 3), "the picture stands still")

        self.suspend_and_background()
        mark = len(self.terminal.written())
        self.command("kill -9 %1")
        # The shell tells of the job's end before one of its next prompts.
        self.assertTrue(wait_for(lambda: self.command("") or b"Killed" in self.terminal.written()[mark:], 5),
                        self.terminal.written()[mark:][-600:])
        self.assertEqual(self.terminal.mode(), self.before)
        self.shell_mode("after-kill")


def main():
    global SONG, FOLDER
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    FOLDER = tempfile.mkdtemp(prefix="pty-e2e-")
    copy_player(sys.argv.pop(1), FOLDER)
    SONG = make_sine(FOLDER + "/song.wav", seconds=60, rate=48000)
    try:
        unittest.main(verbosity=2)
    finally:
        shutil.rmtree(FOLDER, ignore_errors=True)


if __name__ == "__main__":
    main()
