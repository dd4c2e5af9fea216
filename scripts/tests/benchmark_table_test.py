#!/usr/bin/python3
"""The benchmark table's outlier rule against made-up runs of one layout."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchmark_table  # noqa: E402


def runs(side, *costs):
    """Runs of one side at the costs given; a cost written as a string showed fewer pictures than sent."""
    made = []
    for k, cost in enumerate(costs):
        made.append({"file": "run%d" % (k + 1), side + "_cpu_per_s": float(cost),
                     side + "_complete": not isinstance(cost, str)})
    return made


class OutlierTest(unittest.TestCase):
    CASES = [
        # (what, side, costs, outliers)
        ("the normal run among runs burning a core: the dear runs are out", "gst",
         (0.353, 1.37, 1.41, 1.45), {"run2", "run3", "run4"}),
        ("one run burning a core among normal runs", "gst", (0.79, 0.30, 0.32), {"run1"}),
        ("a busy machine's spread is no outlier", "station", (0.416, 0.507, 0.449, 0.620), set()),
        ("a cheap run that missed pictures anchors nothing", "ffmpeg", ("0.100", 0.35, 0.41), set()),
        ("a dear run that missed pictures is out all the same", "mpv", (0.18, "0.70", 0.20), {"run2"}),
        ("no run showed every picture: nothing to judge by", "gst", ("0.30", "1.40"), set()),
    ]

    def test_outliers_are_judged_against_the_cheapest_run_that_showed_every_picture(self):
        for what, side, costs, expected in self.CASES:
            with self.subTest(what):
                self.assertEqual(set(benchmark_table.outliers(runs(side, *costs))), expected)

    def test_the_reason_names_the_side_and_its_anchor(self):
        found = benchmark_table.outliers(runs("gst", 0.353, 1.45))
        self.assertEqual(found, {"run2": "GStreamer viewer 1.450 s/s, 4.1 times its cheapest run that showed "
                                         "every picture (0.353)"})


if __name__ == "__main__":
    unittest.main()
