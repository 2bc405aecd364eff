"""A folder for the tests' starts of the player: the binary seen through a link there, so that its
configuration file goes there too, and a one-minute sine as song.wav."""
import os
import subprocess
import tempfile


def make(binary, prefix):
    folder = tempfile.mkdtemp(prefix=prefix)
    os.symlink(os.path.abspath(binary), os.path.join(folder, "murmurgraph"))
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000:duration=60", "-ac", "2",
                    os.path.join(folder, "song.wav")], check=True)
    return folder
