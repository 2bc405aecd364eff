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
HIDE_CURSOR = b"\x1b[?25l"
RESTORED = b"\x1b[0m" + SHOW_CURSOR  # attributes off, cursor shown


def cursor_left(written):
    """What the last cursor control in the bytes did: "shown", "hidden", or None without one."""
    shown, hidden = written.rfind(SHOW_CURSOR), written.rfind(HIDE_CURSOR)
    return None if shown == hidden else "shown" if shown > hidden else "hidden"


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


class ShellJobs(PlayerTest):
    """An interactive shell with job control on the terminal, without line editing of its own, so
    that the terminal's mode is what the player left."""

    SHELL = ["bash", "--norc", "--noprofile", "--noediting", "-i"]

    def setUp(self):
        self.terminal = self.terminal()
        self.shell = subprocess.Popen(
            self.SHELL, stdin=self.terminal.slave,
            stdout=self.terminal.slave, stderr=self.terminal.slave, cwd=FOLDER, start_new_session=True,
            env=dict(environment(), PS1="PROMPT> ", TERM="xterm"),
            preexec_fn=lambda: (fcntl.ioctl(0, termios.TIOCSCTTY, 0), no_core_files()))
        self.addCleanup(lambda: (self.shell.kill(), self.shell.wait()))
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

    def start_player(self, line=None):
        mark = len(self.terminal.written())
        self.terminal.type((line or "./murmurgraph '%s'" % SONG) + "\n")
        self.assertTrue(wait_for(lambda: self.terminal.key_mode() and len(self.terminal.written()) > mark + 200),
                        "the player did not start")

    def suspend(self):
        """Ctrl+Z; returns once the shell's prompt follows. The last the player wrote before it stopped
        shows the cursor: no frame, and no hidden cursor, follows the restore."""
        mark = len(self.terminal.written())
        self.terminal.type("\x1a")
        self.assertTrue(wait_for(lambda: b"Stopped" in self.terminal.written()[mark:]), "Ctrl+Z did not stop it")
        self.assertTrue(wait_for(lambda: b"PROMPT> " in self.terminal.written()[mark:].split(b"Stopped", 1)[1]))
        written = self.terminal.written()[mark:]
        player = written[:written.rindex(b"[1]", 0, written.index(b"Stopped"))].rstrip(b"\r\n")
        self.assertTrue(player.endswith(RESTORED), player[-80:])

    def suspend_and_background(self):
        self.suspend()
        self.assertTrue(wait_for(lambda: self.terminal.mode() == self.before, 2))
        self.command("bg")
        time.sleep(0.5)  # the player runs on in the background

    def continue_in_foreground(self):
        mark = len(self.terminal.written())
        self.terminal.type("fg\n")
        self.assertTrue(wait_for(self.terminal.key_mode, 3), "fg did not give key mode back")
        # The picture moves on again without a key, under a hidden cursor.
        self.assertTrue(wait_for(lambda: len(self.terminal.written()) > mark + 1000, 3), "the picture stands still")
        self.assertTrue(wait_for(lambda: cursor_left(self.terminal.written()[mark:]) == "hidden", 3),
                        "the cursor is not hidden again")

    def check_the_background_keeps_the_shells_mode(self):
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
        self.assertEqual(cursor_left(self.terminal.written()), "shown")
        self.shell_mode("after-kill")


class JobControl(ShellJobs):
    """Under bash, which puts its own mode back after a stop (not the cursor)."""

    def test_in_the_background_the_terminal_keeps_the_shells_mode(self):
        self.check_the_background_keeps_the_shells_mode()

    def test_a_background_read_that_cannot_stop_the_job_leaves_the_keys_alone(self):
        """With SIGTTIN ignored the terminal cannot stop a background job that reads: its read fails.
        The player in a job with a counter of the SIGTTINs that reach their group."""
        counts = os.path.join(FOLDER, "ttin-counts")
        with open(os.path.join(FOLDER, "count_ttin.py"), "w") as script:
            script.write(TTIN_COUNTER)
        self.command("trap '' TTIN")
        self.start_player("python3 count_ttin.py '%s' | ./murmurgraph '%s' </dev/tty" % (counts, SONG))
        self.assertTrue(wait_for(lambda: os.path.exists(counts)))
        self.addCleanup(end_group, group_and_count(counts)[0])
        self.suspend_and_background()

        def sent():
            return group_and_count(counts)[1]

        # A line typed while the shell waits for a command of its own stays in the terminal's queue.
        self.terminal.type("sleep 2\n")
        time.sleep(0.5)
        before = sent()
        mark = len(self.terminal.written())
        self.terminal.type("echo TYPED-$((6*7))\n")
        time.sleep(1.0)
        self.assertEqual(sent() - before, 0, "SIGTTINs sent to the group in a second")
        self.assertNotIn(b"TYPED-42", self.terminal.written()[mark:], "the line was not waiting meanwhile")
        # The line was the shell's.
        self.assertTrue(wait_for(lambda: b"TYPED-42" in self.terminal.written()[mark:], 5))

        self.continue_in_foreground()
        mark = len(self.terminal.written())
        self.terminal.type("\x1b")  # the menu bar
        self.assertTrue(wait_for(lambda: b"Edit" in self.terminal.written()[mark:], 3), "the keys are not read")
        self.assertEqual(sent() - before, 0)


class JobControlUnderDash(ShellJobs):
    """Dash leaves the terminal as a stopped job left it: the player alone gives the shell its mode."""

    SHELL = ["dash", "-i"]

    def test_in_the_background_the_terminal_keeps_the_shells_mode(self):
        self.check_the_background_keeps_the_shells_mode()

    def test_each_stop_gives_the_shell_its_mode_and_cursor_until_fg(self):
        self.start_player()
        for stop in range(4):
            self.suspend()
            self.shell_mode("after-stop-%d" % stop)
            self.continue_in_foreground()


def group_and_count(path):
    with open(path) as counts:
        return [int(field) for field in counts.read().split()]


def end_group(group):
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass


# Counts the SIGTTINs that reach its process group; writes its group and the count to a file.
TTIN_COUNTER = """
import os, signal, sys, time
count = 0
def counted(number, frame):
    global count
    count += 1
signal.signal(signal.SIGTTIN, counted)
while True:
    with open(sys.argv[1] + ".new", "w") as out:
        out.write("%d %d" % (os.getpgrp(), count))
    os.replace(sys.argv[1] + ".new", sys.argv[1])
    time.sleep(0.02)
"""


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
