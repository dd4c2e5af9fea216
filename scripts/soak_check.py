#!/usr/bin/python3
"""The soak's helpers: watches the running station, keeps its media file system full for a while,
and reports what the soak showed (see scripts/soak.sh).

  soak_check.py watch DIR PID DATABASE MEDIA   until the station PID exits: every finished recording
                                                (a new MediaTable row) probed and decoded before the
                                                recycler can take it, and the station's memory,
                                                threads and descriptors sampled
  soak_check.py fill FOLDER SECONDS             keeps at most 1 MB free on FOLDER's file system
  soak_check.py report DIR                      prints the report
"""

import json
import os
import queue
import re
import sqlite3
import subprocess
import sys
import threading
import time

RECORDING = re.compile(r"(\d{4})\.(\d\d)\.(\d\d)_(\d\d)-(\d\d)-(\d\d)_(\d{3})ms\.(mp4|avi)$", re.I)
GAP_SLACK_S = 2.0
DB_POLL_S = 2.0
SAMPLE_S = 10.0
DECODERS = 2


def recording_start(path):
    """Start time (seconds since 1970) of a recording from its file name, which holds local time."""
    m = RECORDING.search(os.path.basename(path))
    if not m:
        return None
    y, mo, d, h, mi, s, ms = (int(x) for x in m.groups()[:7])
    return time.mktime((y, mo, d, h, mi, s, 0, 0, -1)) + ms / 1000.0


def recording_channel(media, path):
    """The channel of a recording below MEDIA/NN/video/."""
    parts = os.path.relpath(path, media).split(os.sep)
    return int(parts[0]) if len(parts) == 3 and parts[0].isdigit() and parts[1] == "video" else None


def recordings_on_disk(media):
    found = set()
    for root, _, files in os.walk(media):
        found.update(os.path.join(root, f) for f in files if RECORDING.search(f))
    return found


def probe(source):
    """(duration in seconds or None, first error line or None) of a recording: ffprobe for the
    length, a full decode with ffmpeg for the errors."""
    duration = None
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "default=nw=1:nk=1", source], capture_output=True, text=True)
    try:
        duration = float(out.stdout.strip())
    except ValueError:
        pass
    dec = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", source,
                          "-f", "null", "-"], capture_output=True, text=True)
    errors = [line for line in dec.stderr.splitlines() if line.strip()]
    if dec.returncode != 0 or errors:
        return duration, (errors[0] if errors else "ffmpeg exit %d" % dec.returncode)
    return duration, None


def process_sample(pid):
    """Resident and anonymous memory (MB), threads and descriptors of a process; None when gone."""
    try:
        status = open("/proc/%d/status" % pid).read()
        fds = len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return None
    fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
    kb = lambda key: int(fields.get(key, "0 kB").split()[0])
    return {"rss_mb": kb("VmRSS") / 1024.0, "anon_mb": kb("RssAnon") / 1024.0,
            "threads": int(fields.get("Threads", "0")), "fds": fds}


