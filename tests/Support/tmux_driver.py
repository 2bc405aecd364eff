"""Programs started in a tmux pane of their own and watched from outside, as a user would; and, for
what tmux would hide (the bytes written, the mode of a terminal nobody reads), a bare pseudo-terminal.

Every session runs on a tmux server of this process's own, so nobody else's sessions, options or
environment get in the way. A session runs in a folder of its own with a private runtime folder (no
two players' hand-off blocks meet) and the silent audio output; the shell around the program records
its PID, its exit status and the terminal modes before and after it, then keeps the pane open.
"""
import atexit
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import struct
import subprocess
import tempfile
import termios
import threading
import time

COLUMNS, ROWS = 120, 30
SELECTED = "\x1b[96m"  # the menu draws its selected items in light cyan
# What may never show on the screen or in the error stream.
ERROR_WORDS = re.compile(r"rror|xception|terminate called|Abort|Segmentation|Sanitizer|runtime error|Assert")
# A sanitized binary stops at its first report instead of going on, and leaves leaks to the unit tests.
SANITIZERS = {"ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1", "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1"}

SOCKET = f"murmurgraph-tests-{os.getpid()}"


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET, *args], check=check, capture_output=True, text=True).stdout


def _stop_server():
    tmux("kill-server", check=False)
    socket = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), f"tmux-{os.getuid()}", SOCKET)
    if os.path.exists(socket):
        os.remove(socket)


atexit.register(_stop_server)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def wait_until(predicate, timeout=10.0, interval=0.05):
    """The predicate's first true value, or its last value once the time is up."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def environment(runtime, **extra):
    """What every start of the program under test runs with: UTF-8, the silent output, and hand-off
    blocks in the given runtime folder."""
    return {"LANG": "C.UTF-8", "MURMURGRAPH_AUDIO_OUTPUT": "null", "XDG_RUNTIME_DIR": runtime, **extra}


def copy_player(binary, folder):
    """A copy, not a link: the player finds its configuration folder through /proc/self/exe, so a
    link would put the file beside the build's binary."""
    copy = os.path.join(folder, "murmurgraph")
    shutil.copy(binary, copy)
    return copy


def make_sine(path, frequency=440, seconds=20, rate=44100, codec_args=()):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency={frequency}:sample_rate={rate}:duration={seconds}", "-ac", "2",
                    *codec_args, path], check=True)
    return path


class Songs:
    """Sine files in a folder of their own, each made once however often it is asked for."""

    def __init__(self, prefix="murmurgraph-songs-"):
        self.prefix = prefix
        self.folder = None

    def path(self, name):
        if self.folder is None:
            self.folder = tempfile.mkdtemp(prefix=self.prefix)
        return os.path.join(self.folder, name)

    def song(self, name, frequency=440, seconds=20, **kwargs):
        path = self.path(name)
        return path if os.path.exists(path) else make_sine(path, frequency, seconds, **kwargs)

    def close(self):
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None


