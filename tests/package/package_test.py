#!/usr/bin/env python3
"""package_test - checks of the Debian package that scripts/package.sh makes.

    tests/package/package_test.py PACKAGE.deb BUILD_DIR

BUILD_DIR is the folder the package was built from (build-package/). The
package is built once and every check reads it:

 - its files are exactly those of files.txt, owned by root, folders and
   programs 0755, everything else 0644; `cmake --install BUILD_DIR`
   installs the same files;
 - its control fields: Qt runtime packages among the dependencies;
 - one application ID names the desktop file, the AppStream id and
   launchable, the icons and the window's desktop file name;
   StartupWMClass stays LDXfinder;
 - lintian reports no error, desktop-file-validate and
   `appstreamcli validate --no-net` none either;
 - the packaged program holds no test hook;
 - the packaged window runs as an ordinary user with a fresh home folder
   from /opt inside a private mount namespace and the private network lab
   (installed_run.py): its files go to that user's folders and nothing
   beside the program; it ignores DURORI_TEST_HOOK_DIR; SIGTERM ends it
   with exit code 0.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
APP_ID = "org.ldx.durori"
PACKAGE = ""
BUILD_DIR = ""

# lintian warnings that may show (an error always fails), each with the
# reason it stays. None today. Two informational tags show and stay:
# binary-has-unneeded-section (.comment: CPack strips with plain `strip`,
# which keeps the compiler's version note) and spelling-error-in-binary
# "upate" (fixed texts of the debug traces, kept byte for byte).
ALLOWED_LINTIAN_TAGS = {
}


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def expected_files():
    with open(os.path.join(HERE, "files.txt")) as f:
        return sorted(line.strip() for line in f if line.strip() and not line.startswith("#"))


class Unpacked:
    """The package's data unpacked into a temporary folder."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="durori-package-")
        subprocess.run(["dpkg-deb", "-x", PACKAGE, self.dir], check=True)

    def path(self, name):
        return os.path.join(self.dir, name.lstrip("/"))

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def tree_files(root):
    out = []
    for folder, _, files in os.walk(root):
        for name in files:
            out.append("/" + os.path.relpath(os.path.join(folder, name), root))
    return sorted(out)


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.unpacked = Unpacked()

    @classmethod
    def tearDownClass(cls):
        cls.unpacked.remove()

    def test_files_owners_and_modes(self):
        listing = run(["dpkg-deb", "-c", PACKAGE], check=True).stdout.splitlines()
        files = []
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            path = path.split(" -> ")[0]
            name = path[1:] if path.startswith(".") else path
            self.assertEqual(owner, "root/root", line)
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", line)
                continue
            files.append(name)
            wanted = "-rwxr-xr-x" if name.startswith("/usr/bin/") else "-rw-r--r--"
            self.assertEqual(mode, wanted, line)
        self.assertEqual(sorted(files), expected_files())

    def test_cmake_install_installs_the_same_files(self):
        staging = tempfile.mkdtemp(prefix="durori-install-")
        try:
            env = dict(os.environ, DESTDIR=staging)
            result = run(["cmake", "--install", BUILD_DIR], env=env)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(tree_files(staging), expected_files())
        finally:
            shutil.rmtree(staging, ignore_errors=True)

    def test_control_fields(self):
        fields = {}
        for line in run(["dpkg-deb", "-f", PACKAGE], check=True).stdout.splitlines():
            if ":" in line and not line.startswith(" "):
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        self.assertEqual(fields["Package"], "durori")
        self.assertRegex(fields["Version"], r"^\d+\.\d+")
        self.assertEqual(fields["Section"], "net")
        depends = fields.get("Depends", "")
        for library in ("libqt6core6", "libqt6gui6", "libqt6widgets6", "libc6", "libstdc++6"):
            self.assertIn(library, depends)
        self.assertIn("xdg-utils", fields.get("Recommends", ""))

    def test_one_application_id(self):
        desktop = self.unpacked.path(f"/usr/share/applications/{APP_ID}.desktop")
        with open(desktop) as f:
            entries = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entries["Icon"], APP_ID)
        self.assertEqual(entries["Exec"], "durori")
        self.assertEqual(entries["StartupWMClass"], "LDXfinder")

        metainfo = ElementTree.parse(self.unpacked.path(f"/usr/share/metainfo/{APP_ID}.metainfo.xml")).getroot()
        self.assertEqual(metainfo.findtext("id"), APP_ID)
        launchable = metainfo.find("launchable")
        self.assertEqual((launchable.get("type"), launchable.text), ("desktop-id", f"{APP_ID}.desktop"))

        # The window tells the desktop the same name (a Qt string literal: UTF-16).
        with open(self.unpacked.path("/usr/bin/durori"), "rb") as f:
            program = f.read()
        self.assertTrue(APP_ID.encode("utf-16-le") in program, f"{APP_ID} is not in the program")

    def test_the_program_holds_no_test_hook(self):
        with open(self.unpacked.path("/usr/bin/durori"), "rb") as f:
            program = f.read()
        self.assertFalse(b"DURORI_TEST_HOOK_DIR" in program, "the program holds the test hook")

    def test_lintian_reports_no_error(self):
        result = run(["lintian", "--fail-on", "error", "--no-tag-display-limit", PACKAGE])
        print(result.stdout, end="", file=sys.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        tags = set()
        for line in result.stdout.splitlines():
            match = re.match(r"^([EWIPXO]): durori[^:]*: (\S+)", line)
            if match:
                tags.add((match.group(1), match.group(2)))
        unexplained = {tag for level, tag in tags if level in "EW" and tag not in ALLOWED_LINTIAN_TAGS}
        self.assertEqual(unexplained, set(), "lintian tags without a reason in ALLOWED_LINTIAN_TAGS")

    def test_desktop_file_and_metainfo_validate(self):
        desktop = self.unpacked.path(f"/usr/share/applications/{APP_ID}.desktop")
        result = run(["desktop-file-validate", desktop])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), "", "desktop-file-validate has something to say")

        metainfo = self.unpacked.path(f"/usr/share/metainfo/{APP_ID}.metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", "--explain", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EW]:", result.stdout)

    def test_installed_run(self):
        result = run([os.path.join(ROOT, "scripts", "netns-run"), "--quiet", "--",
                      "unshare", "--mount", "--propagation", "private",
                      sys.executable, os.path.join(HERE, "installed_run.py"), PACKAGE]
                     + ([] if os.geteuid() == 0 else ["--as-self"]))
        print(result.stdout + result.stderr, end="", file=sys.stderr)
        if result.returncode == 77:
            self.skipTest("no private namespaces here: " + result.stderr.strip())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    PACKAGE = os.path.abspath(sys.argv[1])
    BUILD_DIR = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
