#!/usr/bin/env python3
"""package_test - checks of the Debian packages that scripts/package.sh makes.

    tests/package/package_test.py PACKAGES_DIR BUILD_DIR

PACKAGES_DIR is build/packages/, BUILD_DIR the folder the packages were built
from (build-package/). The packages are built once and every check reads them:

 - PACKAGES_DIR holds durori-cli_V_ARCH.deb, durori_V_ARCH.deb and their
   -dbgsym .ddeb packages, V = 1.084-N by the version rule
   (scripts/version.sh package);
 - each package's files are exactly those of files-PACKAGE.txt, owned by
   root, folders and programs 0755, everything else 0644; `cmake --install
   BUILD_DIR` installs the files of both;
 - control fields: durori depends on durori-cli (= V) and the Qt runtime;
   durori-cli depends on no Qt library (and its program needs none), and
   replaces and breaks the single durori package before 1.084-1;
 - each debug-symbol package holds the debug information of its package's
   program, found by its build ID, with md5sums that match its files;
 - the copyright files are machine-readable (DEP-5); durori-cli's names
   CLI11 (BSD-3-Clause) and nlohmann-json (MIT) with their licence texts;
 - changelog.Debian.gz opens with an entry for V;
 - one application ID names the desktop file, the AppStream id and
   launchable, the icons and the window's desktop file name;
   StartupWMClass stays LDXfinder;
 - lintian reports nothing unexplained on any of the four packages,
   desktop-file-validate nothing, `appstreamcli validate --no-net` no error
   or warning on either AppStream file; they use <developer>, never
   developer_name, the window's release is dated like the last commit and
   it supports keyboard and pointer; only durori-cli's file provides
   durori-cli;
 - the packaged window holds no test hook;
 - the packaged window runs as an ordinary user with a fresh home folder
   from /opt inside a private mount namespace and the private network lab
   (installed_run.py): its files go to that user's folders and nothing
   beside the program; it ignores DURORI_TEST_HOOK_DIR; SIGTERM ends it
   with exit code 0;
 - apt-get installs and upgrades the packages from the local repository in
   a throw-away root (apt_upgrade.py): from today's single durori 1.084 to
   the pair, from V to the next revision, durori-cli alone without Qt.
"""

import glob
import gzip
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
PACKAGES_DIR = ""
BUILD_DIR = ""
NAMES = ("durori-cli", "durori")

# lintian warnings that may show (an error always fails), each with the
# reason it stays. None today. Informational tags show and stay:
# binary-has-unneeded-section (.comment: CPack strips with objcopy
# --strip-unneeded, which keeps the compiler's version note),
# spelling-error-in-binary "upate" (fixed texts of the debug traces, kept
# byte for byte) and "mor" (the compiler's 8-byte pieces of " more"), and
# on the debug-symbol
# packages cannot-check-whether-usr-share-doc-symlink-points-to-foreign-package
# (their documentation folder points to the main package's, as Debian's do).
ALLOWED_LINTIAN_TAGS = {
}


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def version_rule(what):
    return run([os.path.join(ROOT, "scripts", "version.sh"), what], check=True).stdout.strip()


def expected_files(name):
    with open(os.path.join(HERE, f"files-{name}.txt")) as f:
        return sorted(line.strip() for line in f if line.strip() and not line.startswith("#"))


def control_fields(package):
    fields = {}
    for line in run(["dpkg-deb", "-f", package], check=True).stdout.splitlines():
        if ":" in line and not line.startswith(" "):
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    return fields


