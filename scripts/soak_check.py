#!/usr/bin/python3
"""The soak's helpers: watches the running station, keeps its media file system full for a while,
waits for a camera to answer, and reports what the soak showed (see scripts/soak.sh).

  soak_check.py watch DIR PID DATABASE MEDIA LOG
                                                until the station PID exits: every recording probed,
                                                its frames counted and decoded (those the recycler
                                                deleted meanwhile first, from copies in DIR that
                                                leave the media file system its room), the
                                                database and the files checked
                                                against each other, the station's memory,
                                                threads and descriptors sampled, its log store
                                                LOG read for the overload guard, and steps of
                                                the machine's clock noted
  soak_check.py fill FOLDER SECONDS             keeps at most 1 MB free on FOLDER's file system
  soak_check.py answers PORT SECONDS PATH...    waits until rtsp://127.0.0.1:PORT/PATH answers
                                                DESCRIBE for each PATH (exit status 1 when one
                                                does not within SECONDS)
  soak_check.py report DIR                      prints the report; exit status 1 when it failed
"""

import json
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import threading
import time

RECORDING = re.compile(r"(\d{4})\.(\d\d)\.(\d\d)_(\d\d)-(\d\d)-(\d\d)_(\d{3})ms\.(mp4|avi)$", re.I)
# What the station needs, beyond the outage itself, to record again once its camera answers: while
# a recording waits, it probes a camera that is away every half second and tries one that refuses
# PLAY every second, and then needs its set-up, PLAY and first key frame (one a second). Measured
# on a loaded two-core machine: see the README's soak section.
RESUME_ALLOWANCE_S = 2.0
# The recorder writes its pictures out once a second: those not yet written when the disk filled
# cannot be, and a recording broken by a full disk lacks up to this much before it.
WRITE_BUFFER_S = 1.0
# Two files that follow each other leave no hole but the arrival jitter of their first pictures.
SPLIT_SLACK_S = 0.25
# Frames a file may lack against those its camera sent in its time: the time of its first and last
# picture is the arrival of one, late by up to a few hundred milliseconds on a loaded machine.
FRAME_SLACK = 10
# Resources are judged where the station settled: from this long after an outage's end.
SETTLE_S = 20.0
# Memory: the least-squares slope after warm-up (a third of the run, at most 10 minutes),
# projected over a day, against the level.
MEMORY_DAY_GROWTH_PERCENT = 5.0
MEMORY_WARMUP_S = 600.0
# Memory is judged from this long after an outage's end: the pictures that arrive at once when a
# camera is back keep their buffers in its viewer for up to a minute, a few MB at 36 channels that
# would blur the slope.
MEMORY_SETTLE_S = 60.0
# Threads and descriptors: the fitted rise over the run after the start-up.
THREAD_RISE = 2
DESCRIPTOR_RISE = 4
# The soak's name for the times its filler keeps the media disk full.
DISK_FULL = "disk-full"
# Recordings with pictures that do not decode are copied to the soak's folder "kept" for study, at
# most this many, before the recycler or the end of the soak takes them.
KEEP_AT_MOST = 20
DB_POLL_S = 2.0
SAMPLE_S = 10.0
# A disagreement between files and rows counts when two checks this far apart both see it.
ORPHAN_CHECK_S = 10.0
# The checker holds every recording open until it has checked it. One the recycler deleted meanwhile
# would keep its room on the media file system, so at its next look the checker copies it into its
# own folder ("spool", on the machine's disk) and lets it go: however far behind a busy machine
# leaves the checker, it takes no room of the station's and gives up no recording; it checks the
# copies first and finishes its backlog after the station has exited.
SPOOL = "spool"
# The station's warning when its overload guard has every tile decode key frames only. Its log
# store keeps the last 128 lines, about half a minute of a 36-channel station's, and is read at
# every look at the database; a store that turned over between two reads may have lost one.
GUARD_WARNING = "only key frames are decoded"
# The machine's clock can step (set by hand or by a time service, or caught up after the machine was
# paused): the watcher notes each step of more than this between two of its looks, and the report
# takes every time on the clock as it ran before the steps.
CLOCK_STEP_S = 0.5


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


