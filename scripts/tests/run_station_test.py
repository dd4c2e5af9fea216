#!/usr/bin/python3
"""The run command's start: a warning for root, whose recordings the player will not play."""

import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


class RunStationTest(unittest.TestCase):
    def start(self, uid):
        """The run command's standard error up to its build, started by the user uid (a stand-in id
        program tells it), in a copy of the scripts whose build fails at once."""
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "scripts"))
            os.makedirs(os.path.join(root, "bin"))
            shutil.copy(os.path.join(SCRIPTS, "run-station.sh"), os.path.join(root, "scripts"))
            with open(os.path.join(root, "scripts", "build.sh"), "w") as build:
                build.write("echo building >&2\nexit 3\n")
            identity = os.path.join(root, "bin", "id")
            with open(identity, "w") as program:
                program.write("#!/bin/sh\necho %d\n" % uid)
            os.chmod(identity, 0o755)
            environment = dict(os.environ, PATH=os.path.join(root, "bin") + os.pathsep + os.environ["PATH"])
            finished = subprocess.run(["bash", os.path.join(root, "scripts", "run-station.sh")],
                                      env=environment, capture_output=True, text=True, timeout=60)
            self.assertEqual(finished.returncode, 3)
            return finished.stderr

    def test_root_is_warned_that_the_player_will_not_play(self):
        told = self.start(0)
        self.assertIn("started as root", told)
        self.assertIn("refuses to run as root", told)
        self.assertLess(told.index("root"), told.index("building"), "before the build")

    def test_a_normal_user_is_not_warned(self):
        self.assertEqual(self.start(1000), "building\n")


if __name__ == "__main__":
    unittest.main()
