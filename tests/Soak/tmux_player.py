"""The real player in a tmux pane of its own, started and watched from outside as a user would.

Each player runs in its own folder (a copy of the binary, so its configuration file lies there),
with its own hand-off blocks, and reports its exit status and the terminal modes it left behind.
"""
import atexit
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time

COLUMNS, ROWS = 120, 30
SELECTED = "\x1b[96m"  # the menu draws its selected items in light cyan
# What may never show on the screen or in the error stream.
ERROR_WORDS = re.compile(r"rror|xception|terminate called|Abort|Segmentation|Sanitizer|runtime error|Assert")
_started = 0


# A tmux server of this process's own: nobody else's sessions or environment get in the way.
SOCKET = f"reliability-{os.getpid()}"


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET, *args], check=check, capture_output=True, text=True).stdout


def _stop_server():
    tmux("kill-server", check=False)
    socket = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), f"tmux-{os.getuid()}", SOCKET)
    if os.path.exists(socket):
        os.remove(socket)


atexit.register(_stop_server)


def make_song(path, frequency, seconds, codec_args=()):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency={frequency}:sample_rate=44100:duration={seconds}", "-ac", "2",
                    *codec_args, path], check=True)
    return path


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


class TmuxPlayer:
    FOLDER = object()  # config: a folder where the configuration file belongs

    def __init__(self, binary, *args, env=None, config=None):
        global _started
        _started += 1
        self.session = f"reliability-{os.getpid()}-{_started}"
        self.folder = tempfile.mkdtemp(prefix="reliability-")
        runtime = os.path.join(self.folder, "run")
        os.mkdir(runtime, 0o700)
        shutil.copy(binary, os.path.join(self.folder, "murmurgraph"))
        if config is TmuxPlayer.FOLDER:
            os.mkdir(self.config_path())
        elif config is not None:
            with open(self.config_path(), "wb") as f:
                f.write(config)
        self.files = {name: os.path.join(self.folder, name) for name in ("status", "stty", "stderr", "pid")}
        variables = {"LANG": "C.UTF-8", "MURMURGRAPH_AUDIO_OUTPUT": "null", "XDG_RUNTIME_DIR": runtime,
                     **(env or {})}
        # Everything the player needs is set on its command line, not left to the server's
        # environment.
        player = " ".join(shlex.quote(a) for a in ["env", *(f"{k}={v}" for k, v in variables.items()),
                                                    "./murmurgraph", *args])
        q = {name: shlex.quote(path) for name, path in self.files.items()}
        shell = (f"cd {shlex.quote(self.folder)} && "
                 f"sh -c 'echo $$ > {q['pid']}; exec \"$@\"' player {player} 2>{q['stderr']}; "
                 f"echo $? > {q['status']}; stty -a > {q['stty']}; sleep 900")
        tmux("new-session", "-d", "-s", self.session, "-x", str(COLUMNS), "-y", str(ROWS), shell)
        self.pid = None
        end = time.time() + 10
        while self.pid is None and time.time() < end:
            text = read(self.files["pid"]).strip()
            self.pid = int(text) if text else None
            time.sleep(0.05)

    def config_path(self):
        return os.path.join(self.folder, ".murmurgraph")

    def screen(self, colours=False):
        lines = tmux("capture-pane", "-p", *(["-e"] if colours else []), "-t", self.session).split("\n")
        return lines[:-1] if lines and lines[-1] == "" else lines

    def text(self):
        return "\n".join(self.screen())

    def keys(self, *keys, pause=0.1):
        for key in keys:
            tmux("send-keys", "-t", self.session, key)
            time.sleep(pause)

    def type(self, text):
        tmux("send-keys", "-t", self.session, "-l", text)

    def resize(self, columns, rows):
        tmux("resize-window", "-t", self.session, "-x", str(columns), "-y", str(rows))

    def ended(self):
        return read(self.files["status"]).strip() != ""

    def running(self):
        return not self.ended() and self.pid is not None and os.path.exists(f"/proc/{self.pid}")

    def errors(self):
        return read(self.files["stderr"])

    def wait_for(self, predicate, timeout=10.0, what="the screen"):
        end = time.time() + timeout
        while True:
            screen = self.screen()
            if predicate(screen):
                return screen
            if time.time() > end or self.ended():
                raise AssertionError(f"timed out waiting for {what}:\n" + "\n".join(screen) + "\n" + self.errors())
            time.sleep(0.1)

    def wait_for_text(self, text, timeout=10.0):
        return self.wait_for(lambda s: any(text in line for line in s), timeout, repr(text))

    def exit_status(self, timeout=10.0):
        end = time.time() + timeout
        while not self.ended():
            if time.time() > end:
                raise AssertionError("the player did not end:\n" + self.text())
            time.sleep(0.1)
        time.sleep(0.3)  # stty runs after the status is written
        return int(read(self.files["status"]))

    def terminal_restored(self):
        """After the player ended: line discipline and echo are back, and the cursor shows."""
        modes = read(self.files["stty"]).split()
        cursor = tmux("display-message", "-p", "-t", self.session, "#{cursor_flag}").strip()
        return "icanon" in modes and "echo" in modes and "-icanon" not in modes and cursor == "1"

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

    def close(self):
        if self.running():
            os.kill(self.pid, 9)
        tmux("kill-session", "-t", self.session, check=False)
        shutil.rmtree(self.folder, ignore_errors=True)
