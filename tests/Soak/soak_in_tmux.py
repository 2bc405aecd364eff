#!/usr/bin/env python3
"""Soak: minutes of random keys from the key table (never Ctrl+C), three songs, visualizer changes,
terminal resizes every few seconds and now and then a song dropped onto the terminal again. The player stays up, or ends with status 0 through "Quit";
it never shows or prints an error and always leaves the terminal restored.

Usage: soak_in_tmux.py PATH/TO/murmurgraph [seconds] [seed]
"""
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from tmux_driver import ERROR_WORDS, SANITIZERS, Player, Songs  # noqa: E402

# Every key the player acts on, by the names tmux sends; the extended keys arrive as byte pairs.
KEYS = ["Escape", "Enter", "Space", "a", "d", "w", "s", "4", "6", "K", "M", "H", "P", "Tab", ".", ">", "]",
        "e", "}", "BSpace", ",", "<", "[", "q", "{", "-", "Q", "+", "=", "I", "p", "i", "u", "U", "0", "v", "V",
        "Up", "Down", "Left", "Right", "PPage", "NPage", "Home", "End", "F3"]
SIZES = [(120, 30), (80, 24), (200, 50), (40, 12), (20, 6), (132, 43), (60, 30), (120, 8), (2, 2), (300, 80)]


def check_screen(player, log):
    text = player.text()
    found = ERROR_WORDS.search(text)
    if found:
        raise AssertionError(f"the screen shows {found.group(0)!r}:\n{text}\n" + "\n".join(log[-20:]))


def check_ended_well(player, log):
    status = player.exit_status()
    tail = "\n".join(log[-20:])
    if status != 0:
        raise AssertionError(f"the player ended with status {status}:\n{player.errors()}\n{tail}")
    if not player.terminal_restored():
        raise AssertionError(f"the terminal was not restored:\n{player.text()}\n{tail}")
    if player.errors():
        raise AssertionError(f"the player printed to its error stream:\n{player.errors()}\n{tail}")


def main():
    binary = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 120
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time())
    rng = random.Random(seed)
    print(f"seed {seed}, {seconds:.0f} s", flush=True)
    folder = Songs("reliability-songs-")
    songs = [folder.song("one.wav", 440, 20), folder.song("two.mp3", 660, 35), folder.song("three.flac", 880, 50)]
    log, starts, sent = [], 0, 0
    end = time.time() + seconds
    player = None
    try:
        while time.time() < end:
            if player is None:
                player = Player(binary, *songs, env=SANITIZERS)
                starts += 1
                next_resize = time.time() + rng.uniform(2, 5)
                next_visualizer = time.time() + rng.uniform(5, 10)
                next_drop = time.time() + rng.uniform(8, 16)
                next_check = time.time() + 1
            now = time.time()
            if now >= next_resize:
                size = rng.choice(SIZES)
                player.resize(*size)
                log.append(f"resize {size}")
                next_resize = now + rng.uniform(2, 5)
            if now >= next_visualizer:
                player.keys("v", pause=0)
                log.append("key v")
                next_visualizer = now + rng.uniform(5, 10)
            if now >= next_drop:
                song = rng.choice(songs)
                # As terminals type a dropped file: shell-quoted, or in double quotes.
                player.type(rng.choice([f"'{song}' ", f'"{song}"']))
                log.append(f"drop {song}")
                next_drop = now + rng.uniform(8, 16)
            key = rng.choice(KEYS)
            player.keys(key, pause=0)
            log.append(f"key {key}")
            sent += 1
            # Mostly apart, sometimes two at once, as a fast typist would.
            time.sleep(rng.choice([0.0, 0.03, 0.08, 0.15, 0.3]))
            if now >= next_check:
                next_check = now + 1
                if player.ended():
                    # Only "Quit" may end it; then it starts again for the rest of the time.
                    check_ended_well(player, log)
                    log.append("ended through Quit")
                    player.close()
                    player = None
                    continue
                check_screen(player, log)
        if player is not None:
            if not player.running():
                check_ended_well(player, log)
            else:
                player.resize(120, 30)
                check_screen(player, log)
                player.quit()
                check_ended_well(player, log)
        print(f"{sent} keys, {starts} starts of the player; every one ended through Quit with the terminal restored")
    finally:
        if player is not None:
            player.close()
        folder.close()


if __name__ == "__main__":
    main()