class Session:
    """One program in one pane. The folder is the session's and goes when it is closed."""

    TIMEOUT = 10.0  # for waits on the screen and on the end
    PAUSE = 0.1  # after each key
    _started = 0

    def __init__(self, program, *args, folder=None, runtime=None, env=None, stdin=None, after=None,
                 columns=COLUMNS, rows=ROWS):
        """`after`: a line the shell prints once the program has ended, to show where its cursor
        was left."""
        Session._started += 1
        self.session = f"s{Session._started}"
        self.folder = folder or tempfile.mkdtemp(prefix="murmurgraph-tmux-")
        self.columns, self.rows = columns, rows
        if runtime is None:
            runtime = os.path.join(self.folder, "run")
            os.mkdir(runtime, 0o700)
        self.runtime = runtime
        self.files = {name: os.path.join(self.folder, name)
                      for name in ("pid", "status", "stty-before", "stty", "stderr")}
        variables = environment(runtime, **(env or {}))
        # Everything the program needs is set on its command line, not left to the server's
        # environment.
        command = shlex.join(["env", *(f"{k}={v}" for k, v in variables.items()), program, *args])
        q = {name: shlex.quote(path) for name, path in self.files.items()}
        redirect = f"<{shlex.quote(stdin)} " if stdin else ""
        said = f"echo {shlex.quote(after)}; " if after is not None else ""
        shell = (f"cd {shlex.quote(self.folder)} && stty -a > {q['stty-before']}; "
                 f"sh -c 'echo $$ > {q['pid']}; exec \"$@\"' program {command} {redirect}2>{q['stderr']}; "
                 f"echo $? > {q['status']}; stty -a > {q['stty']}; {said}sleep 900")
        tmux("new-session", "-d", "-s", self.session, "-x", str(columns), "-y", str(rows), shell)
        pid = wait_until(lambda: read(self.files["pid"]).strip(), timeout=10)
        self.pid = int(pid) if pid else None

    def screen(self, colours=False):
        """The pane's rows, each as wide as the pane (with colours: as tmux gives them)."""
        lines = tmux("capture-pane", "-p", *(["-e"] if colours else []), "-t", self.session).split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        lines += [""] * (self.rows - len(lines))
        return lines if colours else [line.ljust(self.columns) for line in lines]

    def text(self):
        return "\n".join(self.screen())

    def pane(self, variable):
        """A tmux format variable of the pane, such as cursor_flag or cursor_y."""
        return tmux("display-message", "-p", "-t", self.session, "#{%s}" % variable).strip()

    def keys(self, *keys, pause=None):
        for key in keys:
            tmux("send-keys", "-t", self.session, key)
            time.sleep(self.PAUSE if pause is None else pause)

    def type(self, text):
        """As a paste or a dropped file arrives: the characters, none read as a key name."""
        tmux("send-keys", "-t", self.session, "-l", text)

    def resize(self, columns, rows):
        tmux("resize-window", "-t", self.session, "-x", str(columns), "-y", str(rows))
        self.columns, self.rows = columns, rows

    def ended(self):
        return read(self.files["status"]).strip() != ""

    def running(self):
        return not self.ended() and self.pid is not None and os.path.exists(f"/proc/{self.pid}")

    def errors(self):
        return read(self.files["stderr"])

    def wait_for(self, predicate, timeout=None, what="the screen"):
        end = time.time() + (self.TIMEOUT if timeout is None else timeout)
        while True:
            screen = self.screen()
            if predicate(screen):
                return screen
            if time.time() > end or self.ended():
                raise AssertionError(f"timed out waiting for {what}:\n" + "\n".join(screen) + "\n" + self.errors())
            time.sleep(0.1)

    def wait_for_text(self, text, timeout=None):
        return self.wait_for(lambda s: any(text in line for line in s), timeout, repr(text))

    def exit_status(self, timeout=None):
        end = time.time() + (self.TIMEOUT if timeout is None else timeout)
        while not self.ended():
            if time.time() > end:
                raise AssertionError("the program did not end:\n" + self.text())
            time.sleep(0.1)
        time.sleep(0.3)  # stty runs after the status is written
        return int(read(self.files["status"]))

    def modes_before(self):
        return read(self.files["stty-before"])

    def modes_after(self):
        return read(self.files["stty"])

    def terminal_restored(self):
        """After the program ended: line discipline and echo are back, and the cursor shows."""
        modes = self.modes_after().split()
        return "icanon" in modes and "echo" in modes and self.pane("cursor_flag") == "1"

    def close(self):
        if self.folder is None:
            return
        if self.running():
            os.kill(self.pid, 9)
        tmux("kill-session", "-t", self.session, check=False)
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = None