def video_frames(source):
    """{count, first, last, holes} of the first video stream's packets (times in seconds); holes
    are the steps longer than 1.5 times the shortest step, as [time, step]. None without video."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts_time", "-of", "csv=p=0", source], capture_output=True, text=True)
    times = []
    for line in out.stdout.split():
        try:
            times.append(float(line.strip(",")))
        except ValueError:
            pass
    if not times:
        return None
    times.sort()
    steps = [b - a for a, b in zip(times, times[1:])]
    shortest = min([s for s in steps if s > 0] or [0])
    holes = [[a, b - a] for a, b in zip(times, times[1:]) if shortest and b - a > 1.5 * shortest]
    return {"count": len(times), "first": times[0], "last": times[-1], "holes": holes}


def probe(source):
    """What the checker keeps of a recording: its duration (ffprobe), its video frames and the
    first error of a full decode with ffmpeg (None when it decodes cleanly)."""
    entry = {"duration": None, "frames": video_frames(source), "error": None}
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "default=nw=1:nk=1", source], capture_output=True, text=True)
    try:
        entry["duration"] = float(out.stdout.strip())
    except ValueError:
        pass
    # The decoded pictures keep the file's own time base: on the default, 1/frame rate as ffmpeg
    # guesses it, two pictures closer than its tick make ffmpeg's null output stop with "non
    # monotonically increasing dts", which says nothing of the file.
    dec = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", source,
                          "-enc_time_base", "-1", "-f", "null", "-"], capture_output=True, text=True)
    errors = [line for line in dec.stderr.splitlines() if line.strip()]
    if dec.returncode != 0 or errors:
        entry["error"] = errors[0] if errors else "ffmpeg exit %d" % dec.returncode
    return entry


def read_text(path):
    with open(path) as f:
        return f.read()


def process_sample(pid):
    """Resident and anonymous memory (MB), threads, descriptors and processor seconds of a process,
    with the machine's load; None when the process is gone."""
    try:
        status = read_text("/proc/%d/status" % pid)
        fds = len(os.listdir("/proc/%d/fd" % pid))
        stat = read_text("/proc/%d/stat" % pid).rsplit(")", 1)[1].split()
        load = float(read_text("/proc/loadavg").split()[0])
    except OSError:
        return None
    fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
    kb = lambda key: int(fields.get(key, "0 kB").split()[0])
    return {"rss_mb": kb("VmRSS") / 1024.0, "anon_mb": kb("RssAnon") / 1024.0,
            "threads": int(fields.get("Threads", "0")), "fds": fds,
            "cpu_s": (int(stat[11]) + int(stat[12])) / os.sysconf("SC_CLK_TCK"), "load": load}


