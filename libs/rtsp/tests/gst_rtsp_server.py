#!/usr/bin/python3
"""A GStreamer RTSP server for the client library's interoperability tests.

Serves one path "/stream" with the chosen video and audio on 127.0.0.1 and the given port (or a
free one), which it prints as "PORT <n>" once listening. Asked with SIGUSR1, it prints "SENT <n>":
the number of video pictures its payloader has sent so far. Runs until its standard input
closes.
"""
import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
gi.require_version("GstRtsp", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

# Each video: (live source, caps of the raw pictures or None for the --size at 25/s, encoder chain).
# The H.263 encoder takes only the standard picture sizes and rate.
VIDEO = {
    "h264": (True, None, "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 bframes=0 "
            "! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt=96 config-interval=1"),
    "jpeg": (True, None, "jpegenc quality=50 ! rtpjpegpay name=pay0 pt=26"),
    "h263p": (False, "width=352,height=288,framerate=30000/1001", "avenc_h263 ! rtph263ppay name=pay0 pt=96"),
}
AUDIO = {
    "pcmu": ("8000", "mulawenc ! rtppcmupay name=pay1 pt=0"),
    "g722": ("16000", "avenc_g722 ! rtpg722pay name=pay1 pt=9"),
    "l16": ("8000", "audioconvert ! audio/x-raw,format=S16BE ! rtpL16pay name=pay1 pt=97"),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--video", default="h264", choices=sorted(VIDEO))
    parser.add_argument("--audio", default="pcmu", choices=sorted(AUDIO) + ["none"])
    parser.add_argument("--auth", default="none", choices=["none", "basic", "digest"])
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--size", default="320x240")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    Gst.init(None)
    live, caps, chain = VIDEO[args.video]
    if caps is None:
        width, height = args.size.split("x")
        caps = "width=%s,height=%s,framerate=25/1" % (width, height)
    launch = ("( videotestsrc is-live=%s pattern=ball ! video/x-raw,%s ! videoconvert "
              "! video/x-raw,format=I420 ! %s" % ("true" if live else "false", caps, chain))
    if args.audio != "none":
        rate, chain = AUDIO[args.audio]
        launch += (" audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=%s,channels=1 ! %s" % (rate, chain))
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

    def count_pictures_of(unused_factory, media):
        payloader = media.get_element().get_by_name("pay0")
        payloader.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, count_picture)

    def report_sent():
        print("SENT %d" % sent[0], flush=True)
        return True

    factory.connect("media-configure", count_pictures_of)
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
