#!/usr/bin/python3
"""GStreamer viewers of RTSP cameras, the live-matrix benchmark's GStreamer anchors.

Each camera is received over RTP on UDP and decoded by one single-threaded decoder. Pictures are made
smaller before they are converted to 32-bit pixels, and converted before they are made larger, so that
the conversion works on the smaller picture. With several tiles (the matrix viewer) the tiles go into
one compositor, whose output is the matrix itself (the tiles' bounding box) and goes to the sink; with
--plain there is a single tile and no compositor: the plain pipeline people write,
rtspsrc ! rtph264depay ! avdec_h264 ! videoconvert ! videoscale ! sink.
Every second it prints "COUNTS <seconds> <shown> <dropped> <pictures>...": its monotonic clock, the
pictures the sink showed and those it dropped and, for each tile, the pictures decoded, scaled and
converted into it so far. It runs until its standard input closes. With --check it only says whether
every element it needs is installed.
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


def size(text):
    """WxH"""
    try:
        width, height = (int(value) for value in text.split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError("expected WxH: " + text)
    return width, height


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


def camera_branch(k, url, width, height, camera):
    """One camera decoded into a tile of width x height."""
    convert = "videoconvert ! video/x-raw,format=BGRx"
    scale = "videoscale ! video/x-raw,width=%d,height=%d" % (width, height)
    enlarged = width * height > camera[0] * camera[1]
    steps = (convert, scale) if enlarged else (scale, convert)
    return ("rtspsrc location=%s protocols=udp latency=150 ! rtph264depay ! avdec_h264 max-threads=1"
            " ! %s ! %s ! identity name=tile%d" % (url, steps[0], steps[1], k))


def launch_line(tiles, camera, sink, plain):
    if plain:
        url, _, _, width, height = tiles[0]
        return camera_branch(0, url, width, height, camera) + " ! %s name=sink sync=true" % sink
    left = min(x for _, x, _, _, _ in tiles)
    top = min(y for _, _, y, _, _ in tiles)
    right = max(x + width for _, x, _, width, _ in tiles)
    bottom = max(y + height for _, _, y, _, height in tiles)
    pads = " ".join("sink_%d::xpos=%d sink_%d::ypos=%d" % (k, x - left, k, y - top)
                    for k, (_, x, y, _, _) in enumerate(tiles))
    line = ("compositor name=compose background=black %s ! video/x-raw,format=BGRx,width=%d,height=%d,framerate=25/1"
            " ! %s name=sink sync=true" % (pads, right - left, bottom - top, sink))
    for k, (url, _, _, width, height) in enumerate(tiles):
        line += " " + camera_branch(k, url, width, height, camera) + " ! compose.sink_%d" % k
    return line


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true", help="only check that every element is installed")
    parser.add_argument("--camera", type=size, default=(640, 480), help="the cameras' pictures, WxH")
    parser.add_argument("--sink", default="fakesink", choices=["fakesink", "ximagesink"])
    parser.add_argument("--plain", action="store_true", help="one tile, no compositor")
    parser.add_argument("tiles", nargs="*", type=tile)
    args = parser.parse_args()

    Gst.init(None)
    if args.check:
        missing = [name for name in ELEMENTS + [args.sink] if Gst.ElementFactory.find(name) is None]
        if missing:
            print("GStreamer elements missing: " + " ".join(missing), flush=True)
        return 1 if missing else 0
    if not args.tiles or (args.plain and len(args.tiles) != 1):
        parser.error("one tile with --plain, else at least one")
    pipeline = Gst.parse_launch(launch_line(args.tiles, args.camera, args.sink, args.plain))
    counters = [pipeline.get_by_name("tile%d" % k) for k in range(len(args.tiles))]
    sink = pipeline.get_by_name("sink")
    loop = GLib.MainLoop()

    def report():
        pictures = [counter.get_property("stats").get_value("num-buffers") for counter in counters]
        stats = sink.get_property("stats")
        print("COUNTS %.3f %d %d %s" % (time.monotonic(), stats.get_value("rendered"), stats.get_value("dropped"),
                                        " ".join(str(count) for count in pictures)), flush=True)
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
