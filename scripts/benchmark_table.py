#!/usr/bin/python3
"""Prints the live-matrix benchmark's results (Google Benchmark JSON files) as one table per display:
the files whose names start with "x11" are the real X server's runs, the others offscreen.

Each row is a layout: the station's processor time over FFmpeg's and over the GStreamer viewer's
(the median of the runs, their range in brackets), the pictures sent, drawn and painted per second
(and those FFmpeg and the GStreamer viewer decoded), the overload guard's state, and start-up to a live picture
in every tile with the longest pause after it. A run that refused a ratio says why below the table.
"""
import json
import os
import re
import statistics
import sys

NAME = re.compile(r"tiles:(\d+)/width:(\d+)/height:(\d+)")


def ratio(runs, key):
    values = sorted(run[key] for run in runs if key in run)
    if not values:
        return "-"
    text = "%.2f" % statistics.median(values)
    if len(values) > 1:
        text += " (%.2f-%.2f)" % (values[0], values[-1])
    if len(values) < len(runs):
        text += ", %d of %d runs" % (len(values), len(runs))
    return text


def median(runs, key):
    values = [run[key] for run in runs if key in run]
    return statistics.median(values) if values else None


def pictures(runs):
    text = "%.0f sent, %.0f drawn, %.0f painted" % (
        median(runs, "sent_per_s"), median(runs, "drawn_per_s"), median(runs, "painted_per_s"))
    text += "; FFmpeg %.0f decoded" % median(runs, "ffmpeg_decoded_per_s")
    gstreamer = median(runs, "gst_decoded_per_s")
    if gstreamer is not None:
        text += "; GStreamer %.0f decoded" % gstreamer
    return text


def guard(runs):
    on = sum(1 for run in runs if run.get("key_frames_only"))
    return "key frames only in %d of %d runs" % (on, len(runs)) if on else "all frames decoded (load read as 0)"


def display(path):
    return "real X server (Xvfb)" if os.path.basename(path).startswith("x11") else "offscreen"


def table(where, paths):
    rows, notes, dates = {}, [], []
    for path in paths:
        with open(path) as file:
            results = json.load(file)
        dates.append(results["context"].get("date", ""))
        for run in results["benchmarks"]:
            if run.get("run_type") == "aggregate":
                continue
            match = NAME.search(run["name"])
            if not match:
                continue
            tiles, width, height = (int(value) for value in match.groups())
            layout = "%d" % tiles if (width, height) == (640, 480) else "%d at %dx%d" % (tiles, width, height)
            if run.get("error_occurred"):
                notes.append("%s: %s" % (layout, run.get("error_message", "failed")))
                continue
            rows.setdefault(layout, []).append(run)
            if run.get("label"):
                notes.append("%s: %s" % (layout, run["label"]))
    runs_counted = "" if len(paths) == 1 else ", %d runs" % len(paths)
    print("%s, %s%s\n" % (where, min(dates), runs_counted))
    print("| tiles | station / FFmpeg | station / GStreamer | pictures per second | guard | start to live | longest pause |")
    print("|---|---|---|---|---|---|---|")
    for layout, runs in rows.items():
        print("| %s | %s | %s | %s | %s | %.2f s | %.0f ms (one tile %.0f ms) |" % (
            layout, ratio(runs, "station_over_ffmpeg"), ratio(runs, "station_over_gstreamer"), pictures(runs),
            guard(runs), median(runs, "start_to_live_s"), max(run["longest_pause_ms"] for run in runs),
            max(run["longest_tile_pause_ms"] for run in runs)))
    for note in notes:
        print("- " + note)
    print()


def main():
    if len(sys.argv) < 2:
        print("Usage: benchmark_table.py RESULTS.json...", file=sys.stderr)
        return 2
    displays = {}
    for path in sys.argv[1:]:
        displays.setdefault(display(path), []).append(path)
    for where, paths in displays.items():
        table(where, paths)
    return 0


if __name__ == "__main__":
    sys.exit(main())