class Player(Session):
    """The player, from a copy of the binary in the session's folder, so its configuration file lies
    there."""

    FOLDER = object()  # config: a folder where the configuration file belongs

    def __init__(self, binary, *args, config=None, **kwargs):
        folder = tempfile.mkdtemp(prefix="murmurgraph-player-")
        copy_player(binary, folder)
        path = os.path.join(folder, ".murmurgraph")
        if config is Player.FOLDER:
            os.mkdir(path)
        elif config is not None:
            with open(path, "wb") as f:
                f.write(config.encode() if isinstance(config, str) else config)
        super().__init__("./murmurgraph", *args, folder=folder, **kwargs)

    def config_path(self):
        return os.path.join(self.folder, ".murmurgraph")

    def quit(self, attempts=60):
        """Ends the player through the menu entry "Quit", from whatever state the menus are in."""
        tries_on_file_menu = 0
        for _ in range(attempts):
            if self.ended():
                return
            lines = self.screen(colours=True)
            plain = [re.sub(r"\x1b\[[0-9;]*m", "", line) for line in lines]
            quit_row = next((i for i, line in enumerate(plain) if "Quit" in line), None)
            bar_row = plain[0] if plain else ""
            if quit_row is not None and re.search(re.escape(SELECTED) + r"Quit", lines[quit_row]):
                self.keys("Enter", pause=0.4)
            elif quit_row is not None and tries_on_file_menu < 3:
                tries_on_file_menu += 1
                self.keys("s", pause=0.2)
            elif "File" in bar_row and "Edit" in bar_row and "Help" in bar_row and quit_row is None:
                tries_on_file_menu = 0
                if re.search(re.escape(SELECTED) + r" File", lines[0]) and not self._dropdown_open(plain):
                    self.keys("Enter", pause=0.2)
                elif self._dropdown_open(plain):
                    self.keys("Escape", pause=0.2)
                else:
                    self.keys("a", pause=0.2)
            else:
                tries_on_file_menu = 0
                self.keys("Escape", pause=0.2)
        raise AssertionError("could not reach Quit:\n" + self.text())

    @staticmethod
    def _dropdown_open(plain):
        return any(word in "\n".join(plain[1:12]) for word in ("Edit Config", "About", "[ Ok ]"))


class Terminal:
    """A pseudo-terminal of the test's own, `size` (columns, rows) big or, with None, of the 0 x 0 a new
    one has. With `drained`, a thread keeps reading what is written to it; without, nobody reads, and
    a writer blocks once the terminal's buffer is full."""

    def __init__(self, size=(COLUMNS, ROWS), drained=True):
        self.master, self.slave = pty.openpty()
        if size is not None:
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
        self.original = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self.lock = threading.Lock()
        self.closed = False
        if drained:
            self.reader = threading.Thread(target=self._drain, daemon=True)
            self.reader.start()

    def _drain(self):
        while not self.closed:
            if not select.select([self.master], [], [], 0.05)[0]:
                continue
            # Read and kept under the lock, so that nothing is in between while settled() looks.
            with self.lock:
                try:
                    self.output.extend(os.read(self.master, 65536))
                except OSError:
                    return

    def written(self):
        with self.lock:
            return bytes(self.output)

    def settled(self, timeout=2.0):
        """Everything written so far, once none of it is left unread."""
        def done():
            with self.lock:
                return (bytes(self.output),) if self.unread() == 0 else None
        found = wait_until(done, timeout, 0.02)
        if found is None:
            raise AssertionError("the terminal still holds unread output")
        return found[0]

    def mode(self):
        return termios.tcgetattr(self.slave)

    def key_mode(self):
        return not self.mode()[3] & termios.ECHO

    def unread(self):
        return struct.unpack("i", fcntl.ioctl(self.master, termios.FIONREAD, b"\0\0\0\0"))[0]

    def type(self, text):
        os.write(self.master, text.encode())

    def close(self):
        if self.closed:
            return
        self.closed = True
        if getattr(self, "reader", None):
            self.reader.join(1.0)
        os.close(self.master)
        os.close(self.slave)
