#!/usr/bin/python3
"""A GStreamer viewer of several RTSP cameras in one picture, the live-matrix benchmark's second anchor.

Each camera is received over RTP on UDP, decoded by one single-threaded decoder, scaled and converted to
32-bit pixels at its tile's size and composed with the others into one picture, which goes to the sink.
Every second it prints "COUNTS <seconds> <composed> <pictures>...": its monotonic clock, the composed
pictures the sink took and, for each tile, the pictures decoded, scaled and converted into it so far.
It runs until its standard input closes. With --check it only says whether every element it needs is
installed.
"""
import argparse
import sys
import time

try:
    import gi

    gi.require_version("Gst", "1.0")
    from gi.repository import GLib, Gst
except (ImportError, ValueError):
    print("GStreamer's Python bindings are missing (python3-gi, gir1.2-gstreamer-1.0)", flush=True)
    sys.exit(1)

ELEMENTS = ["rtspsrc", "rtph264depay", "avdec_h264", "videoscale", "videoconvert", "identity", "compositor"]


def tile(text):
    """URL@X,Y,W,H: a camera and the rectangle of the picture it is shown in."""
    url, _, rectangle = text.rpartition("@")
    try:
        x, y, width, height = (int(value) for value in rectangle.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError("expected URL@X,Y,W,H: " + text)
    if not url or width <= 0 or height <= 0:
        raise argparse.ArgumentTypeError("expected URL@X,Y,W,H: " + text)
    return url, x, y, width, height


def launch_line(tiles, width, height, sink):
    pads = " ".join(
        "sink_%d::xpos=%d sink_%d::ypos=%d" % (k, x, k, y) for k, (_, x, y, _, _) in enumerate(tiles))
    line = ("compositor name=compose background=black %s ! video/x-raw,format=BGRx,width=%d,height=%d,"
            "framerate=25/1 ! %s name=sink sync=true" % (pads, width, height, sink))
    for k, (url, _, _, tile_width, tile_height) in enumerate(tiles):
        line += (" rtspsrc location=%s protocols=udp latency=150 ! rtph264depay ! avdec_h264 max-threads=1"
                 " ! videoscale ! videoconvert ! video/x-raw,format=BGRx,width=%d,height=%d"
                 " ! identity name=tile%d ! compose.sink_%d" % (url, tile_width, tile_height, k, k))
    return line


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true", help="only check that every element is installed")
    parser.add_argument("--size", default="1280x1024", help="the composed picture, WxH")
    parser.add_argument("--sink", default="fakesink", choices=["fakesink", "ximagesink"])
    parser.add_argument("tiles", nargs="*", type=tile)
    args = parser.parse_args()

    Gst.init(None)
    if args.check:
        missing = [name for name in ELEMENTS + [args.sink] if Gst.ElementFactory.find(name) is None]
        if missing:
            print("GStreamer elements missing: " + " ".join(missing), flush=True)
        return 1 if missing else 0
    if not args.tiles:
        parser.error("no tiles")
    width, height = (int(value) for value in args.size.split("x"))
    pipeline = Gst.parse_launch(launch_line(args.tiles, width, height, args.sink))
    counters = [pipeline.get_by_name("tile%d" % k) for k in range(len(args.tiles))]
    sink = pipeline.get_by_name("sink")
    loop = GLib.MainLoop()

    def report():
        pictures = [counter.get_property("stats").get_value("num-buffers") for counter in counters]
        composed = sink.get_property("stats").get_value("rendered")
        print("COUNTS %.3f %d %s" % (time.monotonic(), composed, " ".join(str(count) for count in pictures)),
              flush=True)
        return True

    def on_message(_, message):
        if message.type == Gst.MessageType.ERROR:
            print("GStreamer viewer: " + message.parse_error()[0].message, file=sys.stderr, flush=True)
            loop.quit()
        elif message.type == Gst.MessageType.EOS:
            loop.quit()

    bus = pipeline.get_bus()
    bus.add_signal_watch()
    bus.connect("message", on_message)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda *_: loop.quit() or False)
    GLib.timeout_add(1000, report)
    pipeline.set_state(Gst.State.PLAYING)
    loop.run()
    pipeline.set_state(Gst.State.NULL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
