#!/usr/bin/env python3
"""window_e2e.py - durori.exe under Wine, driven from outside like a user.

    tests/windows/window_e2e.py PHONESIM DURORI_EXE WINDOW_PROBE_EXE SCREENSHOT_DIR

Inside scripts/windows-lab --aliases 16 (or more), on an X display (the
Windows stage runs it under xvfb-run): the Windows window (durori.exe) and a
dozen simulated phones (durori-phonesim, the Linux program) on the lab's
network. Checks, in two runs of a fresh program folder:

1. First start: the window of class "LDXfinder" carries the exact title; the
   first-run INI file holds the keys the program writes when it reads them;
   File > Exit (the keys Alt+F, X) ends it with exit code 0 and writes the
   placement and every list's column widths.
2. Second run (with [LogFile] sip=1, so every event-log entry is a line of
   the sip file): the phones are listed and the older ones ticked by the
   firmware match; a second start of the same program exits with 183; a real
   mouse click (xdotool) on " Update* " updates every ticked phone: the log
   ends the job with "update: N updated, 0 failed" and the phones report the
   new version. Screenshots of the Status tab with the phones, of the
   outcomes and of the Setting tab go to SCREENSHOT_DIR.

Exit 0 when it holds, 1 otherwise, 77 (skipped) outside a lab or without a display.
"""

import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TITLE = "LDX Durori 1.084 - (Oct 26 2020, 13:28:05)"
PHONES = 12
MODELS = [("T21", "A1", "R1", "2.1.0", "1.9.3"), ("T23", "B2", "R2", "3.0.4", "2.8.1"), ("T46", "C3", "R3", "1.4.0", "1.2.7")]


def fail(message):
    print(f"window_e2e: FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def firmware_image(version, pcb, rom, size):
    header = "[PT-GZF]" + "".join(f"{k}:{v}\r\n" for k, v in
                                  [("version", version), ("pcb", pcb), ("rom", rom), ("system", "sip"),
                                   ("logo", "0"), ("line", "2"), ("CRC32", "5EED1234")]) + "\r\n"
    return header.encode() + bytes(ord("A") + (i * 7 + i // 251) % 26 for i in range(size))


def ini_sections(path):
    sections, current = {}, None
    with open(path, encoding="latin-1") as f:
        for line in f.read().splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1], {})
            elif "=" in line and current is not None:
                key, value = line.split("=", 1)
                current[key.strip()] = value.strip()
    return sections


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    fail(f"timed out waiting for {what}")


class Session:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.exe = os.path.join(folder, "durori.exe")
        self.process = None

    def probe(self, *words):
        result = subprocess.run(["wine", self.args.probe] + list(words), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=60)
        return result.stdout.decode("utf-8", "replace").strip() if result.returncode == 0 else ""

    def start(self):
        self.process = subprocess.Popen(["wine", self.exe], cwd=self.folder)
        wait_for(lambda: self.probe("title"), 60, "the window of class LDXfinder")

    def x_window(self):
        out = subprocess.run(["xdotool", "search", "--name", "^LDX Durori"], stdout=subprocess.PIPE).stdout.split()
        return out[0].decode() if out else ""

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)

    def click_probed(self, *words):
        where = self.probe(*words)
        if not where:
            fail(f"window_probe {' '.join(words)} found nothing")
        x, y = where.split()
        self.click(x, y)

    def keys(self, *sequence):
        window = self.x_window()
        if window:
            subprocess.run(["xdotool", "windowfocus", "--sync", window], stderr=subprocess.DEVNULL)
        for key in sequence:
            subprocess.run(["xdotool", "key", key], check=True)
            time.sleep(0.5)

    def screenshot(self, name):
        path = os.path.join(self.args.screenshots, name)
        subprocess.run(["import", "-window", "root", path], check=True)
        print(f"window_e2e: screenshot {path}")

    def exit_through_the_menu(self):
        self.keys("alt+f", "x")
        try:
            return self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("File > Exit did not end the program")


