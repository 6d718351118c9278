"""Shared pieces of the playback benchmarks: a private X display and session bus, clips made with
ffmpeg, the saver host pointed at a clip, CPU time read from /proc, and medians."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def build_dir():
    return os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build")


def host_and_bundle():
    build = build_dir()
    host = os.path.join(build, "saverhost")
    bundle = os.path.join(build, "MirawallSaver.saver")
    if not os.access(host, os.X_OK) or not os.path.isdir(bundle):
        sys.exit(f"bench: no saverhost or bundle in {build}: build first (scripts/build)")
    return host, bundle


def testing_host():
    """The host with the switches only tests and benchmarks turn (MIRAWALL_TIMELINE_PASSES)."""
    host = os.path.join(build_dir(), "saverhost-testing")
    if not os.access(host, os.X_OK):
        sys.exit(f"bench: no saverhost-testing in {build_dir()}: build with MIRAWALL_TESTS=ON")
    return host


# Bit rates of camera footage, per 1920x1080 at 30 frames a second of pixel rate: a phone or a
# camera records 1080p30 H.264 at about 10 Mbit/s and 2160p30 HEVC at about 20.
CAMERA_BITS_PER_1080P30 = {"libx264": 10_000_000, "libx265": 5_000_000}
NATURAL = "natural"


def camera_bit_rate(width, height, fps, codec="libx264"):
    return round(CAMERA_BITS_PER_1080P30[codec] * width * height * fps / (1920 * 1080 * 30))


def natural_source(width, height, fps, seconds):
    """A lavfi graph that decodes like camera footage: testsrc2's flat areas and sharp edges cost
    half as much to decode as a camera's detail and grain. A Mandelbrot zoom gives edges and
    gradients that move across the whole picture, a hue sweep moves every colour, and temporal
    noise is the sensor's grain, new in every frame. The zoom is drawn at a quarter of the size (at
    most 960x540: drawn at 4K, the filter takes a core for a second a frame) and scaled up; the grain is
    added at full size."""
    small_w, small_h = min(960, max(16, width // 2 // 2 * 2)), min(540, max(16, height // 2 // 2 * 2))
    period = max(1, seconds)
    return (f"mandelbrot=size={small_w}x{small_h}:rate={fps}:maxiter=100:start_scale=3:end_scale=1:"
            f"end_pts={period}:inner=period,scale={width}x{height}:flags=bicubic,"
            f"hue=H=2*PI*t/{period}:s=1.4,noise=alls=12:allf=t+u")


def make_clip(path, width, height, fps, seconds, source="testsrc2", codec="libx264"):
    """Encodes the clip once; later runs reuse it. codec: libx264 or libx265 (HEVC). source: a
    lavfi source (testsrc2, smptehdbars: for what reads the picture back), or NATURAL: camera-like
    content at a camera's bit rate (camera_bit_rate), for whatever measures the cost of playing."""
    if os.path.exists(path):
        return path
    os.makedirs(os.path.dirname(path), exist_ok=True)
    part = path + ".part.mp4"
    natural = source == NATURAL
    bits = camera_bit_rate(width, height, fps, codec)
    encoder = ["-c:v", "libx264", "-preset", "veryfast"]
    if natural and codec == "libx264":
        encoder += ["-b:v", str(bits), "-maxrate", str(bits * 6 // 5), "-bufsize", str(bits * 2)]
    if codec == "libx265":
        x265 = "log-level=error"
        if natural:
            x265 += f":vbv-maxrate={bits * 6 // 5000}:vbv-bufsize={bits * 2 // 1000}"
        encoder = ["-c:v", "libx265", "-preset", "ultrafast", "-x265-params", x265, "-tag:v", "hvc1"]
        if natural:
            encoder += ["-b:v", str(bits)]
    graph = natural_source(width, height, fps, seconds) if natural else \
        f"{source}=size={width}x{height}:rate={fps}:duration={seconds}"
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", graph, "-t", str(seconds)] +
                   encoder + ["-pix_fmt", "yuv420p", "-g", str(fps), part], check=True)
    os.rename(part, path)
    return path


def cpu_seconds(pid):
    """User plus system time of a running process, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def median(values):
    return statistics.median(values) if values else float("nan")


class Session:
    """An Xvfb display and a D-Bus session bus of our own, and a config folder whose saver
    preferences pick the given clip. Both daemons are stopped by their process ids."""

    def __init__(self, width, height, screens=1):
        self.work = tempfile.mkdtemp(prefix="mirawall-bench-")
        # Xvfb picks its own free display number and writes it once it is listening: choosing a
        # number here first would race with any other server starting at the same time. -noreset:
        # between one player and the next the server has no client, and a server that resets
        # then refuses whoever connects during the reset.
        layout = []
        for n in range(screens):
            layout += ["-screen", str(n), f"{width}x{height}x24"]
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end)] + layout + ["-nolisten", "tcp", "-noreset"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as answer:
            number = answer.readline().strip()
        if not number:
            raise RuntimeError(f"Xvfb did not start (status {self.xvfb.wait()})")
        self.display = int(number)
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             check=True, capture_output=True, text=True).stdout.split()
        self.bus_address, self.bus_pid = bus[0], int(bus[1])
        self.env = dict(os.environ, DISPLAY=f":{self.display}", DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                        XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                        XDG_RUNTIME_DIR=os.path.join(self.work, "runtime"))
        self.env.pop("QT_QPA_PLATFORM", None)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)

    def pick(self, clip):
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "saverhost")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "com.mirawall.MirawallSaver.ini"), "w") as f:
            f.write(f"[General]\nCustomClipPath={clip}\n")

    def close(self):
        for pid in (self.bus_pid, self.xvfb.pid):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