def log_store_lines(path):
    """The lines of the station's log store, newest first: records of a little-endian uint32 byte
    length and the line in UTF-16LE. None when it cannot be read."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    lines, at = [], 0
    while at + 4 <= len(data):
        size = int.from_bytes(data[at:at + 4], "little")
        lines.append(data[at + 4:at + 4 + size].decode("utf-16-le", errors="replace"))
        at += 4 + size
    return lines


def database_rows(database):
    """(media rows {id: path}, event ids, relation rows [(id, event, media)]) read in one
    transaction; None when the database cannot be read."""
    try:
        db = sqlite3.connect("file:%s?mode=ro" % database, uri=True, timeout=10)
        try:
            db.execute("BEGIN")
            media = dict(db.execute("SELECT MediaID, Path FROM MediaTable"))
            events = {r[0] for r in db.execute("SELECT EventID FROM EventTable")}
            relations = db.execute("SELECT RelationID, EventID, MediaID FROM RelationTable").fetchall()
        finally:
            db.close()
    except sqlite3.Error as error:
        print("soak_check: cannot read %s: %s" % (database, error), file=sys.stderr)
        return None
    return media, events, relations


def orphans(database, media_folder, writing=()):
    """The disagreements between the event database and the media files, as (kind, what) pairs;
    files in WRITING (being recorded) have no row yet. None when the database cannot be read."""
    rows = database_rows(database)
    if rows is None:
        return None
    media, events, relations = rows
    related_events = {event for _, event, _ in relations}
    related_media = {m for _, _, m in relations}
    found = set()
    found.update(("relation row without its event", "relation %d (event %d)" % (r, e))
                 for r, e, _ in relations if e not in events)
    found.update(("relation row without its recording", "relation %d (media %d)" % (r, m))
                 for r, _, m in relations if m not in media)
    found.update(("event row without a recording", "event %d" % e) for e in events - related_events)
    found.update(("media row without an event", "media %d %s" % (m, p))
                 for m, p in media.items() if m not in related_media)
    found.update(("media row without its file", "media %d %s" % (m, p))
                 for m, p in media.items() if not os.path.exists(p))
    found.update(("file without a media row", p)
                 for p in recordings_on_disk(media_folder) - set(media.values()) - set(writing))
    return found


def being_written(media):
    """The newest recording of each channel: the one the station may still be writing."""
    newest = {}
    for path in recordings_on_disk(media):
        channel, start = recording_channel(media, path), recording_start(path)
        if channel is not None and start is not None and start > newest.get(channel, ("", -1))[1]:
            newest[channel] = (path, start)
    return {path for path, _ in newest.values()}


class Watcher:
    def __init__(self, folder, pid, database, media, log_store):
        self.folder, self.pid, self.database, self.media = folder, pid, database, media
        self.log_store = log_store
        self.ledger = open(os.path.join(folder, "ledger.jsonl"), "a", buffering=1)
        self.rows = open(os.path.join(folder, "rows.jsonl"), "a", buffering=1)
        self.samples = open(os.path.join(folder, "resources.jsonl"), "a", buffering=1)
        self.orphan_log = open(os.path.join(folder, "orphans.jsonl"), "a", buffering=1)
        self.guard_log = open(os.path.join(folder, "guard.jsonl"), "a", buffering=1)
        self.clock_log = open(os.path.join(folder, "clock.jsonl"), "a", buffering=1)
        self.clock_offset = None  # the wall clock less the steady clock at the last look
        self.guard_seen = set()
        self.newest_logged = None  # the newest line of the last read of the log store
        self.lock = threading.Lock()
        self.waiting = threading.Condition(self.lock)
        self.ending = False
        self.kept = 0
        # Recordings waiting for a decoder, in the order found: path -> (the descriptor holding
        # them, the path of their copy in the spool, or None when gone before they could be
        # opened; when found).
        self.held = {}
        self.spool = os.path.join(folder, SPOOL)
        os.makedirs(self.spool, exist_ok=True)
        self.spooled = 0
        self.seen = set()
        # Recordings found on disk before their row, held open: the recycler of a full disk may
        # take a finished file before the row is seen.
        self.unseen_rows = {}
        self.last_id = 0
        self.suspects = set()
        self.reported = set()

    def run(self):
        # One decoder a core the watcher may use: soak.sh keeps it off the station's cores.
        decoders = max(2, min(6, len(os.sched_getaffinity(0))))
        workers = [threading.Thread(target=self.decode_loop, daemon=True) for _ in range(decoders)]
        for w in workers:
            w.start()
        next_sample = next_orphans = time.time()
        while True:
            alive = os.path.exists("/proc/%d" % self.pid)
            now = time.time()
            self.note_clock(now, time.monotonic())
            if now >= next_sample:
                sample = process_sample(self.pid)
                if sample:
                    sample.update(t=now, backlog=len(self.held), held_mb=self.held_deleted_bytes() / 1e6)
                    self.samples.write(json.dumps(sample) + "\n")
                next_sample += SAMPLE_S
            self.note_guard(now)
            self.take_new_rows()
            self.take_recycled_files()
            self.spool_deleted()
            if alive and now >= next_orphans:
                self.check_orphans(now)
                next_orphans += ORPHAN_CHECK_S
            if not alive:
                break
            time.sleep(DB_POLL_S)
        time.sleep(DB_POLL_S)
        self.take_new_rows()
        # The station saves its log store when it exits.
        self.note_guard(time.time())
        for fd in self.unseen_rows.values():
            os.close(fd)
        with self.waiting:
            self.ending = True
            self.waiting.notify_all()
        for w in workers:
            w.join()
        self.close()

    def close(self):
        for log in (self.ledger, self.rows, self.samples, self.orphan_log, self.guard_log, self.clock_log):
            log.close()

    def note_clock(self, wall, steady):
        """Logs each step of the wall clock against the steady clock since the last look."""
        offset = wall - steady
        if self.clock_offset is not None and abs(offset - self.clock_offset) > CLOCK_STEP_S:
            self.clock_log.write(json.dumps({"t": wall, "step": offset - self.clock_offset}) + "\n")
        self.clock_offset = offset

    def note_guard(self, now):
        """Logs each overload warning of the station's log store once, after a first line that
        says the store could be read, and each time the store turned over unread."""
        lines = log_store_lines(self.log_store)
        if lines is None:
            return
        if self.newest_logged is None:
            self.guard_log.write(json.dumps({"t": now, "watching": self.log_store}) + "\n")
        elif self.newest_logged and self.newest_logged not in lines:
            self.guard_log.write(json.dumps({"t": now, "turned_over": True}) + "\n")
        self.newest_logged = lines[0] if lines else ""
        for line in reversed(lines):
            if GUARD_WARNING in line and line not in self.guard_seen:
                self.guard_seen.add(line)
                self.guard_log.write(json.dumps({"t": now, "line": line}) + "\n")

    def check_orphans(self, now):
        """Logs each disagreement that the previous check saw too (one seen once may be a file
        closing or a recording being recycled)."""
        if not os.path.exists(self.database):
            return
        found = orphans(self.database, self.media, being_written(self.media))
        if found is None:
            return
        for kind, what in sorted((found & self.suspects) - self.reported):
            self.orphan_log.write(json.dumps({"t": now, "kind": kind, "what": what}) + "\n")
        self.reported |= found & self.suspects
        self.suspects = found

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
            self.rows.write(json.dumps({"id": media_id, "path": path}) + "\n")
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
            self.queue(path, fd)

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
                self.queue(path, fd)

    def queue(self, path, fd):
        with self.waiting:
            self.held[path] = (fd, time.time())
            self.waiting.notify()

    def held_deleted_locked(self):
        """The held recordings the recycler has deleted, in the order they were found: (path,
        descriptor, bytes they keep on the disk)."""
        deleted = []
        for path, (source, _) in self.held.items():
            st = os.fstat(source) if isinstance(source, int) else None
            if st and st.st_nlink == 0:
                deleted.append((path, source, st.st_blocks * 512))
        return deleted

    def held_deleted_bytes(self):
        with self.lock:
            return sum(size for _, _, size in self.held_deleted_locked())

    def spool_deleted(self):
        """Copies each held recording the recycler deleted into the spool and closes its
        descriptor, unless a decoder took it meanwhile."""
        with self.lock:
            deleted = [(path, os.dup(fd)) for path, fd, _ in self.held_deleted_locked()]
        for path, copy_from in deleted:
            self.spooled += 1
            copy = os.path.join(self.spool, "%d_%s" % (self.spooled, os.path.basename(path)))
            with os.fdopen(copy_from, "rb") as source, open(copy, "wb") as target:
                source.seek(0)
                shutil.copyfileobj(source, target)
            with self.lock:
                fd, found = self.held.get(path, (None, None))
                if isinstance(fd, int):
                    self.held[path] = (copy, found)
                    os.close(fd)
                    continue
            os.remove(copy)

    def next_to_check(self):
        """The next recording for a decoder, the recycled ones first: (path, descriptor or spool
        copy, when found), or None once the watcher ends and none is left."""
        with self.waiting:
            while not self.held and not self.ending:
                self.waiting.wait()
            if not self.held:
                return None
            recycled = [p for p, (source, _) in self.held.items() if isinstance(source, str)]
            recycled += [p for p, _, _ in self.held_deleted_locked()]
            path = recycled[0] if recycled else next(iter(self.held))
            source, found = self.held.pop(path)
            return path, source, found

    def keep(self, path, source, entry):
        # A file without a picture is one the station could not write and deleted itself.
        if not entry["error"] or not entry["frames"] or self.kept >= KEEP_AT_MOST:
            return
        self.kept += 1
        kept = os.path.join(self.folder, "kept")
        os.makedirs(kept, exist_ok=True)
        channel = recording_channel(self.media, path)
        name = os.path.basename(path) if channel is None else "%02d_%s" % (channel, os.path.basename(path))
        shutil.copyfile(source, os.path.join(kept, name))

    def decode_loop(self):
        while True:
            item = self.next_to_check()
            if item is None:
                return
            path, held, registered = item
            entry = {"path": path, "registered": registered}
            if held is None:
                entry["missing"] = True
            else:
                source = held if isinstance(held, str) else "/proc/%d/fd/%d" % (os.getpid(), held)
                entry.update(probe(source))
                self.keep(path, source, entry)
                if isinstance(held, str):
                    os.remove(held)
                else:
                    os.close(held)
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


def describe_answered(port, path):
    request = "DESCRIBE rtsp://127.0.0.1:%d/%s RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n" % (
        port, path)
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall(request.encode())
            return s.recv(64).startswith(b"RTSP/1.0 200")
    except OSError:
        return False


def answers(port, seconds, paths):
    """Waits until each camera answers DESCRIBE, at most SECONDS; True when all did."""
    end = time.time() + seconds
    for path in paths:
        while not describe_answered(port, path):
            if time.time() >= end:
                return False
            time.sleep(0.05)
    return True


def load_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def clock(t):
    return time.strftime("%H:%M:%S", time.localtime(t)) + ".%03d" % int((t % 1) * 1000)


def steady_time(steps):
    """A function taking a time of the wall clock to the clock as it ran before the forward STEPS
    the watcher noted. A step is noted at the first look after it, so a time read before it is at
    most the note less the step. A step back is left as it is: the times read after it repeat those
    read before, which cannot be told apart."""
    marks = [(s["t"] - s["step"], s["step"]) for s in steps if s["step"] > 0]
    return lambda t: t - sum(step for since, step in marks if t > since)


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


def merged_outages(outages, channel):
    """The channel's camera outages in time order, overlapping ones merged into one."""
    merged = []
    for o in sorted((o for o in outages if channel in o["channels"] and o["cause"] != DISK_FULL),
                    key=lambda o: o["start"]):
        if merged and o["start"] <= merged[-1]["end"]:
            merged[-1] = {"start": merged[-1]["start"], "end": max(merged[-1]["end"], o["end"]),
                          "cause": merged[-1]["cause"] + " + " + o["cause"]}
        else:
            merged.append({"start": o["start"], "end": o["end"], "cause": o["cause"]})
    return merged


