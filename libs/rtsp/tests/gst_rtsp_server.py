#!/usr/bin/python3
"""A GStreamer RTSP server for the client library's interoperability tests.

Serves one path "/stream" with the chosen video and audio on 127.0.0.1 and the given port (or a
free one), which it prints as "PORT <n>" once listening. Asked with SIGUSR1, it prints "SENT <n>":
the number of video pictures its payloader has sent so far. Runs until its standard input
closes.

As a real camera does, it can lose its pictures or its sound for a while (their packets dropped
after the payloader numbered them: --lose-video / --lose-audio FROM-TO, seconds after PLAY, each as
often as wanted),
and send its first picture late, the pictures behind it following in a burst
(--late-first-picture MS).

As cameras set to main profile do, its H.264 can carry B-pictures (--bframes N: N in a row, main
profile, no adaptive choice, so every group has them); x264enc sends them in decode order, each
stamped with its presentation time. As cheap cameras' converters do, its sound clock can run fast
or slow against its pictures (--sound-ppm N): the source makes its samples on the pipeline's clock
at the rate off by N parts per million, rounded to a whole rate (steps of 125 ppm at 8 kHz, 62.5 ppm
at 16 kHz), and they are then labelled with the nominal rate. The payloader stamps them by their
count at the nominal RTP clock rate, and GStreamer's sender reports carry on from the last packet
at that rate. The ticks come at every whole second of the pipeline's clock.
"""
import argparse
import signal
import sys
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
gi.require_version("GstRtsp", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

# Each video: (live source, caps of the raw pictures or None for the --size at 25/s, encoder chain).
# The H.263 encoder takes only the standard picture sizes and rate.
# x264enc's bframes property outweighs what tune=zerolatency turns off.
VIDEO = {
    "h264": (True, None, "x264enc tune=zerolatency speed-preset=ultrafast key-int-max={key_interval} "
            "{bframes} ! video/x-h264,profile={profile} "
            "! rtph264pay name=pay0 pt=96 config-interval=1"),
    "jpeg": (True, None, "jpegenc quality=50 ! rtpjpegpay name=pay0 pt=26"),
    "h263p": (False, "width=352,height=288,framerate=30000/1001", "avenc_h263 ! rtph263ppay name=pay0 pt=96"),
}
AUDIO = {
    "pcmu": ("8000", "mulawenc ! rtppcmupay name=pay1 pt=0"),
    "g726": ("8000", "avenc_g726 bitrate=32000 ! rtpg726pay name=pay1 pt=97 force-aal2=false"),
    "g722": ("16000", "avenc_g722 ! rtpg722pay name=pay1 pt=9"),
    "l16": ("8000", "audioconvert ! audio/x-raw,format=S16BE ! rtpL16pay name=pay1 pt=97"),
}


def span(text):
    start, end = (float(value) for value in text.split("-"))
    if not 0 <= start < end:
        raise argparse.ArgumentTypeError("FROM-TO with 0 <= FROM < TO: " + text)
    return start, end


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--video", default="h264", choices=sorted(VIDEO))
    parser.add_argument("--audio", default="pcmu", choices=sorted(AUDIO) + ["none"])
    parser.add_argument("--auth", default="none", choices=["none", "basic", "digest"])
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--size", default="320x240")
    parser.add_argument("--framerate", default="25/1", help="pictures a second, as a fraction")
    parser.add_argument("--wave", default="sine", choices=["sine", "ticks"],
                        help="ticks: a click at every whole second of the stream")
    parser.add_argument("--lose-video", type=span, action="append", default=[],
                        help="FROM-TO: seconds after PLAY")
    parser.add_argument("--lose-audio", type=span, action="append", default=[])
    parser.add_argument("--late-first-picture", type=int, default=0, metavar="MS")
    parser.add_argument("--key-interval", type=int, default=10, metavar="N",
                        help="H.264: a key picture at least every N pictures")
    parser.add_argument("--bframes", type=int, default=0, choices=range(0, 4), metavar="N",
                        help="H.264: N B-pictures in a row, 0 to 3, in main profile")
    parser.add_argument("--sound-ppm", type=int, default=0, metavar="N",
                        help="the sound's clock runs N parts per million fast (or slow, negative), "
                             "-100000 to 100000")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    if args.bframes and args.video != "h264":
        parser.error("--bframes is for --video h264")
    if not -100000 <= args.sound_ppm <= 100000:
        parser.error("--sound-ppm takes -100000 to 100000")

    Gst.init(None)
    live, caps, chain = VIDEO[args.video]
    chain = chain.format(key_interval=args.key_interval,
                         bframes="bframes=%d b-adapt=false" % args.bframes if args.bframes else "bframes=0",
                         profile="main" if args.bframes else "baseline")
    if caps is None:
        width, height = args.size.split("x")
        caps = "width=%s,height=%s,framerate=%s" % (width, height, args.framerate)
    launch = ("( videotestsrc is-live=%s pattern=ball ! video/x-raw,%s ! videoconvert "
              "! video/x-raw,format=I420 ! %s" % ("true" if live else "false", caps, chain))
    if args.audio != "none":
        rate, chain = AUDIO[args.audio]
        if args.sound_ppm:
            made_at = round(int(rate) * (1 + args.sound_ppm / 1e6))
            chain = 'capssetter caps="audio/x-raw,rate=(int)%s" ! %s' % (rate, chain)
            rate = str(made_at)
        launch += (" audiotestsrc is-live=true wave=%s ! audio/x-raw,rate=%s,channels=1 ! %s"
                   % (args.wave, rate, chain))
    launch += " )"

    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch)
    factory.set_shared(True)
    factory.set_suspend_mode(GstRtspServer.RTSPSuspendMode.NONE)
    if args.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        if args.auth == "basic":
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
        else:
            auth.add_digest(args.user, args.password, token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        server.set_auth(auth)
        factory.add_role_from_structure(Gst.Structure.from_string(
            "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")[0])
    sent = [0]

    # A picture's last packet carries the marker; a picture dropped before it leaves (the first one
    # is when a live stream is prepared) is not counted.
    def count_picture(unused_pad, info):
        if info.get_buffer().has_flags(Gst.BufferFlags.MARKER):
            sent[0] += 1
        return Gst.PadProbeReturn.OK

    # The stream's seconds count from the first PLAY; its buffers go out as they are made.
    played = []

    def note_play(unused_client, unused_context):
        if not played:
            played.append(time.monotonic())

    def lose_during(spans):
        def probe(unused_pad, unused_info):
            seconds = time.monotonic() - played[0] if played else -1
            lost = any(start <= seconds < end for start, end in spans)
            return Gst.PadProbeReturn.DROP if lost else Gst.PadProbeReturn.OK
        return probe

    late = [args.late_first_picture]

    # The video's streaming thread waits with the first picture; the live source's pictures queue
    # behind it and follow at once.
    def hold_first_picture(unused_pad, unused_info):
        if late[0] > 0:
            time.sleep(late[0] / 1000.0)
            late[0] = 0
        return Gst.PadProbeReturn.OK

    def count_pictures_of(unused_factory, media):
        element = media.get_element()
        payloader = element.get_by_name("pay0")
        payloader.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, hold_first_picture)
        # Some payloaders push a picture's packets as one list.
        lists = Gst.PadProbeType.BUFFER | Gst.PadProbeType.BUFFER_LIST
        payloader.get_static_pad("src").add_probe(lists, lose_during(args.lose_video))
        payloader.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, count_picture)
        if element.get_by_name("pay1"):
            element.get_by_name("pay1").get_static_pad("src").add_probe(
                lists, lose_during(args.lose_audio))

    def report_sent():
        print("SENT %d" % sent[0], flush=True)
        return True

    factory.connect("media-configure", count_pictures_of)
    server.connect("client-connected", lambda unused, client: client.connect("play-request", note_play))
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, report_sent)
    server.get_mount_points().add_factory("/stream", factory)
    server.attach(None)
    print("PORT %d" % server.get_bound_port(), flush=True)

    loop = GLib.MainLoop()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *unused: loop.quit() or False)
    loop.run()


if __name__ == "__main__":
    main()
