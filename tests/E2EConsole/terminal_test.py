#!/usr/bin/env python3
"""The console layer in a real terminal: the demo program drawn in tmux, and
every way out of it leaving the terminal as it was found."""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from tmux_driver import Session, Terminal, wait_until  # noqa: E402

DEMO = None


class Picture(unittest.TestCase):
    def start_demo(self, stdin=None):
        self.demo = Session(DEMO, stdin=stdin)
        self.addCleanup(self.demo.close)
        self.demo.wait_for(lambda rows: "frame" in rows[1], what="the first frame")

    def rows(self):
        return self.demo.screen()

    def row(self, n):
        return self.rows()[n]

    def test_cells_glyphs_keys_and_ctrl_c(self):
        self.start_demo()
        self.assertRegex(self.row(1), r"^  size 119x30 frame \d+ *$")
        # Code page 437 bytes, controls included, arrive as their pictures.
        self.assertEqual(self.row(3).rstrip(), "  glyphs: \u2588\u2591\u2554\u2550\u2557\u263a\u2190\u2022\u25d9\u00b7\u03b1")
        last_but_one = self.row(28)
        self.assertEqual(last_but_one[1], "L")
        self.assertEqual(last_but_one[118], "R")  # last canvas column
        self.assertEqual(last_but_one[119:].strip(), "")  # the window's last column stays empty
        self.assertEqual(self.demo.pane("cursor_flag"), "0")

        for key, shown in [("Up", "E0 48"), ("Left", "E0 4B"), ("PPage", "E0 49"), ("Home", "E0 47"),
                           ("F1", "00 3B"), ("F12", "E0 86"), ("BSpace", "08"), ("Enter", "0D"),
                           ("Escape", "1B"), ("q", "71")]:
            self.demo.keys(key, pause=0)
            self.assertTrue(wait_until(lambda: self.row(5).rstrip() == "  keys: %s" % shown, 3), (key, self.row(5)))
        frame = self.row(1)
        self.assertTrue(wait_until(lambda: self.row(1) != frame), "the picture keeps changing")

        self.demo.keys("C-c", pause=0)
        self.assertEqual(self.demo.exit_status(), 2)
        # The handler's line end on the last row scrolled the picture up by one and left the
        # cursor at the start of the new last row.
        self.assertEqual((self.demo.pane("cursor_y"), self.demo.pane("cursor_x")), ("29", "0"))
        rows = self.rows()
        self.assertEqual(rows[29].strip(), "")
        self.assertRegex(rows[0], r"^  size 119x30")
        self.assertEqual(self.demo.modes_before(), self.demo.modes_after())
        self.assertEqual(self.demo.pane("cursor_flag"), "1")

    def test_stdin_that_is_not_a_terminal_reads_as_no_key(self):
        self.start_demo(stdin="/dev/null")
        self.demo.keys("x", pause=0)
        time.sleep(0.3)
        self.assertEqual(self.row(5).rstrip(), "  keys: none")
        self.demo.keys("C-c", pause=0)
        self.assertEqual(self.demo.exit_status(), 2)


class WaysOut(unittest.TestCase):
    """Each way out, on a pseudo-terminal: the original mode comes back."""

    def run_demo(self, *args, signal_to_send=None, before_signal=None, ignored=()):
        terminal = Terminal(size=None)
        self.addCleanup(terminal.close)
        # A process group of its own under this one's session: never orphaned, so Ctrl+Z stops it
        # however the tests themselves were started.
        proc = subprocess.Popen([DEMO, *args], stdin=terminal.slave, stdout=terminal.slave,
                                stderr=subprocess.DEVNULL, process_group=0,
                                preexec_fn=lambda: [signal.signal(s, signal.SIG_IGN) for s in ignored])
        # Key mode is on once the first frame has been read from the terminal.
        self.assertTrue(wait_until(terminal.key_mode))
        if before_signal is not None:
            before_signal(proc, terminal)
        if signal_to_send is not None:
            proc.send_signal(signal_to_send)
        try:
            status = proc.wait(timeout=10)
        finally:
            if proc.poll() is None:
                proc.kill()
        output = terminal.settled()
        self.assertEqual(terminal.mode(), terminal.original)
        return status, output

    def test_ctrl_c_exits_with_two(self):
        status, out = self.run_demo(signal_to_send=signal.SIGINT)
        self.assertEqual(status, 2)
        self.assertTrue(out.endswith(b"\x1b[0m\x1b[?25h"), out[-40:])

    def test_ctrl_c_before_the_first_frame_takes_the_default_way(self):
        self.assertEqual(self.run_demo("nodraw", signal_to_send=signal.SIGINT)[0], -signal.SIGINT)

    def test_sigterm_exits_with_fifteen(self):
        self.assertEqual(self.run_demo(signal_to_send=signal.SIGTERM)[0], 15)

    def test_hangup_and_quit_end_by_the_signal(self):
        for sig in (signal.SIGHUP, signal.SIGQUIT):
            self.assertEqual(self.run_demo(signal_to_send=sig)[0], -sig)

    def test_ctrl_z_gives_the_shell_its_mode_until_continued(self):
        def suspend_and_continue(proc, terminal):
            proc.send_signal(signal.SIGTSTP)
            # (a process group without its session leader would not stop at all)
            status = wait_until(lambda: os.waitpid(proc.pid, os.WUNTRACED | os.WNOHANG)[1], timeout=5)
            self.assertTrue(status and os.WIFSTOPPED(status), "the demo did not stop")
            self.assertEqual(terminal.mode(), terminal.original)
            proc.send_signal(signal.SIGCONT)
            self.assertTrue(wait_until(terminal.key_mode))

        # An ignored SIGCONT still continues the job, though it never reaches the program.
        for ignored in ((), (signal.SIGCONT,)):
            with self.subTest(ignored=ignored):
                self.assertEqual(self.run_demo(signal_to_send=signal.SIGINT, before_signal=suspend_and_continue,
                                               ignored=ignored)[0], 2)

    def test_uncaught_exception(self):
        status, _ = self.run_demo("throw")
        self.assertEqual(status, -signal.SIGABRT)


class OneColumnWindow(unittest.TestCase):
    def test_canvas_of_width_zero_writes_no_cell(self):
        terminal = Terminal(size=(1, 10))
        self.addCleanup(terminal.close)
        proc = subprocess.Popen([DEMO], stdin=terminal.slave, stdout=terminal.slave, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(timeout=10), 2)
        # Cursor hidden, screen cleared, the first frame's closing white; then only the
        # handler's move and line end, and the restore.
        self.assertEqual(terminal.settled(), b"\x1b[?25l\x1b[H\x1b[2J\x1b[97m\x1b[10;1H\r\n\x1b[0m\x1b[?25h")


class NotATerminal(unittest.TestCase):
    def test_output_to_a_file_is_harmless(self):
        proc = subprocess.Popen([DEMO], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 2)
        # A 1 x 1 canvas draws nothing; only the cursor, clear and colour sequences and the line end remain.
        # (its one cell is blanked once, by the second frame).
        text = out
        for sequence in (b"\x1b[?25l", b"\x1b[H\x1b[2J", b"\x1b[97m", b"\x1b[1;1H "):
            text = text.replace(sequence, b"")
        self.assertEqual(text, b"\n")


if __name__ == "__main__":
    DEMO = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