def outside_full_disk(gap, outages):
    """The seconds of GAP outside the times the disk was full (with the pictures still to be written
    before and the resume allowance after)."""
    inside = 0.0
    for o in outages:
        if o["cause"] == DISK_FULL:
            inside += max(0.0, min(gap[1], o["end"] + RESUME_ALLOWANCE_S) - max(gap[0], o["start"] - WRITE_BUFFER_S))
    return gap[1] - gap[0] - inside


def judge_gaps(gaps, intervals, outages, channel):
    """Each gap beyond the split slack, with the outage that excuses it. A full disk stops every
    channel while it lasts: the part of a gap inside it is excused there. The rest is excused only
    by the channel's camera outage just before the gap, which ended inside the recording that ends
    where the gap begins (a recording plays a pause of its camera as one frame interval, so the time
    it missed shows where it ends) or inside the gap itself; a camera outage excuses one gap, by its
    length and the resume allowance. Returns [(gap, camera outage or None, seconds lost outside a
    full disk, excused)]."""
    merged = merged_outages(outages, channel)
    used = set()
    judged = []
    for gap in gaps:
        missing = outside_full_disk(gap, outages)
        if missing <= SPLIT_SLACK_S:
            continue
        since = max([start for start, end in intervals if start < gap[0] <= end + SPLIT_SLACK_S] or [gap[0]])
        before = [i for i, o in enumerate(merged) if o["start"] < gap[1]]
        cause = None
        if before and before[-1] not in used and merged[before[-1]]["end"] >= since - SPLIT_SLACK_S:
            used.add(before[-1])
            cause = merged[before[-1]]
        allowed = cause["end"] - cause["start"] + RESUME_ALLOWANCE_S if cause else 0
        judged.append((gap, cause, missing, missing <= allowed))
    return judged