class Watcher:
    def __init__(self, folder, pid, database, media):
        self.folder, self.pid, self.database, self.media = folder, pid, database, media
        self.ledger = open(os.path.join(folder, "ledger.jsonl"), "a", buffering=1)
        self.samples = open(os.path.join(folder, "resources.jsonl"), "a", buffering=1)
        self.lock = threading.Lock()
        self.work = queue.Queue()
        self.seen = set()
        # Recordings found on disk before their row, held open: the recycler of a full disk may
        # take a finished file before the row is seen.
        self.unseen_rows = {}
        self.last_id = 0

    def run(self):
        workers = [threading.Thread(target=self.decode_loop, daemon=True) for _ in range(DECODERS)]
        for w in workers:
            w.start()
        start = time.time()
        next_sample = start
        while True:
            alive = os.path.exists("/proc/%d" % self.pid)
            now = time.time()
            if now >= next_sample:
                sample = process_sample(self.pid)
                if sample:
                    sample.update(t=now, backlog=self.work.qsize())
                    self.samples.write(json.dumps(sample) + "\n")
                next_sample += SAMPLE_S
            self.take_new_rows()
            self.take_recycled_files()
            if not alive:
                break
            time.sleep(DB_POLL_S)
        time.sleep(DB_POLL_S)
        self.take_new_rows()
        for fd in self.unseen_rows.values():
            os.close(fd)
        for _ in workers:
            self.work.put(None)
        for w in workers:
            w.join()

    def take_new_rows(self):
        if not os.path.exists(self.database):
            return
        try:
            db = sqlite3.connect("file:%s?mode=ro" % self.database, uri=True, timeout=10)
            rows = db.execute("SELECT MediaID, Path FROM MediaTable WHERE MediaID > ? ORDER BY MediaID",
                              (self.last_id,)).fetchall()
            db.close()
        except sqlite3.Error as error:
            print("soak_check: cannot read %s: %s" % (self.database, error), file=sys.stderr)
            return
        for media_id, path in rows:
            self.last_id = max(self.last_id, media_id)
            if path in self.seen:
                continue
            self.seen.add(path)
            fd = self.unseen_rows.pop(path, None)
            if fd is None:
                try:
                    # Held open, the file survives the recycler until it was checked.
                    fd = os.open(path, os.O_RDONLY)
                except OSError:
                    fd = None
            self.work.put((path, fd, time.time()))

    def take_recycled_files(self):
        """Holds every recording on disk whose row was not seen yet; one that is gone meanwhile was
        finished (nobody deletes a file being written) and is checked like an entered one, unless
        it held nothing (the station deletes an empty file itself)."""
        for path in recordings_on_disk(self.media) - self.seen - set(self.unseen_rows):
            try:
                self.unseen_rows[path] = os.open(path, os.O_RDONLY)
            except OSError:
                pass
        for path in [p for p in self.unseen_rows if not os.path.exists(p)]:
            fd = self.unseen_rows.pop(path)
            self.seen.add(path)
            if os.fstat(fd).st_size == 0:
                os.close(fd)
            else:
                self.work.put((path, fd, time.time()))

    def decode_loop(self):
        while True:
            item = self.work.get()
            if item is None:
                return
            path, fd, registered = item
            entry = {"path": path, "registered": registered}
            if fd is None:
                entry["missing"] = True
            else:
                entry["duration"], entry["error"] = probe("/proc/%d/fd/%d" % (os.getpid(), fd))
                os.close(fd)
            with self.lock:
                self.ledger.write(json.dumps(entry) + "\n")


def fill(folder, seconds):
    """Keeps FOLDER's file system full (at most 1 MB free) for SECONDS, then frees it again."""
    filler = os.path.join(folder, "filler")
    end = time.time() + seconds
    size = 0
    try:
        with open(filler, "wb") as f:
            while time.time() < end:
                st = os.statvfs(folder)
                free = st.f_bavail * st.f_frsize
                if free > (1 << 20):
                    grow = free - (512 << 10)
                    try:
                        os.posix_fallocate(f.fileno(), size, grow)
                        size += grow
                    except OSError:
                        pass
                time.sleep(0.2)
    finally:
        os.unlink(filler)


def load_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def clock(t):
    return time.strftime("%H:%M:%S", time.localtime(t)) + ".%03d" % int((t % 1) * 1000)


def covered_gaps(intervals, window_start, window_end):
    """The gaps (start, end) between the merged intervals inside the window, and the seconds
    covered."""
    gaps, covered = [], 0.0
    cursor = window_start
    for start, end in sorted(intervals):
        start, end = max(start, window_start), min(end, window_end)
        if end <= cursor:
            continue
        if start > cursor:
            gaps.append((cursor, start))
            cursor = start
        covered += end - cursor
        cursor = end
    if cursor < window_end:
        gaps.append((cursor, window_end))
    return gaps, covered


