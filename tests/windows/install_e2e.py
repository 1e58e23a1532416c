#!/usr/bin/env python3
"""install_e2e.py - the Windows installer under Wine, as a technician uses it.

    tests/windows/install_e2e.py OLD_SETUP_EXE NEW_SETUP_EXE [SCREENSHOT_DIR]

Inside a fresh scripts/windows-lab (its own throw-away Wine prefix) on an X
display (xvfb-run). OLD and NEW are installers of the same programs with two
build revisions (scripts/windows-package.sh, makensis run twice). Checks:

1. A silent install (/S) puts durori.exe, durori-cli.exe, the uninstaller and
   the installer's marker file under Program Files\\LDX Durori, registers the
   uninstaller (DisplayName, DisplayVersion, Publisher, DisplayIcon,
   UninstallString, QuietUninstallString, EstimatedSize), makes the
   Start-menu shortcut but no desktop shortcut and leaves the PATH alone;
   the firewall log names both rules (Private and Domain profiles).
2. The installed durori-cli.exe --version answers, and its default firmware
   folder is %LOCALAPPDATA%\\durori\\gzf\\ (serve names it).
3. The installed window starts, keeps its INI file in %APPDATA%\\durori\\
   and ends through File > Exit; nothing new appears under Program Files.
   While it runs, a silent upgrade ends with exit code 2 and a silent
   uninstall does nothing (it runs on from a copy in %TEMP%, so its exit
   code is not seen: the check is that nothing changed 8 s later).
4. A silent upgrade to NEW: DisplayVersion is NEW's, the user's INI file and
   firmware stay, the rules are made again.
5. A silent uninstall: programs, folder, shortcuts and registry keys are
   gone; the user's INI file and firmware stay; the log shows both rules
   deleted.

Exit 0 when it holds, 1 otherwise, 77 (skipped) outside a lab or without a display.
"""

import os
import re
import shutil
import subprocess
import sys
import time

PRODUCT = "LDX Durori"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\LDX Durori"


