#!/usr/bin/env python3
"""Tests of scripts/check-layers on small source trees made for each case."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")


def run_check(files):
    """Writes {relative path: text} under a fresh src/ and runs the check."""
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        for rel, text in files.items():
            path = os.path.join(src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)
        return done.returncode, done.stdout


SOUND = {
    "platform/files.h": "#include <string>\n",
    "platform/files_posix.cpp": '#include "platform/files.h"\n#include <unistd.h>\n#include <sys/stat.h>\n',
    "platform/udp_socket_win32.cpp": '#include <winsock2.h>\n#include <ws2tcpip.h>\n#include <iphlpapi.h>\n',
    "base/ini.cpp": '#include "platform/files.h"\n#include <thread>\n#include <csignal>\n',
    "protocol/receive_worker.cpp": '#include "base/ini.h"\n#include "log/event_log.h"\n',
    "engine/runtime.cpp": '#include "firmware/chunk_service.h"\n#include "protocol/receive_worker.h"\n',
    "gui/main_window.cpp": '#include <QMainWindow>\n#include <QtWidgets/QMenu>\n#include "engine/runtime.h"\n',
    "cli/main.cpp": '#include "engine/runtime.h"\n',
}


class CheckLayers(unittest.TestCase):
    def test_the_stack_as_built_passes(self):
        code, out = run_check(SOUND)
        self.assertEqual((code, out), (0, ""))

    def test_each_wrong_include_is_named(self):
        cases = [
            # (file, text, words the fault line must hold)
            ("base/ini.cpp", '#include "protocol/message.h"\n', "base/ini.cpp:1: base/ includes protocol/message.h, a folder above it"),
            ("protocol/message.cpp", '#include "firmware/chunk_service.h"\n', "a folder above it"),
            ("gui/view.cpp", '#include "cli/options.h"\n', "a folder beside it"),
            ("cli/main.cpp", '#include "gui/main_window.h"\n', "a folder beside it"),
            ("engine/runtime.cpp", "#include <QObject>\n", "Qt header <QObject> outside gui/"),
            ("log/event_log.cpp", "#include <qglobal.h>\n", "Qt header"),
            ("log/event_log.cpp", "#include <unistd.h>\n", "operating-system header <unistd.h> outside platform/"),
            ("firmware/gzf_file.cpp", "#include <sys/stat.h>\n", "operating-system header <sys/stat.h>"),
            ("protocol/udp.cpp", "#include <netinet/in.h>\n", "operating-system header"),
            ("engine/runtime.cpp", "#include <winsock2.h>\n", "operating-system header"),
            ("cli/main.cpp", "#include <windows.h>\n", "operating-system header <windows.h> outside platform/"),
            ("launch/launchers.cpp", "#include <shellapi.h>\n", "operating-system header <shellapi.h>"),
            ("protocol/message.cpp", '#include "message.h"\n', "without its folder"),
            ("tools/x.cpp", "#include <string>\n", "not in the layer stack"),
        ]
        for rel, text, expected in cases:
            with self.subTest(rel=rel, text=text):
                files = dict(SOUND)
                files[rel] = text
                code, out = run_check(files)
                self.assertEqual(code, 1)
                self.assertIn(expected, out)

    def test_a_cycle_is_reported(self):
        files = dict(SOUND)
        files["log/event_log.cpp"] = '#include "protocol/message.h"\n'
        files["protocol/message.cpp"] = '#include "log/event_log.h"\n'
        code, out = run_check(files)
        self.assertEqual(code, 1)
        self.assertRegex(out, r"cycle: (log -> protocol -> log|protocol -> log -> protocol)\n")

    def test_the_real_source_tree_passes(self):
        real = os.path.join(os.path.dirname(CHECK), "..", "src")
        done = subprocess.run([sys.executable, CHECK, real], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout), (0, ""))


if __name__ == "__main__":
    unittest.main()