def camera_counts(folder):
    """{camera path: [(time, frames sent)]} from the camera processes' logs: each "AT time" line
    the soak wrote is followed by the "SENT path frames" lines of the process it asked."""
    counts = {}
    for name in sorted(os.listdir(folder)):
        if not re.match(r"simcam\d+\.log$", name):
            continue
        at = None
        with open(os.path.join(folder, name)) as log:
            for line in log:
                words = line.split()
                if len(words) == 2 and words[0] == "AT":
                    at = float(words[1])
                elif len(words) == 3 and words[0] == "SENT" and at is not None:
                    counts.setdefault(words[1], []).append((at, int(words[2])))
    return counts


def frames_sent(counts, start, end, fps):
    """The frames a camera sent between START and END, from its counts (evenly spread between two
    of them); frames due at FPS where no counts tell (before the first, after the last, and
    where the camera process restarted: its count went back)."""
    sent = told = 0.0
    for (t0, n0), (t1, n1) in zip(counts, counts[1:]):
        overlap = min(end, t1) - max(start, t0)
        if overlap > 0 and t1 > t0 and n1 >= n0:
            sent += (n1 - n0) * overlap / (t1 - t0)
            told += overlap
    return sent + (end - start - told) * fps


def judge_frames(count, start, end, outages, counts, fps):
    """(missing, excused) frames of a recording of COUNT frames that spans START to END: missing
    are those its camera sent meanwhile that it lacks, excused those of an outage inside it."""
    missing = frames_sent(counts, start, end, fps) - count
    excused = FRAME_SLACK + sum(max(0.0, min(end, o["end"]) - max(start, o["start"])) * fps for o in outages)
    return missing, excused


def least_squares(points):
    """Slope of the least-squares line through (x, y) points; None for fewer than two x values."""
    n = len(points)
    if n < 2:
        return None
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    if sxx == 0:
        return None
    return sum((x - mx) * (y - my) for x, y in points) / sxx


def settled(samples, outages, since, settle=SETTLE_S):
    """The samples from SINCE that no outage touches, nor the SETTLE seconds after one."""
    return [s for s in samples if s["t"] >= since and
            not any(o["start"] <= s["t"] <= o["end"] + settle for o in outages)]


