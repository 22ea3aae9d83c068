#!/usr/bin/env python3
"""Quillon's costs under Wine, measured with the launcher of a Windows build.

  wine_bench.py WINDOWS_BUILD_DIR [--runs N]

Needs, in the build folder: Quillon.exe, standin/ptstitcher.exe (the stand-in
stitcher), tools/launch.exe (reports the program's user and kernel CPU time
and its wall time) and wine-run. The build's Wine prefix is made when missing
and its server kept warm while the figures are taken, then stopped. Prints
one line per figure, "name value unit": medians of N runs (default 5), CPU
times as means (Wine counts them in 10 ms ticks).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def win(path):
    return "Z:" + path.replace("/", "\\")


def image_line(i, drive="D:", relative_share=True, other_share=True):
    if relative_share and i % 10 == 3:
        name = "row %d\\img%05d.tif" % (i // 100, i)
    elif other_share and i % 10 == 7:
        name = "E:\\more shots\\img%05d.tif" % i
    else:
        name = "%s\\shots\\row %d\\img%05d.tif" % (drive, i // 100, i)
    return 'o w4000 h3000 f0 r0 p%d y%.1f v50 n"%s"\r\n' % (
        (i // 100) % 90, (i % 100) * 3.6, name)


def script(images, **kw):
    head = ('# stitcher script\r\np f2 w36000 h18000 v360 n"TIFF_m c:LZW"\r\n'
            'm g1 i0\r\n\r\n')
    return (head + "".join(image_line(i, **kw) for i in range(images)) +
            "\r\n# end\r\n").encode("latin-1")


class Bench:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.wine_run = os.path.join(self.build, "wine-run")
        self.launch = os.path.join(self.build, "tools", "launch.exe")
        for f in (self.wine_run, self.launch,
                  os.path.join(self.build, "Quillon.exe"),
                  os.path.join(self.build, "standin", "ptstitcher.exe")):
            if not os.path.exists(f):
                sys.exit("missing %s: build the Windows targets Quillon, "
                         "ptstitcher and launch first" % f)
        with open(self.wine_run) as f:
            self.prefix = [l.split("=", 1)[1].strip() for l in f
                           if l.startswith("export WINEPREFIX=")][0]
        subprocess.run([os.path.join(SRC, "tests", "wine", "setup.sh"),
                        self.wine_run], check=True, stdout=subprocess.DEVNULL)
        self.work = tempfile.mkdtemp(prefix="quillon-bench.")
        self.app = os.path.join(self.work, "app")
        os.makedirs(self.app)
        shutil.copy(os.path.join(self.build, "Quillon.exe"), self.app)
        shutil.copy(os.path.join(self.build, "standin", "ptstitcher.exe"),
                    self.app)
        self.quillon = win(os.path.join(self.app, "Quillon.exe"))
        self.stitcher = win(os.path.join(self.app, "ptstitcher.exe"))
        # Drive D: holds the images' folders.
        self.d = os.path.join(self.work, "d")
        os.makedirs(os.path.join(self.d, "shots", "row 0"))
        self.drive_link = os.path.join(self.prefix, "dosdevices", "d:")
        self.saved_link = (os.readlink(self.drive_link)
                           if os.path.islink(self.drive_link) else None)
        if os.path.lexists(self.drive_link):
            os.remove(self.drive_link)
        os.symlink(self.d, self.drive_link)
        self.report = os.path.join(self.work, "report.txt")
        self.record = os.path.join(self.work, "ptstitcher.record")
        self.command = os.path.join(self.work, "command.txt")

    def close(self):
        os.remove(self.drive_link)
        if self.saved_link:
            os.symlink(self.saved_link, self.drive_link)
        shutil.rmtree(self.work, ignore_errors=True)
        # The warm server is stopped again, as the test suite does.
        subprocess.run([os.path.join(SRC, "tests", "wine", "cleanup.sh"),
                        self.wine_run], stdout=subprocess.DEVNULL)

    def write_script(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run(self, program, script_path, sleep_ms=0):
        """Runs PROGRAM -o out.tif SCRIPT through the launcher, its output
        to a pipe; returns the launcher's report as a dict."""
        for f in (self.report, self.record,
                  os.path.join(self.app, "Quillon.log")):
            if os.path.exists(f):
                os.remove(f)
        # The scripts' images do not exist; the stand-in is told to end
        # with 0 all the same, as these runs measure costs, not images.
        env = dict(os.environ, STANDIN_SLEEP_MS=str(sleep_ms),
                   STANDIN_RECORD=win(self.record), STANDIN_EXIT="0")
        command = '"%s" -o %s %s' % (program, win(os.path.join(
            self.work, "out.tif")), win(script_path))
        with open(self.command, "w") as f:
            f.write(command)
        done = subprocess.run(
            [self.wine_run, self.launch, "--report", win(self.report),
             "--command-file", win(self.command)], env=env, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        with open(self.report) as f:
            rep = dict(l.split() for l in f if l.strip())
        rep = {k: int(v) for k, v in rep.items()}
        if rep["exit"] != 0:
            sys.exit("%s ended with %d: %s" % (program, rep["exit"],
                                               done.stdout[-500:]))
        rep["stdout_bytes"] = len(done.stdout)
        rep["cpu_us"] = rep["user_us"] + rep["kernel_us"]
        return rep


def median(values):
    return statistics.median(values)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    b = Bench(args.build)
    try:
        out = []

        # 1. A 10,000-image script: Quillon with the stand-in against the
        # stand-in alone, alternating, one after the other.
        s10k = b.write_script("pano.txt", script(10000))
        b.run(b.stitcher, s10k)  # warm the file cache and the server
        direct, wrapped = [], []
        for _ in range(args.runs):
            direct.append(b.run(b.stitcher, s10k)["wall_us"])
            wrapped.append(b.run(b.quillon, s10k)["wall_us"])
        d, w = median(direct), median(wrapped)
        out += [("script_10k_bytes", os.path.getsize(s10k), "B"),
                ("standin_alone_wall", d / 1000, "ms"),
                ("quillon_with_standin_wall", w / 1000, "ms"),
                ("extra_wall", (w - d) / 1000, "ms"),
                ("wall_ratio", w / d, "x")]

        # 2. Quillon's own CPU time while the stitcher runs 3 s, against a
        # stitcher that ends at once (the rest of the run's cost), and the
        # stand-in's own CPU time: what starting any process costs under
        # Wine. Wine counts CPU time in 10 ms ticks, so these are means.
        small = b.write_script("small.txt", script(10))
        cpu3, cpu0, wall3, alone = [], [], [], []
        for _ in range(args.runs):
            r = b.run(b.quillon, small, sleep_ms=3000)
            cpu3.append(r["cpu_us"])
            wall3.append(r["wall_us"])
            cpu0.append(b.run(b.quillon, small, sleep_ms=0)["cpu_us"])
            alone.append(b.run(b.stitcher, small, sleep_ms=0)["cpu_us"])
        mean = statistics.mean
        out += [("cpu_run_with_3s_stitch", mean(cpu3) / 1000, "ms"),
                ("cpu_run_with_0s_stitch", mean(cpu0) / 1000, "ms"),
                ("cpu_while_waiting_3s", (mean(cpu3) - mean(cpu0)) / 1000,
                 "ms"),
                ("cpu_standin_alone", mean(alone) / 1000, "ms"),
                ("wall_run_with_3s_stitch", median(wall3) / 1000, "ms")]

        # 2b. A script with one image name: Quillon with the stand-in
        # against the stand-in alone, alternating, three times as many runs
        # (the difference is small beside the noise).
        one = b.write_script("one.txt", script(1))
        d1, w1 = [], []
        for _ in range(3 * args.runs):
            d1.append(b.run(b.stitcher, one)["wall_us"])
            w1.append(b.run(b.quillon, one)["wall_us"])
        out += [("one_image_standin_wall", median(d1) / 1000, "ms"),
                ("one_image_quillon_wall", median(w1) / 1000, "ms"),
                ("one_image_extra_wall", (median(w1) - median(d1)) / 1000,
                 "ms")]

        # 3. WriteLog: 2,000 names to fix give 2,000 "Fixed" messages (to a
        # pipe and appended to the log); the same script with relative names
        # gives none.
        fixed = b.write_script("fixed.txt", script(
            2000, relative_share=False, other_share=False))
        plain = b.write_script("plain.txt", script(2000).replace(
            b'n"D:\\shots\\', b'n"shots\\').replace(
            b'n"E:\\more shots\\', b'n"more shots\\'))
        wf, wp, cf, cp = [], [], [], []
        messages = 0
        for _ in range(args.runs):
            r = b.run(b.quillon, fixed)
            wf.append(r["wall_us"])
            cf.append(r["cpu_us"])
            with open(os.path.join(b.app, "Quillon.log"), "rb") as f:
                messages = sum(1 for l in f if l.startswith(b"Fixed "))
            r = b.run(b.quillon, plain)
            wp.append(r["wall_us"])
            cp.append(r["cpu_us"])
        out += [("fixed_messages", messages, ""),
                ("writelog_wall_per_message",
                 (median(wf) - median(wp)) / messages, "us"),
                ("writelog_cpu_per_message",
                 (median(cf) - median(cp)) / messages, "us")]

        for name, value, unit in out:
            print("%-28s %12.3f %s" % (name, value, unit)
                  if isinstance(value, float) else
                  "%-28s %12d %s" % (name, value, unit))
    finally:
        b.close()


if __name__ == "__main__":
    main()