def fail(message):
    print(f"install_e2e: FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.25)
    fail(f"waited {seconds} s for {what}")


def wine(*args, timeout=120):
    return subprocess.run(["wine"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)


def wine_path(windows_path):
    """The Linux path of C:\\... in this prefix."""
    out = subprocess.run(["winepath", "-u", windows_path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return out.stdout.decode().strip()


def expand(variable):
    out = wine("cmd", "/c", "echo", f"%{variable}%").stdout.decode("utf-8", "replace").strip()
    return out


def registry(key):
    out = wine("reg", "query", key, "/reg:64").stdout.decode("utf-8", "replace")
    values = {}
    for line in out.splitlines():
        m = re.match(r"\s+(\S+)\s+(REG_\w+)\s+(.*)$", line)
        if m:
            values[m.group(1)] = m.group(3).strip()
    return values


def tree(folder):
    found = set()
    for base, _, files in os.walk(folder):
        for name in files:
            found.add(os.path.relpath(os.path.join(base, name), folder))
    return found


def shortcuts(drive_c):
    return sorted(os.path.relpath(os.path.join(b, n), drive_c) for b, _, names in os.walk(drive_c)
                  for n in names if n.endswith(".lnk") and "Durori" in n)


def version_of(setup):
    m = re.search(r"durori-(\d+\.\d+-\d+)-setup\.exe$", setup)
    if not m:
        fail(f"{setup} is not named durori-VERSION-setup.exe")
    return m.group(1)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    old_setup, new_setup = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    screenshots = sys.argv[3] if len(sys.argv) > 3 else ""
    if os.environ.get("DURORI_WINE_LAB") != "1" or os.environ.get("DURORI_NETNS") != "1":
        print("install_e2e: SKIPPED, run it inside scripts/windows-lab", file=sys.stderr)
        return 77
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        print("install_e2e: SKIPPED, no X display or xdotool", file=sys.stderr)
        return 77
    old_version, new_version = version_of(old_setup), version_of(new_setup)

    drive_c = wine_path("C:\\")
    program_files = expand("ProgramFiles")
    folder_windows = program_files + "\\" + PRODUCT
    folder = wine_path(folder_windows)
    appdata, localappdata = wine_path(expand("APPDATA")), wine_path(expand("LOCALAPPDATA"))
    firewall_log = wine_path(expand("ProgramData") + "\\LDX Durori\\firewall.log")
    path_before = registry(r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment").get("Path")

    def log_text():
        return open(firewall_log, encoding="utf-8", errors="replace").read() if os.path.exists(firewall_log) else ""

    def expect_rules_added(after):
        text = log_text()[after:]
        for exe, rule in [("durori.exe", "LDX Durori"), ("durori-cli.exe", "LDX Durori (durori-cli)")]:
            line = (f'netsh advfirewall firewall add rule name="{rule}" dir=in action=allow '
                    f'program="{folder_windows}\\{exe}" enable=yes profile=private,domain')
            if line not in text:
                fail(f"the firewall log lacks {line!r}:\n{text}")

    # 1. Silent install.
    started = time.monotonic()
    code = wine(old_setup, "/S").returncode
    if code != 0:
        fail(f"the silent install ended with {code}")
    installed = tree(folder)
    for name in ["durori.exe", "durori-cli.exe", "uninstall.exe", "durori-installed.txt", "README.txt", "LICENSES.txt"]:
        if name not in installed:
            fail(f"the install folder lacks {name}: {sorted(installed)}")
    entry = registry(UNINSTALL_KEY)
    expected = {"DisplayName": PRODUCT, "DisplayVersion": old_version, "Publisher": "LDX",
                "DisplayIcon": folder_windows + "\\durori.exe,0",
                "UninstallString": f'"{folder_windows}\\uninstall.exe"',
                "QuietUninstallString": f'"{folder_windows}\\uninstall.exe" /S'}
    for key, value in expected.items():
        if entry.get(key) != value:
            fail(f"Uninstall key: {key} is {entry.get(key)!r}, expected {value!r}")
    if not entry.get("EstimatedSize", "0x0").startswith("0x") or int(entry["EstimatedSize"], 16) < 1000:
        fail(f"Uninstall key: EstimatedSize {entry.get('EstimatedSize')!r} (KB) is not the programs' size")
    links = shortcuts(drive_c)
    if not any(l.endswith("Start Menu/Programs/LDX Durori/LDX Durori.lnk") for l in links):
        fail(f"no Start-menu shortcut: {links}")
    if any("Desktop" in l for l in links):
        fail(f"a silent install made a desktop shortcut: {links}")
    if registry(r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment").get("Path") != path_before:
        fail("a silent install changed the PATH")
    expect_rules_added(0)
    print(f"install_e2e: silent install of {old_version} ({time.monotonic() - started:.1f} s): files, "
          "Uninstall key, Start-menu shortcut, no desktop shortcut, PATH untouched, firewall rules logged")

    # 2. The installed durori-cli.exe.
    out = wine(folder_windows + "\\durori-cli.exe", "--version")
    if out.returncode != 0 or not out.stdout.decode().startswith("durori-cli 1."):
        fail(f"installed durori-cli.exe --version: {out.returncode} {out.stdout!r}")
    # Its default firmware folder is the installed window's (empty yet: serve refuses, naming it).
    firmware_windows = expand("LOCALAPPDATA") + "\\durori\\gzf\\"
    out = subprocess.run(["wine", folder_windows + "\\durori-cli.exe", "serve", "--port", "40123"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    # Standard error shows a real backslash doubled (so that no escape can be forged).
    shown = firmware_windows.replace("\\", "\\\\")
    if out.returncode != 2 or f"the firmware folder {shown} does not exist" not in out.stdout.decode("utf-8", "replace"):
        fail(f"installed durori-cli.exe serve does not use {firmware_windows}: {out.returncode} {out.stdout!r}")

    # 3. The installed window: INI in AppData, nothing written beside the programs.
    ini = os.path.join(appdata, "durori", "durori.ini")
    window = subprocess.Popen(["wine", folder_windows + "\\durori.exe"], cwd="/")
    wait_for(lambda: os.path.exists(ini), 60, f"the installed window's INI file {ini}")
    wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^LDX Durori"],
                                     stdout=subprocess.PIPE).stdout.strip() != b"", 60, "the installed window")
    time.sleep(1)
    if screenshots:
        os.makedirs(screenshots, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(screenshots, "installed-window.png")])
    # A running program stops an upgrade and an uninstall, cleanly, before anything changes.
    code = wine(new_setup, "/S").returncode
    if code != 2:
        fail(f"a silent upgrade while the window runs ended with {code}, expected 2")
    # The uninstaller hands over to a copy of itself in %TEMP% at once (its
    # exit code is not the caller's), so its refusal shows as nothing done.
    log_before = len(log_text())
    wine(folder_windows + "\\uninstall.exe", "/S")
    time.sleep(8)
    if "uninstall" in log_text()[log_before:]:
        fail("a silent uninstall went ahead while the window runs")
    if registry(UNINSTALL_KEY).get("DisplayVersion") != old_version or not installed <= tree(folder):
        fail("a silent upgrade or uninstall refused while the window runs still changed the install")
    window_id = subprocess.run(["xdotool", "search", "--name", "^LDX Durori"], stdout=subprocess.PIPE).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id], stderr=subprocess.DEVNULL)
    for key in ["alt+f", "x"]:
        subprocess.run(["xdotool", "key", key], check=True)
        time.sleep(0.5)
    try:
        code = window.wait(timeout=30)
    except subprocess.TimeoutExpired:
        window.kill()
        fail("File > Exit did not end the installed window")
    if code != 0:
        fail(f"the installed window ended with {code}")
    if "[Window]" not in open(ini, encoding="latin-1").read():
        fail(f"{ini} lacks the window's placement after File > Exit")
    if tree(folder) != installed:
        fail(f"the installed window wrote under Program Files: {sorted(tree(folder) - installed)}")
    print("install_e2e: installed durori-cli.exe --version answers and serves from %LOCALAPPDATA%\\durori\\gzf\\; the installed window keeps its INI file in "
          "%APPDATA%\\durori\\, writes nothing under Program Files, and while it runs an upgrade ends with 2 and an uninstall does nothing")

    # 4. Upgrade, keeping the user's files.
    firmware = os.path.join(localappdata, "durori", "gzf", "user-kept.gzf")
    os.makedirs(os.path.dirname(firmware), exist_ok=True)
    with open(firmware, "wb") as f:
        f.write(b"user firmware")
    ini_before = open(ini, "rb").read()
    log_before = len(log_text())
    code = wine(new_setup, "/S").returncode
    if code != 0:
        fail(f"the silent upgrade ended with {code}")
    if registry(UNINSTALL_KEY).get("DisplayVersion") != new_version:
        fail(f"after the upgrade DisplayVersion is {registry(UNINSTALL_KEY).get('DisplayVersion')!r}")
    if open(ini, "rb").read() != ini_before or not os.path.exists(firmware):
        fail("the upgrade changed the user's INI file or firmware")
    expect_rules_added(log_before)
    print(f"install_e2e: silent upgrade to {new_version} keeps the user's files and makes the rules again")

    # 5. Uninstall.
    log_before = len(log_text())
    code = wine(folder_windows + "\\uninstall.exe", "/S").returncode
    if code != 0:
        fail(f"the silent uninstall ended with {code}")
    # The uninstaller runs from a copy in %TEMP% and ends after its caller.
    wait_for(lambda: not os.path.exists(folder), 60, f"the uninstaller to remove {folder}")
    if shortcuts(drive_c):
        fail(f"shortcuts left after the uninstall: {shortcuts(drive_c)}")
    if registry(UNINSTALL_KEY) or registry(r"HKLM\Software\LDX Durori"):
        fail("registry keys left after the uninstall")
    if not os.path.exists(ini) or not os.path.exists(firmware):
        fail("the uninstall removed the user's INI file or firmware")
    text = log_text()[log_before:]
    for rule in ["LDX Durori", "LDX Durori (durori-cli)"]:
        if f'netsh advfirewall firewall delete rule name="{rule}"' not in text:
            fail(f"the uninstall did not delete the rule {rule!r}:\n{text}")
    print(f"install_e2e: silent uninstall removes programs, shortcuts and registry keys, keeps the user's files, "
          f"deletes both rules ({time.monotonic() - started:.1f} s in all)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
