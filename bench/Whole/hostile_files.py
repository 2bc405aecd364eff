#!/usr/bin/env python3
"""First frame and peak resident size of the player in tmux (120 x 30) for files whose header
claims what the file does not hold, beside a plain WAV measured in the same run.

Usage: bench/Whole/hostile_files.py [BINARY]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from itertools import count

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "murmurgraph")
work = tempfile.mkdtemp(prefix="murmurgraph-hostile-")
runs = count()
socket = None


def u32(v):
    return struct.pack("<I", v)


def wav(name, rate, samples, chunks=b""):
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVEfmt " + u32(len(fmt)) + fmt + b"data" + u32(len(samples)) + samples + chunks
    path = os.path.join(work, name)
    with open(path, "wb") as out:
        out.write(b"RIFF" + u32(len(body)) + body)
    return path


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True)


def tmux(*args):
    return subprocess.run(["tmux", "-L", socket, *args], capture_output=True, text=True).stdout


def run(path):
    """Milliseconds to the first drawn frame, and the peak resident size in MiB over 3 s."""
    global socket
    # A server of its own each run: one being killed may still take the next session.
    socket = "hostile-bench-%d-%d" % (os.getpid(), next(runs))
    home = tempfile.mkdtemp(dir=work)
    runtime = tempfile.mkdtemp(dir=work)
    command = "exec env LANG=C.UTF-8 HOME='%s' XDG_RUNTIME_DIR='%s' MURMURGRAPH_AUDIO_OUTPUT=null '%s' '%s'" % (
        home, runtime, binary, path)
    start = time.monotonic()
    tmux("new-session", "-d", "-x", "120", "-y", "30", command)
    first = None
    while time.monotonic() - start < 10:
        if tmux("capture-pane", "-p").strip():
            first = (time.monotonic() - start) * 1000
            break
        time.sleep(0.005)
    time.sleep(3)
    pid = tmux("list-panes", "-F", "#{pane_pid}").strip()
    if not pid:
        sys.exit("the player ended: " + path + "\n" + tmux("capture-pane", "-p"))
    peak = 0
    with open("/proc/%s/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1]) / 1024
    tmux("kill-server")
    return first, peak


try:
    noise = b"".join(struct.pack("<H", (i * 7919) & 0xFFFF) for i in range(4096))
    reference = os.path.join(work, "reference.wav")
    ffmpeg("-f", "lavfi", "-i", "sine=f=440:r=48000:d=5", reference)
    slow = wav("slow.wav", 1, noise * 6)
    flac = os.path.join(work, "rate-1.flac")
    ffmpeg("-i", slow, "-c:a", "flac", flac)
    cases = [
        ("plain WAV (reference)", reference),
        ("LIST chunk claiming 1.3 GB", wav("list.wav", 48000, noise,
                                           b"LIST" + u32(1300000000) + b"INFO" + b"INAM" + u32(1299990000))),
        ("WAV at 1 Hz", wav("rate-1.wav", 1, noise)),
        ("WAV at 8 Hz", wav("rate-8.wav", 8, noise)),
        ("FLAC at 1 Hz", flac),
    ]
    rows = [(label,) + run(path) for label, path in cases]
    base_first, base_peak = rows[0][1], rows[0][2]
    print("%-28s %14s %10s %12s %10s" % ("file", "first frame ms", "x ref", "peak MiB", "x ref"))
    for label, first, peak in rows:
        shown = "%.0f" % first if first is not None else "none"
        ratio = "%.1f" % (first / base_first) if first is not None else "-"
        print("%-28s %14s %10s %12.1f %10.1f" % (label, shown, ratio, peak, peak / base_peak))
finally:
    shutil.rmtree(work, ignore_errors=True)
