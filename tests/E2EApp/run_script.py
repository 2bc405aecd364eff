#!/usr/bin/env python3
"""./run.sh as a newcomer meets it: a line before each long step (installing packages, building),
and nothing of its own once the player is built. Runs a copy of the scripts with stand-ins for
dpkg-query, apt-get and cmake on PATH, so it takes no time and installs nothing.

Usage: run_script.py REPOSITORY_ROOT [unittest arguments]
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = None

# Stand-ins. Each leaves a line in $LOG, so the order of what was said and done shows.
DPKG_QUERY = """#!/bin/sh
# Every package is installed unless the test says they are missing.
[ -n "$MISSING" ] && exit 1
printf 'install ok installed'
"""
APT_GET = """#!/bin/sh
echo "apt-get $*" >> "$LOG"
"""
# Configuring does nothing; building writes a player that says it ran.
CMAKE = """#!/bin/sh
[ "$1" = --build ] || exit 0
echo "build" >> "$LOG"
mkdir -p "$2"
printf '#!/bin/sh\\necho "PLAYER $*"\\n' > "$2/murmurgraph"
chmod +x "$2/murmurgraph"
"""


def write_tool(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class RunScript(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="run-sh-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.repo = os.path.join(self.work, "repo")
        os.makedirs(os.path.join(self.repo, "scripts"))
        for name in ("run.sh", "scripts/setup.sh", "scripts/packages.txt"):
            shutil.copy2(os.path.join(ROOT, name), os.path.join(self.repo, name))
        os.makedirs(os.path.join(self.repo, "Source"))
        self.source = os.path.join(self.repo, "Source", "main.cpp")
        with open(self.source, "w") as f:
            f.write("int main() {}\n")
        tools = os.path.join(self.work, "bin")
        os.makedirs(tools)
        write_tool(tools, "dpkg-query", DPKG_QUERY)
        write_tool(tools, "apt-get", APT_GET)
        write_tool(tools, "cmake", CMAKE)
        # Not root on a developer's machine: sudo only passes the command on.
        write_tool(tools, "sudo", '#!/bin/sh\nexec "$@"\n')
        self.log = os.path.join(self.work, "log")
        self.env = dict(os.environ, PATH=tools + ":" + os.environ["PATH"], LOG=self.log)
        self.env.pop("MURMURGRAPH_SKIP_INSTALL", None)

    def run_sh(self, *args, missing=False):
        if os.path.exists(self.log):
            os.remove(self.log)
        env = dict(self.env, MISSING="1" if missing else "")
        done = subprocess.run(["./run.sh", *args], cwd=self.repo, env=env, capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        log = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                log = f.read().splitlines()
        return done.stdout.splitlines(), log

    def test_a_line_before_each_long_step_and_nothing_once_built(self):
        out, log = self.run_sh("song.wav", missing=True)
        self.assertEqual(len(out), 3, out)
        self.assertTrue(out[0].startswith("Installing the packages"), out)
        self.assertTrue(out[1].startswith("Building the player"), out)
        self.assertEqual(out[2], "PLAYER song.wav")
        self.assertIn("build", log)
        self.assertTrue(any(line.startswith("apt-get install") for line in log), log)

        # Built and nothing changed: the player's own output alone.
        out, log = self.run_sh("song.wav")
        self.assertEqual(out, ["PLAYER song.wav"])
        self.assertNotIn("apt-get", " ".join(log))

        # A source changed: the build is said again, and the player starts after it.
        later = time.time() + 5
        os.utime(self.source, (later, later))
        out, log = self.run_sh("song.wav")
        self.assertEqual(len(out), 2, out)
        self.assertTrue(out[0].startswith("Building the player"), out)
        self.assertEqual(out[1], "PLAYER song.wav")


def main():
    global ROOT
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    ROOT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