def deb822(text):
    """The paragraphs of a DEP-5 / deb822 text as dicts (continuation lines joined)."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields = {}
        key = None
        for line in block.splitlines():
            if line.startswith((" ", "\t")) and key:
                fields[key] += "\n" + line.strip()
            elif ":" in line:
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def tree_files(root):
    out = []
    for folder, _, files in os.walk(root):
        for name in files:
            out.append("/" + os.path.relpath(os.path.join(folder, name), root))
    return sorted(out)


def build_id(program):
    notes = run(["readelf", "-n", program], check=True).stdout
    match = re.search(r"Build ID: ([0-9a-f]+)", notes)
    return match.group(1) if match else None


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.version = version_rule("package")
        cls.arch = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
        cls.deb = {name: os.path.join(PACKAGES_DIR, f"{name}_{cls.version}_{cls.arch}.deb") for name in NAMES}
        cls.ddeb = {name: os.path.join(PACKAGES_DIR, f"{name}-dbgsym_{cls.version}_{cls.arch}.ddeb")
                    for name in NAMES}
        cls.unpacked = tempfile.mkdtemp(prefix="durori-package-")
        for name in NAMES:
            if os.path.exists(cls.deb[name]):
                subprocess.run(["dpkg-deb", "-x", cls.deb[name], os.path.join(cls.unpacked, name)], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def path(self, name, file):
        return os.path.join(self.unpacked, name, file.lstrip("/"))

    def test_packages_named_by_the_version_rule(self):
        self.assertRegex(self.version, r"^\d+\.\d+-\d+$")
        for name in NAMES:
            self.assertTrue(os.path.isfile(self.deb[name]), f"{self.deb[name]} is missing")
            self.assertTrue(os.path.isfile(self.ddeb[name]), f"{self.ddeb[name]} is missing")
            self.assertEqual(control_fields(self.deb[name])["Version"], self.version)
        found = sorted(os.path.basename(p) for p in glob.glob(os.path.join(PACKAGES_DIR, "*deb")))
        wanted = sorted(os.path.basename(p) for p in list(self.deb.values()) + list(self.ddeb.values()))
        self.assertEqual(found, wanted, "packages of another build are left in " + PACKAGES_DIR)

    def test_files_owners_and_modes(self):
        for name in NAMES:
            with self.subTest(package=name):
                files = []
                for line in run(["dpkg-deb", "-c", self.deb[name]], check=True).stdout.splitlines():
                    mode, owner, _, _, _, path = line.split(None, 5)
                    path = path.split(" -> ")[0]
                    file = path[1:] if path.startswith(".") else path
                    self.assertEqual(owner, "root/root", line)
                    if mode.startswith("d"):
                        self.assertEqual(mode, "drwxr-xr-x", line)
                        continue
                    files.append(file)
                    wanted = "-rwxr-xr-x" if file.startswith("/usr/bin/") else "-rw-r--r--"
                    self.assertEqual(mode, wanted, line)
                self.assertEqual(sorted(files), expected_files(name))

    def test_cmake_install_installs_the_same_files(self):
        staging = tempfile.mkdtemp(prefix="durori-install-")
        try:
            env = dict(os.environ, DESTDIR=staging)
            result = run(["cmake", "--install", BUILD_DIR], env=env)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(tree_files(staging), sorted(expected_files("durori") + expected_files("durori-cli")))
        finally:
            shutil.rmtree(staging, ignore_errors=True)

    def test_control_fields(self):
        gui = control_fields(self.deb["durori"])
        self.assertEqual(gui["Package"], "durori")
        self.assertEqual(gui["Section"], "net")
        depends = [d.strip() for d in gui.get("Depends", "").split(",")]
        self.assertIn(f"durori-cli (= {self.version})", depends)
        for library in ("libqt6core6", "libqt6gui6", "libqt6widgets6", "libc6", "libstdc++6"):
            self.assertIn(library, gui["Depends"])
        self.assertIn("xdg-utils", gui.get("Recommends", ""))

        cli = control_fields(self.deb["durori-cli"])
        self.assertEqual(cli["Package"], "durori-cli")
        self.assertEqual(cli["Section"], "net")
        self.assertIn("libc6", cli["Depends"])
        self.assertNotRegex(cli["Depends"].lower(), r"qt|libgl|libx", "durori-cli depends on the window's libraries")
        base = version_rule("version")
        self.assertEqual(cli.get("Replaces"), f"durori (<< {base}-1)")
        self.assertEqual(cli.get("Breaks"), f"durori (<< {base}-1)")

    def test_durori_cli_needs_no_qt_library(self):
        dynamic = run(["readelf", "-d", self.path("durori-cli", "/usr/bin/durori-cli")], check=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
        self.assertIn("libc.so.6", needed)
        self.assertEqual([lib for lib in needed if re.search(r"qt|libgl|libx11|libxcb", lib, re.I)], [], needed)

    def test_debug_symbol_packages(self):
        for name, program in (("durori-cli", "/usr/bin/durori-cli"), ("durori", "/usr/bin/durori")):
            with self.subTest(package=name):
                fields = control_fields(self.ddeb[name])
                self.assertEqual(fields["Package"], f"{name}-dbgsym")
                self.assertIn(f"{name} (= {self.version})", fields.get("Depends", ""))
                identity = build_id(self.path(name, program))
                self.assertIsNotNone(identity, f"{program} has no build ID")
                debug = f"./usr/lib/debug/.build-id/{identity[:2]}/{identity[2:]}.debug"
                listing = run(["dpkg-deb", "-c", self.ddeb[name]], check=True).stdout
                self.assertIn(debug, listing)
                # The stripped program in the package keeps no debug sections.
                sections = run(["readelf", "-S", self.path(name, program)], check=True).stdout
                self.assertNotIn(".debug_line", sections)
                # Its md5sums name the files by their place in the package.
                tree = tempfile.mkdtemp(prefix="durori-dbgsym-")
                try:
                    subprocess.run(["dpkg-deb", "-R", self.ddeb[name], tree], check=True)
                    result = run(["md5sum", "--check", "--strict", os.path.join(tree, "DEBIAN", "md5sums")], cwd=tree)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    self.assertIn(debug[2:], result.stdout)
                finally:
                    shutil.rmtree(tree, ignore_errors=True)

    def test_copyright_files(self):
        with open(self.path("durori-cli", "/usr/share/doc/durori-cli/copyright")) as f:
            cli = deb822(f.read())
        with open(self.path("durori", "/usr/share/doc/durori/copyright")) as f:
            gui = deb822(f.read())
        for paragraphs in (cli, gui):
            self.assertTrue(paragraphs[0]["Format"].startswith("https://www.debian.org/doc/packaging-manuals/copyright-format/1.0"))
            self.assertEqual(paragraphs[1]["Files"], "*")
        files = {p["Files"]: p for p in cli if "Files" in p}
        licences = {p["License"].split("\n")[0]: p["License"] for p in cli if "Files" not in p and "License" in p}
        for holder, licence, phrase in (("University of Cincinnati", "BSD-3-Clause", "Neither the name of the University"),
                                        ("Niels Lohmann", "MIT", "Permission is hereby granted")):
            with self.subTest(licence=licence):
                paragraph = [p for p in files.values() if holder in p.get("Copyright", "")]
                self.assertEqual(len(paragraph), 1, f"no single Files paragraph names {holder}")
                self.assertEqual(paragraph[0]["License"], licence)
                self.assertIn(phrase, licences.get(licence, ""), f"the {licence} text is missing")

    def test_changelog_names_the_version_built(self):
        for name in NAMES:
            with self.subTest(package=name):
                with gzip.open(self.path(name, f"/usr/share/doc/{name}/changelog.Debian.gz"), "rt") as f:
                    text = f.read()
                self.assertTrue(text.startswith(f"durori ({self.version}) unstable; urgency=medium\n"), text[:80])
                self.assertFalse(os.path.exists(self.path(name, f"/usr/share/doc/{name}/changelog.gz")))

    def test_one_application_id(self):
        desktop = self.path("durori", f"/usr/share/applications/{APP_ID}.desktop")
        with open(desktop) as f:
            entries = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entries["Icon"], APP_ID)
        self.assertEqual(entries["Exec"], "durori")
        self.assertEqual(entries["StartupWMClass"], "LDXfinder")

        metainfo = ElementTree.parse(self.path("durori", f"/usr/share/metainfo/{APP_ID}.metainfo.xml")).getroot()
        self.assertEqual(metainfo.findtext("id"), APP_ID)
        launchable = metainfo.find("launchable")
        self.assertEqual((launchable.get("type"), launchable.text), ("desktop-id", f"{APP_ID}.desktop"))

        # The window tells the desktop the same name (a Qt string literal: UTF-16).
        with open(self.path("durori", "/usr/bin/durori"), "rb") as f:
            program = f.read()
        self.assertTrue(APP_ID.encode("utf-16-le") in program, f"{APP_ID} is not in the program")

    def test_the_program_holds_no_test_hook(self):
        with open(self.path("durori", "/usr/bin/durori"), "rb") as f:
            program = f.read()
        self.assertFalse(b"DURORI_TEST_HOOK_DIR" in program, "the program holds the test hook")

    def test_manual_pages_lint_clean_and_name_each_command_in_its_tag(self):
        pages = {"durori": "/usr/share/man/man1/durori.1.gz", "durori-cli": "/usr/share/man/man1/durori-cli.1.gz"}
        for name, page in pages.items():
            with self.subTest(page=page):
                result = run(["mandoc", "-T", "lint", "-W", "warning", self.path(name, page)])
                self.assertEqual(result.stdout + result.stderr, "")
                self.assertEqual(result.returncode, 0)
        with gzip.open(self.path("durori-cli", pages["durori-cli"]), "rt") as f:
            source = f.read()
        rendered = run(["mandoc", "-T", "utf8", "-O", "width=200"], input=source).stdout
        rendered = re.sub(".\b", "", rendered)  # no overstriking
        for command in ["scan [--seconds S]", "update (--outdated", "reboot (--mac", "serve --port", "cards"]:
            self.assertRegex(rendered, r"(?m)^ {7}" + re.escape(command), f"{command}: not a tag of its own")

    def test_lintian_reports_nothing_unexplained(self):
        for name, package in [(name, self.deb[name]) for name in NAMES] + [(name + "-dbgsym", self.ddeb[name]) for name in NAMES]:
            with self.subTest(package=name):
                result = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", package])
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
        desktop = self.path("durori", f"/usr/share/applications/{APP_ID}.desktop")
        result = run(["desktop-file-validate", desktop])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), "", "desktop-file-validate has something to say")

        commit_date = version_rule("date")
        files = {"durori": self.path("durori", f"/usr/share/metainfo/{APP_ID}.metainfo.xml"),
                 "durori-cli": self.path("durori-cli", f"/usr/share/metainfo/{APP_ID}.cli.metainfo.xml")}
        for name, metainfo in files.items():
            with self.subTest(package=name):
                result = run(["appstreamcli", "validate", "--no-net", "--explain", metainfo])
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotRegex(result.stdout, r"(?m)^\s*[EW]:", result.stdout)
                component = ElementTree.parse(metainfo).getroot()
                self.assertIsNone(component.find("developer_name"), "developer_name is deprecated: <developer>")
                self.assertTrue(component.find("developer").get("id"))
                self.assertTrue(component.findtext("developer/name"))
                self.assertIsNotNone(component.find("content_rating"))
                release = component.find("releases/release")
                self.assertEqual(release.get("version"), version_rule("version"))
                self.assertEqual(release.get("date"), commit_date)
                binaries = [b.text for b in component.findall("provides/binary")]
                self.assertEqual(binaries, [name])

        window = ElementTree.parse(files["durori"]).getroot()
        self.assertEqual(window.get("type"), "desktop-application")
        self.assertEqual(sorted(c.text for c in window.findall("supports/control")), ["keyboard", "pointing"])
        self.assertTrue(window.findtext("releases/release/description/p", "").strip())
        self.assertEqual(ElementTree.parse(files["durori-cli"]).getroot().get("type"), "console-application")

    def test_installed_run(self):
        result = run([os.path.join(ROOT, "scripts", "netns-run"), "--quiet", "--",
                      "unshare", "--mount", "--propagation", "private",
                      sys.executable, os.path.join(HERE, "installed_run.py"), self.deb["durori"], self.deb["durori-cli"]]
                     + ([] if os.geteuid() == 0 else ["--as-self"]))
        print(result.stdout + result.stderr, end="", file=sys.stderr)
        if result.returncode == 77:
            self.skipTest("no private namespaces here: " + result.stderr.strip())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_apt_installs_and_upgrades_in_a_throw_away_root(self):
        result = run([os.path.join(ROOT, "scripts", "netns-run"), "--quiet", "--",
                      "unshare", "--mount", "--propagation", "private",
                      sys.executable, os.path.join(HERE, "apt_upgrade.py"), PACKAGES_DIR])
        print(result.stdout + result.stderr, end="", file=sys.stderr)
        if result.returncode == 77:
            self.skipTest("no private namespaces here: " + result.stderr.strip())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    PACKAGES_DIR = os.path.abspath(sys.argv[1])
    BUILD_DIR = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