class Report:
    def __init__(self, folder):
        self.folder = folder
        with open(os.path.join(folder, "run.json")) as f:
            self.run = json.load(f)
        self.failures = []
        self.clock_steps = self.lines("clock.jsonl")
        self.steady = steady_time(self.clock_steps)
        for key in ("started", "stopped"):
            self.run[key] = self.steady(self.run[key])

    def fail(self, what):
        self.failures.append(what)

    def lines(self, name):
        return load_lines(os.path.join(self.folder, name))

    def print(self):
        run = self.run
        media, database = run["media"], run["database"]
        # A planned outage is on its camera process's steady clock already.
        self.outages = [o if o.get("planned") else dict(o, start=self.steady(o["start"]), end=self.steady(o["end"]))
                        for o in self.lines("outages.jsonl")]
        print("Soak: %d channels, station from %s to %s (%.1f min)" % (
            run["channels"], clock(run["started"]), clock(run["stopped"]), (run["stopped"] - run["started"]) / 60))
        causes = sorted({o["cause"] for o in self.outages})
        print("Outages: %s" % (", ".join("%s x%d" % (c, sum(1 for o in self.outages if o["cause"] == c))
                                         for c in causes) or "none"))
        print("Clock steps: %s" % (", ".join("%+.2f s noted at %s" % (s["step"], clock(s["t"])) for s in self.clock_steps)
                                   or "none"))
        if any(s["step"] > 0 for s in self.clock_steps):
            print("  (the times below are on the clock as it ran before its steps forward)")
        if any(s["step"] < 0 for s in self.clock_steps):
            print("  (after a step back, recordings overlap those before it: a loss as long as the step there "
                  "cannot be told)")
        known = {e["path"]: e for e in self.lines("ledger.jsonl")}
        self.late = sorted(recordings_on_disk(media) - set(known))
        for path in self.late:
            known[path] = dict(probe(path), path=path, late=True)
        self.coverage(known)
        self.frames(known)
        self.checked(known)
        self.disagreements(media, database)
        self.resources()
        self.guard()
        exit_s = run.get("exit_seconds")
        print("\nExit after SIGTERM: %s" % ("%.2f s" % exit_s if exit_s is not None else "did not exit (killed)"))
        if exit_s is None:
            self.fail("no exit after SIGTERM")
        if run.get("crashed"):
            print("The station ended by itself before the soak's end: %s" % run["crashed"])
            self.fail("station ended by itself")
        print("\nSummary: %s: %s" % ("; ".join(self.failures) or "nothing lost",
                                      "FAILED" if self.failures else "PASSED"))
        return 1 if self.failures else 0

    def started_at(self, path):
        """A recording's start, from its name, on the clock as it ran before its steps."""
        start = recording_start(path)
        return None if start is None else self.steady(start)

    def coverage(self, known):
        run, media = self.run, self.run["media"]
        window = (run["started"] + run["warmup"], run["stopped"] - 3)
        print("\nCoverage from %s to %s (the first %d s of start-up left out):" % (
            clock(window[0]), clock(window[1]), run["warmup"]))
        print("  channel  files  coverage  gaps excused  gaps not excused")
        by_channel = {}
        for entry in known.values():
            channel, start = recording_channel(media, entry["path"]), self.started_at(entry["path"])
            if channel is not None and start is not None:
                by_channel.setdefault(channel, []).append((start, start + (entry.get("duration") or 0)))
        bad, resumes = [], []
        for channel in range(1, run["channels"] + 1):
            intervals = by_channel.get(channel, [])
            gaps, covered = covered_gaps(intervals, *window)
            judged = judge_gaps(gaps, intervals, self.outages, channel)
            bad += [(channel, gap, cause) for gap, cause, _, excused in judged if not excused]
            resumes += [(missing - (cause["end"] - cause["start"]), cause["cause"]) for _, cause, missing, _ in judged
                        if cause]
            print("  %7d  %5d  %7.1f %%  %12d  %16d" % (
                channel, len(intervals), 100 * covered / (window[1] - window[0]),
                sum(1 for j in judged if j[3]), sum(1 for j in judged if not j[3])))
        print("Time lost beyond the camera outage that caused a gap (the station's resume time; allowed %.1f s):"
              % RESUME_ALLOWANCE_S)
        for cause in sorted({c for _, c in resumes}):
            times = sorted(t for t, c in resumes if c == cause)
            print("  %-40s %3d gaps, median %+.2f s, highest %+.2f s" % (cause, len(times), times[len(times) // 2], times[-1]))
        print("Gaps not excused (longer than %.2f s, and beyond their own outage plus %.1f s): %d" % (
            SPLIT_SLACK_S, RESUME_ALLOWANCE_S, len(bad)))
        for channel, gap, cause in bad:
            why = ("%s %s-%s, %.1f s" % (cause["cause"], clock(cause["start"]), clock(cause["end"]),
                                         cause["end"] - cause["start"]) if cause else "no outage of its own")
            print("  channel %2d  %s - %s  %6.2f s  (%s)" % (channel, clock(gap[0]), clock(gap[1]), gap[1] - gap[0], why))
        if bad:
            self.fail("%d gaps not excused" % len(bad))

    def frames(self, known):
        """Each recording's frames against those its camera sent from its first picture's arrival
        (its name) to the next recording's where that follows at once (the station's time line
        keeps to arrivals, so a late picture lengthens a recording without a frame lost), else to
        its end."""
        run, media = self.run, self.run["media"]
        counts = {camera: [(self.steady(t), sent) for t, sent in told]
                  for camera, told in camera_counts(self.folder).items()}
        starts = {}
        for path in known:
            channel, start = recording_channel(media, path), self.started_at(path)
            if channel is not None and start is not None:
                starts.setdefault(channel, []).append(start)
        total, lacking = 0, []
        for entry in sorted(known.values(), key=lambda e: e["path"]):
            channel, start = recording_channel(media, entry["path"]), self.started_at(entry["path"])
            if not entry.get("frames") or channel is None or start is None:
                continue
            total += entry["frames"]["count"]
            end = start + (entry.get("duration") or 0)
            later = [s for s in starts[channel] if s > start]
            if later and min(later) <= end + SPLIT_SLACK_S:
                end = min(later)
            outages = [o for o in self.outages if channel in o["channels"]]
            missing, excused = judge_frames(entry["frames"]["count"], start, end, outages,
                                            counts.get("cam%d" % channel, []), run["fps"])
            if missing > excused:
                lacking.append((entry, missing, excused))
        print("\nFrames counted: %d in %d files; files lacking frames their camera sent: %d" % (
            total, sum(1 for e in known.values() if e.get("frames")), len(lacking)))
        for entry, missing, excused in lacking:
            holes = ", ".join("%.2f s at %.2f s" % (step, at) for at, step in entry["frames"]["holes"][:3])
            print("  %s: %.0f frames missing, %.0f excused (holes: %s)" % (entry["path"], missing, excused, holes or "none"))
        if lacking:
            self.fail("%d files lack frames" % len(lacking))

    def checked(self, known):
        """Every recording entered must have been probed: a missing row id is a recording the
        watcher never saw, an entry without a probe one that was gone before it was checked."""
        rows = self.lines("rows.jsonl")
        ids = {r["id"] for r in rows}
        unseen = sorted(set(range(min(ids), max(ids) + 1)) - ids) if ids else []
        gone = [e for e in known.values() if e.get("missing")]
        checked = [e for e in known.values() if not e.get("missing")]
        undecodable = [e for e in checked if e.get("error")]
        # A recording the recycler took within one look at the database was still checked when
        # the watcher had found its file on disk.
        found_on_disk = len({e["path"] for e in checked} - {r["path"] for r in rows})
        unchecked = max(0, len(unseen) - found_on_disk) + len(gone)
        print("\nRecordings checked: %d; not checked: %d (rows entered and gone between two looks: %d, of "
              "them found on disk and checked: %d; gone before they were opened: %d)" % (
                  len(checked), unchecked, len(unseen), min(found_on_disk, len(unseen)), len(gone)))
        for e in gone[:10]:
            print("  %s" % e["path"])
        if len(gone) > 10:
            print("  ... and %d more" % (len(gone) - 10))
        if unchecked:
            self.fail("%d recordings not checked" % unchecked)
        # A file the station could not write (a full disk) and deleted itself was never entered
        # and holds no picture: nothing of it was lost.
        entered = {r["path"] for r in rows}
        discarded = [e for e in undecodable if e["path"] not in entered and not e.get("frames")]
        undecodable = [e for e in undecodable if e not in discarded]
        if discarded:
            print("Files the station deleted unentered, holding no picture: %d" % len(discarded))
        print("Files that do not decode: %d%s" % (
            len(undecodable), " (the first %d kept in %s)" % (min(len(undecodable), KEEP_AT_MOST),
                                                             os.path.join(self.folder, "kept"))
            if undecodable else ""))
        for e in undecodable:
            print("  %s: %s" % (e["path"], e["error"]))
        if undecodable:
            self.fail("%d files do not decode" % len(undecodable))
        if self.late:
            print("Files found only at the end (checked then): %d" % len(self.late))

    def disagreements(self, media, database):
        during = self.lines("orphans.jsonl")
        at_exit = orphans(database, media) if os.path.exists(database) else set()
        if at_exit is None:
            at_exit = {("database unreadable", database)}
        print("\nFiles and rows without each other: %d during the run, %d at exit" % (len(during), len(at_exit)))
        for o in during:
            print("  %s  %s: %s" % (clock(o["t"]), o["kind"], o["what"]))
        for kind, what in sorted(at_exit):
            print("  at exit  %s: %s" % (kind, what))
        if during or at_exit:
            self.fail("%d orphans" % (len(during) + len(at_exit)))

    def resources(self):
        run = self.run
        samples = [dict(s, t=self.steady(s["t"])) for s in self.lines("resources.jsonl")]
        samples = [s for s in samples if s["t"] <= run["stopped"]]
        print("\nStation resources per minute:")
        print("  minute  resident MB  anonymous MB  threads  descriptors  processor %  load  files to check  held MB")
        per_minute = {}
        for a, b in zip(samples, samples[1:]):
            per_minute.setdefault(int((b["t"] - run["started"]) // 60), []).append((a, b))
        for minute, pairs in sorted(per_minute.items()):
            s = pairs[0][1]
            cpu = sum(b.get("cpu_s", 0) - a.get("cpu_s", 0) for a, b in pairs) / sum(b["t"] - a["t"] for a, b in pairs)
            print("  %6d  %11.1f  %12.1f  %7d  %11d  %11.0f  %4.1f  %14d  %7.1f" % (
                minute, s["rss_mb"], s["anon_mb"], s["threads"], s["fds"], 100 * cpu, s.get("load", 0),
                s.get("backlog", 0), s.get("held_mb", 0)))
        warmup = max(run["warmup"], min(MEMORY_WARMUP_S, (run["stopped"] - run["started"]) / 3))
        memory = settled(samples, self.outages, run["started"] + warmup, MEMORY_SETTLE_S)
        slope = least_squares([(s["t"], s["rss_mb"]) for s in memory])
        print("Judged outside outages and %.0f s after each (memory %.0f s):" % (SETTLE_S, MEMORY_SETTLE_S))
        if slope is None:
            print("  memory: too few samples after warm-up to fit a slope")
            self.fail("memory not judged")
        else:
            level = sum(s["rss_mb"] for s in memory) / len(memory)
            day = 100 * slope * 86400 / level
            print("  memory from %.0f s (%d samples): %.1f MB, slope %+.3f MB per minute, %+.1f %% over a day "
                  "(goal: under %.0f %%)" % (warmup, len(memory), level, slope * 60, day, MEMORY_DAY_GROWTH_PERCENT))
            if day >= MEMORY_DAY_GROWTH_PERCENT:
                self.fail("memory grows %+.1f %% a day" % day)
        counted = settled(samples, self.outages, run["started"] + run["warmup"])
        for key, name, rise in (("threads", "threads", THREAD_RISE), ("fds", "descriptors", DESCRIPTOR_RISE)):
            slope = least_squares([(s["t"], s[key]) for s in counted])
            if slope is None:
                print("  %s: too few samples after start-up to fit a trend" % name)
                self.fail("%s not judged" % name)
                continue
            grown = slope * (counted[-1]["t"] - counted[0]["t"])
            print("  %s from %d to %d (%d samples), fitted rise %+.1f over the run (allowed %d)" % (
                name, counted[0][key], counted[-1][key], len(counted), grown, rise))
            if grown > rise:
                self.fail("%s grow by %.1f" % (name, grown))

    def guard(self):
        """The station decodes every picture unless its overload guard switched to key frames
        only; the watcher read the guard's warnings from the station's log store."""
        notes = self.lines("guard.jsonl")
        switched = [n for n in notes if "line" in n]
        unread = sum(1 for n in notes if "turned_over" in n)
        if not any("watching" in n for n in notes):
            print("\nOverload guard: not watched (the station's log store was never read)")
            self.fail("overload guard not watched")
            return
        print("\nOverload guard (key frames only while the processor stays full): %s; the log store turned "
              "over unread %d times" % ("switched on %d times" % len(switched) if switched else "never switched on",
                                        unread))
        for n in switched:
            print("  %s" % n["line"])
        if switched:
            self.fail("the overload guard switched on %d times: not every picture was decoded" % len(switched))
        if unread:
            self.fail("the log store turned over unread %d times: the overload guard not watched throughout" % unread)


def main(argv):
    if len(argv) == 7 and argv[1] == "watch":
        Watcher(argv[2], int(argv[3]), argv[4], argv[5], argv[6]).run()
        return 0
    if len(argv) == 4 and argv[1] == "fill":
        fill(argv[2], float(argv[3]))
        return 0
    if len(argv) >= 5 and argv[1] == "answers":
        return 0 if answers(int(argv[2]), float(argv[3]), argv[4:]) else 1
    if len(argv) == 3 and argv[1] == "report":
        return Report(argv[2]).print()
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
