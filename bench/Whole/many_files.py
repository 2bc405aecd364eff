#!/usr/bin/env python3
"""Start-up with many files on the command line, beside a start with one file in the same run.

Prints, for each start: seconds from launch to the first frame on the screen and to the last
file playing (shown by the information overlay, so every file is in), and the resident
size (VmRSS) and the largest resident size (VmHWM) a few seconds after that frame; then the ratios
of the many-file start against the one-file start. The player runs in a 120 x 30 tmux pane on a
private server, on the silent output.

Usage: bench/Whole/many_files.py [BUILD_DIR] [FILE_COUNT] [REPEATS] [EXTENSION]
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
REPEATS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
KIND = sys.argv[4] if len(sys.argv) > 4 else "mp3"
SOCKET = f"many-files-{os.getpid()}"
SETTLE = 3.0  # seconds after the first frame before the sizes are read


def tmux(*args):
    return subprocess.run(["tmux", "-L", SOCKET, *args], capture_output=True, text=True).stdout


def status_of(pid):
    figures = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                figures[key] = int(value.split()[0])
    return figures


def start(work, songs, label):
    folder = tempfile.mkdtemp(dir=work, prefix="player-")
    runtime = os.path.join(folder, "run")
    os.makedirs(runtime, mode=0o700)
    shutil.copy(os.path.join(BUILD, "murmurgraph"), folder)
    listing = os.path.join(folder, "songs")
    with open(listing, "w") as f:
        f.write("\n".join(songs) + "\n")
    # The list goes through a file, as a command line this long does not fit a tmux command.
    shell = (f"cd {shlex.quote(folder)} && mapfile -t songs < songs && "
             f"exec env LANG=C.UTF-8 MURMURGRAPH_AUDIO_OUTPUT=null XDG_RUNTIME_DIR={shlex.quote(runtime)} "
             f"./murmurgraph \"${{songs[@]}}\" 2>/dev/null")
    session = f"{label}-{os.getpid()}"
    launched = time.monotonic()
    tmux("new-session", "-d", "-s", session, "-x", "120", "-y", "30", "bash", "-c", shell)
    pid = int(tmux("display-message", "-p", "-t", session, "#{pane_pid}").strip())
    first = None
    while time.monotonic() - launched < 60:
        if tmux("capture-pane", "-p", "-t", session).strip():
            first = time.monotonic() - launched
            break
        time.sleep(0.01)
    tmux("send-keys", "-t", session, "i")
    last = None
    wanted = f"Song: {os.path.basename(songs[-1])}"
    while first is not None and time.monotonic() - launched < 120:
        if wanted in tmux("capture-pane", "-p", "-t", session):
            last = time.monotonic() - launched
            break
        time.sleep(0.01)
    time.sleep(SETTLE)
    figures = status_of(pid)
    tmux("kill-session", "-t", session)
    return first, last, figures


def main():
    if not os.path.exists(os.path.join(BUILD, "murmurgraph")):
        sys.exit(f"no player in {BUILD}")
    work = tempfile.mkdtemp(prefix="murmurgraph-many-")
    try:
        song = os.path.join(work, f"song.{KIND}")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", song], check=True)
        songs = []
        for i in range(COUNT):
            path = os.path.join(work, f"song-{i:05d}.{KIND}")
            os.link(song, path)
            songs.append(path)
        rows = []
        for _ in range(REPEATS):
            rows.append(("1 file", *start(work, [song], "one")))
            rows.append((f"{COUNT} files", *start(work, songs, "many")))
        print(f"{'start':<12} {'first frame s':>14} {'all in s':>9} {'RSS KiB':>10} {'peak RSS KiB':>13}")
        for name, first, last, figures in rows:
            shown = [f"{t:.3f}" if t is not None else "none" for t in (first, last)]
            print(f"{name:<12} {shown[0]:>14} {shown[1]:>9} {figures.get('VmRSS', 0):>10} "
                  f"{figures.get('VmHWM', 0):>13}")
        pairs = list(zip(rows[0::2], rows[1::2]))
        if all(one[1] and many[1] for one, many in pairs):
            best_one = min(one[1] for one, _ in pairs)
            best_many = min(many[1] for _, many in pairs)
            print(f"first frame, best of {REPEATS}: {best_many:.3f} s with {COUNT} files, "
                  f"{best_one:.3f} s with 1 (ratio {best_many / best_one:.1f})")
        rss_one = min(one[3]["VmRSS"] for one, _ in pairs)
        rss_many = min(many[3]["VmRSS"] for _, many in pairs)
        print(f"resident, least of {REPEATS}: {rss_many / 1024:.1f} MiB with {COUNT} files, "
              f"{rss_one / 1024:.1f} MiB with 1 (ratio {rss_many / rss_one:.2f})")
    finally:
        tmux("kill-server")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
