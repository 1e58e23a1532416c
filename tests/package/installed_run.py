#!/usr/bin/env python3
"""installed_run - the packaged window run as an ordinary user would run it.

    installed_run.py PACKAGE.deb... [--as-self]

Runs inside a private network namespace and a private mount namespace
(package_test.py starts it through scripts/netns-run and unshare --mount):
a tmpfs on /opt takes the unpacked packages (durori and durori-cli), so the
machine's own /usr and
/opt never change. The program /opt/durori/usr/bin/durori is an installed
program there. It runs offscreen as the user "nobody" (or, with --as-self,
as the caller, when the namespaces belong to an ordinary user) with a fresh
home folder and no XDG variables:

 1. a first run finds its INI file under ~/.config/durori/, makes its
    firmware folder under ~/.local/share/durori/gzf/, and SIGTERM ends it
    with exit code 0 after writing its column widths and placement;
 2. a second run with the sip log switched on writes it under
    ~/.local/state/durori/, and does nothing with DURORI_TEST_HOOK_DIR (a
    "close" command waiting there is neither read nor removed, no state
    file appears) while the first scan runs and ends;
 3. nothing ever appears beside the program;
 4. durori-cli --version answers.

Exit code 0 when every check holds, 1 otherwise.
"""

import glob
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PREFIX = "/opt/durori"
PROGRAM = PREFIX + "/usr/bin/durori"
CLI = PREFIX + "/usr/bin/durori-cli"
LIMIT = 20.0  # seconds for anything the program should do at once

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, file=sys.stderr)
    if not condition:
        failures.append(what)
    return condition


def read(path):
    try:
        with open(path, encoding="latin-1") as f:
            return f.read()
    except OSError:
        return ""


def ini_value(text, section, key):
    current = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and "]" in line:
            current = line[1:line.index("]")].lower()
        elif current == section.lower() and "=" in line:
            name, value = line.split("=", 1)
            if name.strip().lower() == key.lower():
                return value.strip()
    return None


def wait_until(pred, limit=LIMIT):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.05)
    return pred()


def tree(root):
    out = []
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            out.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(out)


class User:
    def __init__(self, as_self):
        self.home = tempfile.mkdtemp(prefix="durori-home-")
        if as_self:
            self.uid, self.gid = os.getuid(), os.getgid()
        else:
            nobody = pwd.getpwnam("nobody")
            self.uid, self.gid = nobody.pw_uid, nobody.pw_gid
        os.chown(self.home, self.uid, self.gid)
        os.chmod(self.home, 0o700)
        self.runtime = self.make("run")

    def make(self, name):
        path = os.path.join(self.home, name)
        os.makedirs(path, exist_ok=True)
        os.chown(path, self.uid, self.gid)
        os.chmod(path, 0o700)
        return path

    def env(self, **extra):
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "offscreen",
            "XDG_RUNTIME_DIR": self.runtime,
        }
        env.update(extra)
        return env

    def start(self, args, **env):
        as_other = self.uid != os.getuid()
        return subprocess.Popen(args, env=self.env(**env), cwd=self.home,
                                user=self.uid if as_other else None,
                                group=self.gid if as_other else None,
                                extra_groups=[] if as_other else None,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def path(self, *parts):
        return os.path.join(self.home, *parts)


def end_with_sigterm(process, what):
    process.send_signal(signal.SIGTERM)
    try:
        code = process.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        process.kill()
        code = process.wait()
        check(False, what + ": ended within the bounded shutdown after SIGTERM")
        return
    output = process.stdout.read()
    check(code == 0, f"{what}: exit code 0 after SIGTERM (got {code})" + (f"; output:\n{output}" if code else ""))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    packages = [arg for arg in sys.argv[1:] if not arg.startswith("--")]
    as_self = "--as-self" in sys.argv[1:]

    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "durori-opt", "/opt"], check=True)
    os.makedirs(PREFIX)
    for package in packages:
        subprocess.run(["dpkg-deb", "-x", package, PREFIX], check=True)
    beside_program_before = tree(PREFIX)

    user = User(as_self)
    ini = user.path(".config", "durori", "durori.ini")
    gzf = user.path(".local", "share", "durori", "gzf")
    state = user.path(".local", "state", "durori")
    try:
        # 1. A first run in a fresh home folder.
        process = user.start([PROGRAM])
        started = wait_until(lambda: ini_value(read(ini), "Local", "Port") is not None)
        check(started, "first run: INI file under ~/.config/durori/ with the keys of a started run")
        check(os.path.isdir(gzf), "first run: firmware folder ~/.local/share/durori/gzf/")
        check(process.poll() is None, "first run: still running")
        end_with_sigterm(process, "first run")
        text = read(ini)
        check(ini_value(text, "Window", "Width") == "480", "first run: placement written at the end")
        check(ini_value(text, "StatusListView", "Ver") is not None, "first run: column widths written at the end")
        check(os.stat(ini).st_uid == user.uid, "first run: the INI file belongs to the user")

        # 2. The sip log on, and a test hook folder with a command waiting.
        with open(ini, "r+", newline="") as f:
            text = f.read()
            text = re.sub(r"(?im)^(sip|event)=0", r"\1=1", text)
            f.seek(0)
            f.write(text)
            f.truncate()
        hook = user.make("hook")
        commands = os.path.join(hook, "commands")
        with open(commands, "w") as f:
            f.write("close\n")
        process = user.start([PROGRAM], DURORI_TEST_HOOK_DIR=hook)
        sip_logs = lambda: glob.glob(os.path.join(state, "sip_*.log"))
        scanned = wait_until(lambda: any("scan end." in read(p) for p in sip_logs()))
        check(scanned, "second run: sip log under ~/.local/state/durori/ shows the first scan's end")
        check(len(glob.glob(os.path.join(state, "log_*.log"))) == 1, "second run: event log file beside it")
        check(process.poll() is None, "second run: the waiting \"close\" command did not end it")
        check(read(commands) == "close\n", "second run: the hook's command file is untouched")
        check(os.listdir(hook) == ["commands"], "second run: no state file in the hook folder")
        end_with_sigterm(process, "second run")

        # 3. Nothing beside the program.
        check(tree(PREFIX) == beside_program_before, "nothing appeared beside the program under /opt/durori")

        # 4. The command-line program.
        cli = user.start([CLI, "--version"])
        output, _ = cli.communicate(timeout=LIMIT)
        check(cli.returncode == 0 and output.strip() != "", f"durori-cli --version answers: {output.strip()}")
    finally:
        shutil.rmtree(user.home, ignore_errors=True)

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