def main():
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("phonesim")
    parser.add_argument("exe")
    parser.add_argument("probe")
    parser.add_argument("screenshots")
    args = parser.parse_args()
    if os.environ.get("DURORI_WINE_LAB") != "1" or os.environ.get("DURORI_NETNS") != "1":
        print("window_e2e: SKIPPED, run it inside scripts/windows-lab", file=sys.stderr)
        return 77
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool") or not shutil.which("import"):
        print("window_e2e: SKIPPED, no X display, xdotool or ImageMagick", file=sys.stderr)
        return 77
    os.makedirs(args.screenshots, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="durori-window-e2e-") as work:
        folder = os.path.join(work, "program")
        os.makedirs(os.path.join(folder, "gzf"))
        shutil.copy(args.exe, os.path.join(folder, "durori.exe"))
        ini = os.path.join(folder, "durori.ini")
        for model, pcb, rom, version, _ in MODELS:
            with open(os.path.join(folder, "gzf", f"{model}_{version}.gzf"), "wb") as f:
                f.write(firmware_image(version, pcb, rom, 96 * 1024))

        # 1. First start: title, first-run INI file, File > Exit.
        session = Session(args, folder)
        session.start()
        found = session.probe("title")
        if found != f"LDXfinder\t{TITLE}":
            fail(f"class and title are {found!r}")
        time.sleep(2)  # the start-up steps read the local endpoint and the log switches
        first = ini_sections(ini)
        for section, key, value in [("Local", "IP", "0"), ("Local", "Port", "0"), ("LogFile", "event", "0"),
                                    ("LogFile", "sip", "0")]:
            if first.get(section, {}).get(key) != value:
                fail(f"first-run INI file: [{section}] {key} is {first.get(section, {}).get(key)!r}, expected {value!r}: {first}")
        code = session.exit_through_the_menu()
        if code != 0:
            fail(f"File > Exit ended the program with {code}")
        after = ini_sections(ini)
        for section, keys in [("Window", ["Xpos", "Ypos", "Width", "Height"]), ("LogListView", ["*", "DateTime", "Event"]),
                              ("StatusListView", ["*", "Model", "mac", "notify"]), ("FirmwareListView", ["*"]),
                              ("SetListView", ["*", "Item", "Data"])]:
            for key in keys:
                if key not in after.get(section, {}):
                    fail(f"after File > Exit the INI file lacks [{section}] {key}: {after}")
        if after["LogListView"]["DateTime"] != "114" or after["Window"]["Width"] != "480":
            fail(f"the described sizes changed at 96 DPI: {after['LogListView']}, {after['Window']}")
        print("window_e2e: title, class, first-run INI file and File > Exit hold")

        # 2. The update, with every event-log entry in the sip file.
        # A window wide enough to show the "notify" column in the screenshots.
        text = open(ini, encoding="latin-1", newline="").read()
        text = text.replace("sip=0", "sip=1").replace("Width=480", "Width=1180").replace("Height=360", "Height=600")
        text = text.replace("Xpos=100", "Xpos=40").replace("Ypos=100", "Ypos=40")
        open(ini, "w", encoding="latin-1", newline="").write(text)
        profile = []
        for i in range(PHONES):
            model, pcb, rom, version, older = MODELS[i % 3]
            profile.append({"model": model, "pcb": pcb, "rom": rom, "version": older if (i // 3) % 2 == 0 else version,
                            "host": f"desk-{i + 1}"})
        older_phones = sum(1 for i in range(PHONES) if (i // 3) % 2 == 0)
        with open(os.path.join(work, "phones.json"), "w") as f:
            json.dump(profile, f)
        report = os.path.join(work, "phones.report.json")
        ready = os.path.join(work, "phones.ready")
        phones = subprocess.Popen([args.phonesim, "--profile", os.path.join(work, "phones.json"), "--firmware-dir",
                                   os.path.join(folder, "gzf"), "--reboot-ms", "2000", "--ready-file", ready,
                                   # a loaded machine may answer a block late: the phones wait and retry longer
                                   "--chunk-timeout-ms", "2000", "--retries", "10",
                                   "--report", report, "--parent", str(os.getpid())])
        try:
            wait_for(lambda: os.path.exists(ready), 20, "the simulated phones")
            session = Session(args, folder)
            session.start()

            def log_lines():
                lines = []
                for path in glob.glob(os.path.join(folder, "sip_*.log")):
                    lines += open(path, encoding="utf-8", errors="replace", newline="").read().split("\r\n")
                return lines

            wait_for(lambda: any(line.endswith("scan end.\n") for line in log_lines()), 30, "the first scan's end")
            time.sleep(2)
            second = subprocess.run(["wine", session.exe], cwd=folder, timeout=60)
            if second.returncode != 183:
                fail(f"a second start ended with {second.returncode}, expected 183")
            session.screenshot("win32_status_phones.png")

            session.click_probed("button", "210")  # " Update* "
            summary = wait_for(lambda: [l for l in log_lines() if "update: " in l and " updated, " in l], 90,
                               "the update job's summary in the log")
            if f"update: {older_phones} updated, 0 failed" not in summary[-1]:
                fail(f"the job ended {summary[-1]!r}, expected {older_phones} phones updated")
            time.sleep(1)
            session.screenshot("win32_status_outcomes.png")
            session.click_probed("tab", "2")  # "Setting"
            time.sleep(1)
            session.screenshot("win32_setting_tab.png")
            code = session.exit_through_the_menu()
            if code != 0:
                fail(f"File > Exit ended the program with {code}")
        finally:
            if session.process is not None and session.process.poll() is None:
                session.process.kill()
            if phones.poll() is None:
                phones.send_signal(signal.SIGTERM)
            phones.wait(timeout=30)
        with open(report, encoding="utf-8") as f:
            reported = json.load(f)["phones"]
        versions = {p["mac"]: p.get("version") for p in reported}
        wanted = {version for _, _, _, version, _ in MODELS}
        if set(versions.values()) != wanted:
            fail(f"the phones report versions {sorted(set(versions.values()))}, expected {sorted(wanted)}")
        print(f"window_e2e: {older_phones} ticked phones updated through a click on \" Update* \"; "
              f"a second start exited with 183; phones report {sorted(set(versions.values()))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
