#!/usr/bin/python3
"""The soak checker against made-up runs: a clean run passes, and each kind of loss fails it."""

import contextlib
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
CHECKER = os.path.join(SCRIPTS, "soak_check.py")
sys.path.insert(0, SCRIPTS)
import soak_check  # noqa: E402

FPS = 25
FILE_S = 40.0
MINUTES = 10


def encode_test_video(path, *options):
    """4 s of an independent encoder's test pattern at FPS frames a second, with ffmpeg's OPTIONS."""
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=%d" % FPS,
                    "-t", "4", *options, path], check=True)


def recording_name(t):
    return time.strftime("%Y.%m.%d_%H-%M-%S", time.localtime(t)) + "_%03dms.mp4" % int(round((t % 1) * 1000))


class MadeUpRun:
    """A soak of two channels over ten minutes, written as the soak and its watcher write one:
    40 s recordings back to back, each entered, checked and on disk, the cameras' frame counts and
    the station's resources every 10 s, and nothing lost: a camera restart on channel 1 whose time
    the recording holding it lacks, a full disk that stops channel 1 twice, a camera that skipped
    frames, a recording whose row the watcher missed but whose file it checked, and the station's
    threads, descriptors and memory lower while a camera is away. Tests spoil one thing before
    writing it."""

    def __init__(self, folder):
        self.folder = folder
        self.media = os.path.join(folder, "media")
        self.started = float(int(time.time()) - 3600)
        self.stopped = self.started + MINUTES * 60 + 3
        self.run = {"channels": 2, "fps": FPS, "started": self.started, "stopped": self.stopped,
                    "warmup": 60, "exit_seconds": 1.5, "crashed": "", "media": self.media,
                    "database": os.path.join(folder, "PlaybackDB.QDB")}
        self.outages = [{"start": self.started + 210, "end": self.started + 215, "cause": "camera-restart",
                         "channels": [1]}]
        self.recordings = []  # [channel, start, seconds covered, frames]
        for channel in (1, 2):
            t = self.started + 5
            while t < self.stopped:
                self.recordings.append([channel, t, FILE_S, self.frames(FILE_S)])
                t += FILE_S
        # The restart at 210-215 s lies inside the file from 205 s: it holds 5 s and the station's
        # resume time less than its name says, and ends that much earlier.
        restarted = self.recording(1, 205)
        restarted[2] -= 6.5
        restarted[3] = self.frames(restarted[2])
        # Camera 2 fell behind between 300 s and 310 s and skipped a second of frames, which the
        # file from 285 s lacks.
        self.skipped = FPS
        self.recording(2, 285)[3] = self.frames(FILE_S, lost=self.skipped)
        # The disk is full from 395 s to 444 s: channel 1 records 2 s in between. The file it broke
        # lacks the pictures that were still to be written when it filled.
        self.outages.append({"start": self.started + 395, "end": self.started + 444, "cause": "disk-full",
                             "channels": [1, 2]})
        self.recording(1, 365)[2:] = [29.2, self.frames(29.2)]
        self.recording(1, 405)[1:] = [self.started + 410, 2.0, self.frames(2.0)]
        away = lambda t: 210 <= t <= 230
        self.samples = [{"t": self.started + t, "rss_mb": 300.0 + (t // 10 % 2) * 0.5 - 10 * away(t),
                         "anon_mb": 200.0, "threads": 60 - 8 * away(t), "fds": 120 - 30 * away(t),
                         "cpu_s": t * 0.5, "load": 2.0, "backlog": 0} for t in range(0, MINUTES * 60 + 1, 10)]
        # Recordings entered and recycled between two looks of the watcher: whose file it checked,
        # and whose file it never saw.
        self.row_unseen, self.recycled_unseen = {3}, set()
        self.ledger_extra = []
        self.orphans_during = []
        self.guard = [{"t": self.started + 10, "watching": os.path.join(folder, "log.bin")}]
        # Steps of the machine's clock, (at, seconds): the run's times are those of a steady clock,
        # written as the machine's clock read them.
        self.clock_steps = []

    def wall(self, t):
        """Steady time T as the machine's clock read it."""
        return t + sum(seconds for at, seconds in self.clock_steps if t > self.started + at)

    @staticmethod
    def frames(seconds, lost=0):
        count = int(round(seconds * FPS))
        return {"count": count - lost, "first": 0.0, "last": (count - 1) / FPS,
                "holes": [[seconds / 2, (lost + 1) / FPS]] if lost else []}

    def recording(self, channel, offset):
        return next(r for r in self.recordings if r[0] == channel and r[1] == self.started + offset)

    def start_late(self, channel, offset, seconds):
        """The channel's recording from OFFSET s begins SECONDS later and ends where it did."""
        late = self.recording(channel, offset)
        late[1:] = [late[1] + seconds, late[2] - seconds, self.frames(late[2] - seconds)]

    def lose_frames(self, channel, offset, lost):
        """The channel's recording from OFFSET s lacks LOST frames inside."""
        recording = self.recording(channel, offset)
        recording[3] = self.frames(recording[2], lost=lost)

    def path(self, channel, start):
        return os.path.join(self.media, "%02d" % channel, "video", recording_name(self.wall(start)))

    def write(self):
        def write_json(name, items):
            with open(os.path.join(self.folder, name), "w") as f:
                f.write("".join(json.dumps(i) + "\n" for i in items))

        write_json("run.json", [dict(self.run, stopped=self.wall(self.stopped))])
        # A planned outage is written on its camera's steady clock.
        write_json("outages.jsonl", [o if o.get("planned") else dict(o, start=self.wall(o["start"]), end=self.wall(o["end"]))
                                     for o in self.outages])
        write_json("resources.jsonl", [dict(s, t=self.wall(s["t"])) for s in self.samples])
        # The watcher notes a step at its next look, 2 s later.
        write_json("clock.jsonl", [{"t": self.wall(self.started + at + 2), "step": seconds}
                                   for at, seconds in self.clock_steps])
        write_json("orphans.jsonl", self.orphans_during)
        write_json("guard.jsonl", self.guard)
        db = sqlite3.connect(self.run["database"])
        db.execute("CREATE TABLE EventTable (EventID INTEGER PRIMARY KEY AUTOINCREMENT, Channel int)")
        db.execute("CREATE TABLE MediaTable (MediaID INTEGER PRIMARY KEY AUTOINCREMENT, Path varchar(256))")
        db.execute("CREATE TABLE RelationTable (RelationID INTEGER PRIMARY KEY AUTOINCREMENT, EventID int, "
                   "MediaID int)")
        ledger, rows = [], []
        for channel in (1, 2):
            db.execute("INSERT INTO EventTable VALUES (?, ?)", (channel, channel))
        for media_id, (channel, start, seconds, frames) in enumerate(sorted(self.recordings, key=lambda r: r[1]), 1):
            if media_id in self.recycled_unseen:
                continue
            path = self.path(channel, start)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
            db.execute("INSERT INTO MediaTable VALUES (?, ?)", (media_id, path))
            db.execute("INSERT INTO RelationTable VALUES (NULL, ?, ?)", (channel, media_id))
            ledger.append({"path": path, "registered": self.wall(start + seconds + 1), "duration": seconds,
                           "frames": frames, "error": None})
            if media_id not in self.row_unseen:
                rows.append({"id": media_id, "path": path})
        db.commit()
        db.close()
        write_json("ledger.jsonl", ledger + self.ledger_extra)
        write_json("rows.jsonl", rows)
        with open(os.path.join(self.folder, "simcam0.log"), "w") as log:
            for t in range(0, MINUTES * 60 + 1, 10):
                log.write("AT %.3f\n" % self.wall(self.started + t))
                log.write("SENT cam1 %d\n" % (t * FPS))
                log.write("SENT cam2 %d\n" % (t * FPS - (self.skipped if t >= 310 else 0)))

    def report(self):
        done = subprocess.run([sys.executable, CHECKER, "report", self.folder], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class SoakCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="soak_check_test.")
        self.addCleanup(shutil.rmtree, self.folder)
        self.made_up = MadeUpRun(self.folder)

    def watcher(self, media, log_store=None):
        """A watcher of this process, without an event database."""
        return soak_check.Watcher(self.folder, os.getpid(), os.path.join(self.folder, "none.QDB"), media,
                                  log_store or os.path.join(self.folder, "log.bin"))

    def assertVerdict(self, verdict, run=None):
        status, text = (run or self.made_up).report()
        summary = text.strip().splitlines()[-1]
        self.assertTrue(summary.endswith(verdict), text)
        self.assertEqual(status, 0 if verdict == "PASSED" else 1, text)
        return text

    def assertJudged(self, spoil, failure=None):
        """A made-up run spoiled by SPOIL passes, or fails with a summary that matches FAILURE alone.
        Returns the report."""
        run = MadeUpRun(tempfile.mkdtemp(dir=self.folder))
        spoil(run)
        run.write()
        text = self.assertVerdict("FAILED" if failure else "PASSED", run)
        if failure:
            self.assertRegex(text.strip().splitlines()[-1], "^Summary: %s: FAILED$" % failure)
        return text

    def test_clean_run_passes(self):
        self.made_up.write()
        text = self.assertVerdict("PASSED")
        self.assertIn("camera-restart                             1 gaps", text)

    def test_each_loss_fails_the_run(self):
        def shorten(recording, seconds):
            recording[2] -= seconds
            recording[3] = MadeUpRun.frames(recording[2])

        def every_split(run):
            for r in run.recordings:
                if r[0] == 2:
                    shorten(r, 1.9)

        def after_unrelated_outage(run):
            # Camera 2 stalled its answers inside the file from 285 s without a gap; the next file
            # loses 6.9 s.
            run.outages.append({"start": run.started + 300, "end": run.started + 320,
                                "cause": "camera-stalls-answers", "channels": [2]})
            shorten(run.recording(2, 325), 6.9)

        def slow_resume_after_a_restart(run):
            # The file after the restart begins 3 s later than the station's resume time allows.
            run.start_late(1, 245, 3.0)

        def restart_excusing_twice(run):
            # The restart's own gap is short (the file closes at 211 s, the next begins at 213 s);
            # the resumed file then loses 4.9 s at its end.
            restarted = run.recording(1, 205)
            restarted[2:] = [6.0, run.frames(6.0)]
            resumed = [1, run.started + 213, 32.0 - 4.9, run.frames(32.0 - 4.9)]
            run.recordings.append(resumed)

        def lost_before_checked(run):
            run.ledger_extra.append({"path": run.path(2, run.stopped - 1), "registered": run.stopped,
                                     "missing": True})

        def row_never_seen(run):
            run.recycled_unseen.add(7)

        def lost_before_full_disk(run):
            # The file broken by the full disk lacks 1.5 s, more than was still to be written.
            run.recording(1, 365)[2:] = [28.5, run.frames(28.5)]

        def late_after_full_disk(run):
            # Channel 1 records again 10 s after the disk has room.
            run.start_late(1, 445, 10)

        def frames_missing_inside(run):
            run.lose_frames(2, 245, 25)

        def memory_slope(run):
            # 0.02 MB a minute on 300 MB: under 0.1 % over the run, 9.6 % over a day.
            for s in run.samples:
                s["rss_mb"] += 0.02 * (s["t"] - run.started) / 60

        def thread_growth(run):
            for s in run.samples:
                s["threads"] += int((s["t"] - run.started) // 120)

        def descriptor_growth(run):
            for s in run.samples:
                s["fds"] += int((s["t"] - run.started) // 60)

        def orphan_during_run(run):
            run.orphans_during.append({"t": run.started + 300, "kind": "file without a media row",
                                       "what": run.path(1, run.started + 300)})

        def guard_switched_on(run):
            run.guard.append({"t": run.started + 400, "line": "[10:06:40 12/15/26] warn: CPU load reached 99%: "
                                                             "only key frames are decoded for at least 30 seconds"})

        def guard_not_watched(run):
            run.guard = []

        def guard_store_turned_over(run):
            run.guard.append({"t": run.started + 400, "turned_over": True})

        cases = [("loss at every split", every_split, r"\d+ gaps not excused"),
                 ("gap after an unrelated outage", after_unrelated_outage, "1 gaps not excused"),
                 ("outage excusing a second gap", restart_excusing_twice, "1 gaps not excused"),
                 ("slow resume after a restart", slow_resume_after_a_restart, "1 gaps not excused"),
                 ("file gone before it was checked", lost_before_checked, "1 recordings not checked"),
                 ("loss before a full disk", lost_before_full_disk, "1 gaps not excused"),
                 ("loss after a full disk", late_after_full_disk, "1 gaps not excused"),
                 ("row never seen by the watcher", row_never_seen, "1 gaps not excused; 1 recordings not checked"),
                 ("frames missing inside a file", frames_missing_inside, "1 files lack frames"),
                 ("memory slope", memory_slope, "memory grows"),
                 ("thread growth", thread_growth, "threads grow"),
                 ("descriptor growth", descriptor_growth, "descriptors grow"),
                 ("orphan during the run", orphan_during_run, "1 orphans"),
                 ("overload guard switched on", guard_switched_on, "the overload guard switched on 1 times"),
                 ("log store never read", guard_not_watched, "overload guard not watched"),
                 ("log store turned over unread", guard_store_turned_over, "the log store turned over unread 1 times")]
        for name, spoil, failure in cases:
            with self.subTest(name):
                # That loss alone.
                self.assertJudged(spoil, failure + "[^;]*")

    def test_memory_a_viewer_holds_for_a_minute_after_a_reconnection_is_no_growth(self):
        def reconnected_late(run):
            run.outages.append({"start": run.started + 530, "end": run.started + 535, "cause": "camera-restart",
                                "channels": [2]})
            for s in run.samples:
                if 535 <= s["t"] - run.started <= 590:
                    s["rss_mb"] += 4.0

        self.assertJudged(reconnected_late)

    def test_a_step_forward_of_the_machine_clock_loses_nothing_but_a_loss_beside_it_fails(self):
        # The clock steps inside both channels' files from 285 s: by 20 s, or by 2.25 s (about
        # the watcher's look apart). The next files are named on the stepped clock.
        def lose_after_step(run):
            run.start_late(1, 325, 3)

        def lose_inside_stepped_file(run):
            run.lose_frames(1, 285, 25)

        def planned_fault_after_step(run):
            # Camera 2 stops sending from 490 s to 500 s by its own clock, inside the file from 485 s,
            # which plays the pause as one frame interval and so ends 10 s before the next begins.
            run.outages.append({"start": run.started + 490, "end": run.started + 500, "cause": "camera-stops-sending",
                                "channels": [2], "planned": True})
            run.recording(2, 485)[2:] = [30.0, run.frames(30.0)]

        cases = [("20 s", 20.0, None, None), ("2.25 s", 2.25, None, None),
                 ("20 s, and a camera's planned fault after it", 20.0, planned_fault_after_step, None),
                 ("20 s, and 3 s of pictures lost after it", 20.0, lose_after_step, "1 gaps not excused"),
                 ("20 s, and frames lost in the file it fell in", 20.0, lose_inside_stepped_file, "1 files lack frames")]
        for name, seconds, spoil, failure in cases:
            with self.subTest(name):
                def step_after(run, spoil=spoil, seconds=seconds):
                    if spoil:
                        spoil(run)
                    run.clock_steps.append((300, seconds))

                text = self.assertJudged(step_after, failure)
                self.assertIn("Clock steps: %+.2f s noted at" % seconds, text)

    def test_watcher_notes_each_step_of_the_machine_clock(self):
        watcher = self.watcher(self.folder)
        # (wall clock, steady clock) at each look: 2 s apart, a step of 20 s, drift the watcher
        # leaves alone, a step of 1 s back.
        for wall, steady in ((1000.0, 50.0), (1002.0, 52.0), (1024.0, 54.0), (1026.1, 56.0), (1027.1, 58.0)):
            watcher.note_clock(wall, steady)
        watcher.close()
        steps = soak_check.load_lines(os.path.join(self.folder, "clock.jsonl"))
        self.assertEqual([(s["t"], round(s["step"], 2)) for s in steps], [(1024.0, 20.0), (1027.1, -1.0)])

    def test_each_orphan_at_exit_fails_the_run(self):
        last_file = lambda run: run.path(2, max(r[1] for r in run.recordings if r[0] == 2))
        cases = [("relation row without its event", "DELETE FROM EventTable WHERE EventID = 2", None),
                 ("relation row without its recording", "INSERT INTO RelationTable VALUES (NULL, 1, 999)", None),
                 ("event row without a recording", "INSERT INTO EventTable VALUES (3, 3)", None),
                 ("media row without an event", "DELETE FROM RelationTable WHERE MediaID = 5", None),
                 ("media row without its file", None, lambda run: os.unlink(last_file(run))),
                 ("file without a media row", None,
                  lambda run: open(os.path.join(os.path.dirname(last_file(run)), recording_name(run.stopped)), "w").close())]
        for kind, statement, change in cases:
            with self.subTest(kind):
                run = MadeUpRun(tempfile.mkdtemp(dir=self.folder))
                run.write()
                if statement:
                    with contextlib.closing(sqlite3.connect(run.run["database"])) as db:
                        db.execute(statement)
                        db.commit()
                if change:
                    change(run)
                text = self.assertVerdict("FAILED", run)
                self.assertIn(kind, text)

    def test_watcher_logs_an_orphan_only_when_two_checks_see_it(self):
        self.made_up.write()
        watcher = soak_check.Watcher(self.folder, os.getpid(), self.made_up.run["database"], self.made_up.media,
                                     os.path.join(self.folder, "log.bin"))
        # Older than the newest recordings, which the station may still be writing.
        transient = self.made_up.path(1, self.made_up.started + 1)
        lasting = self.made_up.path(2, self.made_up.started + 1)
        for path in (transient, lasting):
            open(path, "w").close()
        watcher.check_orphans(1.0)
        os.unlink(transient)
        watcher.check_orphans(11.0)
        watcher.check_orphans(21.0)
        watcher.close()
        logged = soak_check.load_lines(os.path.join(self.folder, "orphans.jsonl"))
        self.assertEqual([(o["kind"], o["what"]) for o in logged], [("file without a media row", lasting)])

    def test_watcher_notes_each_overload_warning_of_the_log_store_once(self):
        # The station's log store, newest first: records of a uint32 length and UTF-16LE text.
        store = os.path.join(self.folder, "log.bin")
        warning = "[10:06:40 12/15/26] warn: CPU load reached 99%: only key frames are decoded for at least 30 seconds"

        def save(*lines):
            with open(store, "wb") as f:
                for line in lines:
                    text = line.encode("utf-16-le")
                    f.write(len(text).to_bytes(4, "little") + text)

        watcher = self.watcher(self.folder, store)
        watcher.note_guard(1.0)
        lines = ["[10:06:00 12/15/26] info: media 1.mp4 is recorded"]
        save(*lines)
        watcher.note_guard(11.0)
        lines[:0] = ["[10:06:50 12/15/26] info: media 2.mp4 is recorded", warning]
        save(*lines)
        watcher.note_guard(21.0)
        lines.insert(0, "[10:07:00 12/15/26] info: media 3.mp4 is recorded")
        save(*lines)
        watcher.note_guard(31.0)
        # More lines than the store keeps came between two reads.
        save("[10:07:30 12/15/26] info: media 5.mp4 is recorded", "[10:07:20 12/15/26] info: media 4.mp4 is recorded")
        watcher.note_guard(41.0)
        watcher.close()
        notes = soak_check.load_lines(os.path.join(self.folder, "guard.jsonl"))
        self.assertEqual(notes, [{"t": 11.0, "watching": store}, {"t": 21.0, "line": warning},
                                 {"t": 41.0, "turned_over": True}])

    def test_watcher_checks_deleted_recordings_first_from_copies_that_leave_the_disk_its_room(self):
        # Four 8 KB recordings wait for a decoder; the recycler deletes the three found last. At its
        # next look the watcher copies them into its spool and lets them go: the media file system
        # gets its room back, and every recording is checked, the deleted ones first.
        media = os.path.join(self.folder, "media")
        os.mkdir(media)
        watcher = self.watcher(media)
        on_disk, *deleted = [os.path.join(media, "held%d.mp4" % n) for n in range(4)]
        for path in [on_disk] + deleted:
            with open(path, "wb") as f:
                f.write(os.urandom(8192))
            watcher.queue(path, os.open(path, os.O_RDONLY))
        for path in deleted:
            os.unlink(path)
        self.assertGreater(watcher.held_deleted_bytes(), 0)
        watcher.spool_deleted()
        self.assertEqual(watcher.held_deleted_bytes(), 0, "the deleted recordings are held no more")
        self.assertEqual(len(os.listdir(watcher.spool)), 3)
        watcher.ending = True
        watcher.decode_loop()
        watcher.close()
        ledger = soak_check.load_lines(os.path.join(self.folder, "ledger.jsonl"))
        self.assertEqual([e["path"] for e in ledger if not e.get("missing")], deleted + [on_disk])
        self.assertEqual(os.listdir(watcher.spool), [], "each copy goes once it is checked")

    def test_watcher_keeps_recordings_with_pictures_that_do_not_decode(self):
        # An independent encoder's file with bytes of its pictures overwritten, one whole, and random
        # bytes (no picture: a file the station deleted itself) are checked, the first deleted.
        media = os.path.join(self.folder, "media")
        folder = os.path.join(media, "01", "video")
        os.makedirs(folder)
        damaged, whole, empty = (os.path.join(folder, name) for name in ("damaged.mp4", "whole.mp4", "empty.mp4"))
        for path in (damaged, whole):
            encode_test_video(path, "-c:v", "mpeg4")
        with open(damaged, "r+b") as f:
            f.seek(3000)
            f.write(b"\xff" * 4000)
        with open(empty, "wb") as f:
            f.write(os.urandom(8192))
        watcher = self.watcher(media)
        for path in (damaged, whole, empty):
            watcher.queue(path, os.open(path, os.O_RDONLY))
        os.unlink(damaged)
        watcher.ending = True
        watcher.decode_loop()
        watcher.close()
        self.assertEqual(os.listdir(os.path.join(self.folder, "kept")), ["01_damaged.mp4"])

    def test_probe_decodes_a_recording_whose_pictures_are_unevenly_spaced(self):
        # An independent encoder's 4 s at 25 frames a second with picture 50 moved to 10 ms after
        # the one before, as a camera's clock correction can place it: it decodes.
        even, uneven = (os.path.join(self.folder, name) for name in ("even.mp4", "uneven.mp4"))
        encode_test_video(even, "-c:v", "libx264", "-bf", "0")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", even, "-c", "copy", "-bsf:v",
                        "setts=ts=if(eq(N\\,50)\\,PTS-0.030/TB\\,PTS)", uneven], check=True)
        entry = soak_check.probe(uneven)
        self.assertIsNone(entry["error"])
        self.assertEqual(entry["frames"]["count"], 4 * FPS)

    def test_probe_counts_the_frames_of_a_recording(self):
        # An independent encoder writes 4 s at 25 frames a second, once whole and once with the
        # pictures of 1.5 s to 2.5 s left out but the others at their times.
        for name, keep, holes in (("whole", "1", []), ("hole", "not(between(t,1.5,2.5))", [[1.48, 1.04]])):
            with self.subTest(name):
                path = os.path.join(self.folder, name + ".mp4")
                encode_test_video(path, "-vf", "select='%s'" % keep, "-fps_mode", "passthrough", "-c:v", "mpeg4")
                entry = soak_check.probe(path)
                self.assertIsNone(entry["error"])
                frames = entry["frames"]
                self.assertEqual(frames["count"], 4 * FPS - round(sum(step for _, step in holes) * FPS) + len(holes))
                self.assertEqual([[round(at, 2), round(step, 2)] for at, step in frames["holes"]], holes)


if __name__ == "__main__":
    unittest.main()
