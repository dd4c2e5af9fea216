#!/usr/bin/python3
"""Prints the live-matrix benchmark's results (Google Benchmark JSON files) as one table per display:
the files whose names start with "x11" are the real X server's runs, the others offscreen.

Each row is a layout. For each side its processor seconds per second (with the X server's on the X
server; the median of the runs) and, for the other sides, the station's cost over theirs (median, range
in brackets) where the run gave ratios; the warm-up each side needed; the pictures sent and those the
sides showed per second; start-up to a live picture in every tile with the longest pause after it. A run
in which a side cost several times what it costs (its cheapest run of the layout that showed every picture
it was sent) is an outlier: it is named below the table and left out of the row. So are the reasons a run
gave no ratio.

With --outliers it prints only the runs to repeat, one line each: the display ("offscreen" or "x11")
and the benchmark's name of the layout.
"""
import json
import os
import re
import statistics
import sys

NAME = re.compile(r"tiles:(\d+)/width:(\d+)/height:(\d+)")
SIDES = [("station", "station"), ("ffmpeg", "FFmpeg"), ("gst", "GStreamer viewer"),
         ("gst_plain", "plain GStreamer"), ("mpv", "mpv")]
DEARER = 2.0  # an outlier costs more than DEARER times its side's anchor


def display(path):
    return "x11" if os.path.basename(path).startswith("x11") else "offscreen"


def load(paths):
    """{display: {layout name: [run, ...]}}, each run its counters with "file" and "notes" added."""
    displays = {}
    for path in paths:
        with open(path) as file:
            results = json.load(file)
        layouts = displays.setdefault(display(path), {})
        for run in results["benchmarks"]:
            if run.get("run_type") == "aggregate" or not NAME.search(run["name"]):
                continue
            run["file"] = os.path.splitext(os.path.basename(path))[0]
            run["date"] = results["context"].get("date", "")
            notes = run.get("label", "").split("; ") if run.get("label") else []
            if run.get("error_occurred"):
                notes.append(run.get("error_message", "failed"))
            run["tile"] = next((note[len("tiles of "):] for note in notes if note.startswith("tiles of ")), "")
            run["notes"] = [note for note in notes if not note.startswith(("order: ", "tiles of "))]
            layouts.setdefault(run["name"], []).append(run)
    return displays


def outliers(runs):
    """{file: reason} for the runs in which a side cost more than DEARER times its anchor: the cheapest
    of its runs that showed every picture it was sent. A run that shows every picture cannot be
    abnormally cheap, so the anchor is the side's own cost whatever state most of its runs were in (a
    side that now and then burns a whole core while showing every picture does so in some runs, or in
    most). A side with no such run has no anchor and no outlier."""
    found = {}
    for key, side in SIDES:
        complete = [run[key + "_cpu_per_s"] for run in runs if run.get(key + "_complete")]
        anchor = min(complete, default=0)
        for run in runs:
            cost = run.get(key + "_cpu_per_s")
            if anchor > 0 and cost is not None and cost > DEARER * anchor:
                found.setdefault(run["file"], "%s %.3f s/s, %.1f times its cheapest run that showed every "
                                              "picture (%.3f)" % (side, cost, cost / anchor, anchor))
    return found


def median(runs, key):
    values = [run[key] for run in runs if key in run]
    return statistics.median(values) if values else None


def cost(runs, key):
    value = median(runs, key + "_cpu_per_s")
    if value is None:
        return "-"
    text = "%.3f" % value
    if key == "station":
        return text
    ratios = sorted(run["station_over_" + key] for run in runs if "station_over_" + key in run)
    if not ratios:
        return text + ", no ratio"
    text += ", x%.2f" % statistics.median(ratios)
    if len(ratios) > 1:
        text += " (%.2f-%.2f)" % (ratios[0], ratios[-1])
    if len(ratios) < len(runs):
        text += ", %d of %d runs" % (len(ratios), len(runs))
    return text


def per_side(runs, suffix, text):
    """"SIDE TEXT, ..." for each side with a median of SUFFIX, TEXT(side's key, median) saying it."""
    parts = []
    for key, side in SIDES:
        value = median(runs, key + suffix)
        if value is not None:
            parts.append("%s %s" % (side, text(key, value)))
    return ", ".join(parts) or "-"


def unshown(runs, key):
    """Why a side left pictures unshown, where it did: " (12.3 too brief, 1.5 dropped)" a second."""
    rates = [(median(runs, key + suffix), what) for suffix, what in
             (("_too_brief_per_s", "too brief"), ("_dropped_per_s", "dropped"))]
    reasons = ["%.1f %s" % (rate, what) for rate, what in rates if rate]
    return " (%s)" % ", ".join(reasons) if reasons else ""


def layout_text(name):
    tiles, width, height = (int(value) for value in NAME.search(name).groups())
    return "%d" % tiles if (width, height) == (640, 480) else "%d at %dx%d" % (tiles, width, height)


def table(where, layouts):
    dates = [run["date"] for runs in layouts.values() for run in runs]
    files = {run["file"] for runs in layouts.values() for run in runs}
    print("%s, %s, %d runs\n" % ("real X server (Xvfb)" if where == "x11" else "offscreen", min(dates), len(files)))
    print("| tiles | station s/s | FFmpeg | GStreamer viewer | plain GStreamer | mpv | warm-up (s) "
          "| pictures per second | start to live | longest pause |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    notes = []
    for name, runs in layouts.items():
        layout = layout_text(name)
        tile = next((run["tile"] for run in runs if run["tile"]), "")
        left_out = outliers(runs)
        for file, reason in sorted(left_out.items()):
            notes.append("%s, %s: outlier, left out: %s" % (layout, file, reason))
        kept = [run for run in runs if run["file"] not in left_out]
        if not kept:
            notes.append("%s: every run is an outlier for some side: run it again" % layout)
        for run in kept:
            notes.extend("%s, %s: %s" % (layout, run["file"], note) for note in run["notes"])
        sent = median(kept, "station_sent_per_s")
        start = median(kept, "start_to_live_s")
        pauses = [run for run in kept if "longest_pause_ms" in run]
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            layout + (", tiles of " + tile if tile else ""), cost(kept, "station"), cost(kept, "ffmpeg"), cost(kept, "gst"), cost(kept, "gst_plain"),
            cost(kept, "mpv"), per_side(kept, "_warmup_s", lambda key, value: "%.1f" % value),
            ("%.0f sent; shown: " % sent if sent is not None else "") +
            per_side(kept, "_shown_per_s", lambda key, value: "%.0f" % value + unshown(kept, key)),
            "%.2f s" % start if start is not None else "-",
            "%.0f ms (one tile %.0f ms)" % (max(run["longest_pause_ms"] for run in pauses),
                                           max(run["longest_tile_pause_ms"] for run in pauses)) if pauses else "-"))
    for note in notes:
        print("- " + note)
    print()


def main():
    arguments = sys.argv[1:]
    only_outliers = arguments[:1] == ["--outliers"]
    if only_outliers:
        arguments = arguments[1:]
    if not arguments:
        print("Usage: benchmark_table.py [--outliers] RESULTS.json...", file=sys.stderr)
        return 2
    for where, layouts in load(arguments).items():
        if only_outliers:
            for name, runs in layouts.items():
                for _ in outliers(runs):
                    print(where, name)
        else:
            table(where, layouts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