def explain(gap, since, outages, channel):
    """The outages of the channel that may have caused the gap: those from SINCE, the start of the
    recording that ends where the gap begins, to the gap's end. A recording plays a pause of its
    camera as one frame interval, and one resumed after an outage may get its first picture later
    than its name says, so its missing time shows only where it ends."""
    return [o for o in outages if channel in o["channels"] and o["start"] < gap[1] and o["end"] > since - GAP_SLACK_S]


def gaps_beyond_outages(gaps, intervals, outages, channel):
    """The gaps (gap, causes, allowed) longer than what their outages leave plus the slack. Each
    outage allows its length once: what one gap took of it is not allowed again."""
    left = {id(o): o["end"] - o["start"] for o in outages}
    beyond = []
    for gap in gaps:
        since = max([start for start, end in intervals if start < gap[0] <= end] or [gap[0]])
        causes = explain(gap, since, outages, channel)
        allowed = sum(left[id(o)] for o in causes) + GAP_SLACK_S
        missing = gap[1] - gap[0]
        if missing > allowed:
            beyond.append((gap, causes, allowed))
        for o in causes:
            taken = min(left[id(o)], missing)
            left[id(o)] -= taken
            missing -= taken
    return beyond


def report(folder):
    run = json.load(open(os.path.join(folder, "run.json")))
    media, database = run["media"], run["database"]
    outages = load_lines(os.path.join(folder, "outages.jsonl"))
    ledger = load_lines(os.path.join(folder, "ledger.jsonl"))
    samples = [s for s in load_lines(os.path.join(folder, "resources.jsonl")) if s["t"] <= run["stopped"]]
    ok = True

    print("Soak: %d channels, station from %s to %s (%.1f min)" % (
        run["channels"], clock(run["started"]), clock(run["stopped"]), (run["stopped"] - run["started"]) / 60))
    print("Events: %s" % ", ".join("%s x%d" % (cause, n) for cause, n in sorted(
        {o["cause"]: sum(1 for p in outages if p["cause"] == o["cause"]) for o in outages}.items())))

    # Coverage and gaps, from every recording the station entered, with what is left on disk.
    known = {e["path"]: e for e in ledger}
    rows = []
    if os.path.exists(database):
        db = sqlite3.connect("file:%s?mode=ro" % database, uri=True)
        rows = [r[0] for r in db.execute("SELECT Path FROM MediaTable")]
        db.close()
    on_disk = recordings_on_disk(media)
    for path in sorted(on_disk - set(known)):
        duration, error = probe(path)
        known[path] = {"path": path, "duration": duration, "error": error, "late": True}
    window = (run["started"] + run["warmup"], run["stopped"] - 3)
    print("\nCoverage from %s to %s (the first %d s of start-up left out):" % (
        clock(window[0]), clock(window[1]), run["warmup"]))
    print("  channel  files  coverage  gaps beyond outage + %.0f s" % GAP_SLACK_S)
    bad_gaps = []
    by_channel = {}
    for entry in known.values():
        channel, start = recording_channel(media, entry["path"]), recording_start(entry["path"])
        if channel is not None and start is not None:
            by_channel.setdefault(channel, []).append((start, start + (entry.get("duration") or 0)))
    for channel in range(1, run["channels"] + 1):
        intervals = by_channel.get(channel, [])
        gaps, covered = covered_gaps(intervals, *window)
        beyond = gaps_beyond_outages(gaps, intervals, outages, channel)
        bad_gaps += [(channel,) + b for b in beyond]
        print("  %7d  %5d  %7.1f %%  %d" % (channel, len(intervals), 100 * covered / (window[1] - window[0]), len(beyond)))
    print("\nGaps longer than the outage that caused them plus %.0f s: %d" % (GAP_SLACK_S, len(bad_gaps)))
    for channel, gap, causes, allowed in bad_gaps:
        why = "; ".join("%s %s-%s" % (o["cause"], clock(o["start"]), clock(o["end"])) for o in causes) or "no outage"
        print("  channel %2d  %s - %s  %6.1f s  (allowed %.1f s: %s)" % (
            channel, clock(gap[0]), clock(gap[1]), gap[1] - gap[0], allowed, why))

    # Database and disk.
    orphan_files = sorted(on_disk - set(rows))
    orphan_rows = sorted(set(rows) - on_disk)
    print("\nFiles on disk not in MediaTable: %d" % len(orphan_files))
    for path in orphan_files:
        print("  %s (%d bytes)" % (path, os.path.getsize(path)))
    print("MediaTable rows without their file: %d" % len(orphan_rows))
    for path in orphan_rows:
        print("  %s" % path)

    checked = [e for e in known.values() if not e.get("missing")]
    undecodable = [e for e in checked if e.get("error")]
    missing = [e for e in known.values() if e.get("missing")]
    print("\nFiles that do not decode: %d of %d checked" % (len(undecodable), len(checked)))
    for e in undecodable:
        print("  %s: %s" % (e["path"], e["error"]))
    if missing:
        print("  (%d entered files were gone before they could be checked)" % len(missing))

    # Resources per minute.
    print("\nStation resources per minute:")
    print("  minute  resident MB  anonymous MB  threads  descriptors  files to check")
    per_minute = {}
    for s in samples:
        per_minute.setdefault(int((s["t"] - run["started"]) // 60), s)
    for minute, s in sorted(per_minute.items()):
        print("  %6d  %11.1f  %12.1f  %7d  %11d  %14d" % (
            minute, s["rss_mb"], s["anon_mb"], s["threads"], s["fds"], s.get("backlog", 0)))
    growth = None
    # From minute 10 (a third of a shorter run) on; each side the highest of a minute's samples,
    # so that a moment's dip (files closing at a split) counts neither way.
    base_t = run["started"] + min(600, (run["stopped"] - run["started"]) / 3)
    base = [s["rss_mb"] for s in samples if base_t - 60 <= s["t"] <= base_t]
    later = [s["rss_mb"] for s in samples if s["t"] > base_t]
    if base and later:
        growth = 100 * (max(later) - max(base)) / max(base)
        print("Resident memory %.1f MB at minute %.0f, at most %.1f MB after it: growth %+.1f %% (goal: under 5 %%)" % (
            max(base), (base_t - run["started"]) / 60, max(later), growth))

    exit_s = run.get("exit_seconds")
    print("\nExit after SIGTERM: %s" % ("%.2f s" % exit_s if exit_s is not None else "did not exit (killed)"))
    if run.get("crashed"):
        print("The station ended by itself before the soak's end: %s" % run["crashed"])

    ok = not bad_gaps and not orphan_files and not orphan_rows and not undecodable \
        and growth is not None and growth < 5 and exit_s is not None and not run.get("crashed")
    print("\nSummary: %d gaps beyond outage + %.0f s, %d orphan files, %d orphan rows, %d decode errors, "
          "memory growth %s, exit %s: %s" % (
              len(bad_gaps), GAP_SLACK_S, len(orphan_files), len(orphan_rows), len(undecodable),
              "%+.1f %%" % growth if growth is not None else "unknown",
              "%.2f s" % exit_s if exit_s is not None else "none", "PASSED" if ok else "FAILED"))
    return 0 if ok else 1


def main(argv):
    if len(argv) == 6 and argv[1] == "watch":
        Watcher(argv[2], int(argv[3]), argv[4], argv[5]).run()
        return 0
    if len(argv) == 4 and argv[1] == "fill":
        fill(argv[2], float(argv[3]))
        return 0
    if len(argv) == 3 and argv[1] == "report":
        return report(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
