#!/usr/bin/env python3
"""cli_scan_e2e.py - durori-cli.exe under Wine lists the simulated phones.

    tests/windows/cli_scan_e2e.py PHONESIM DURORI_CLI_EXE [--site CARD=FIRST:MACBASE:N]...
        [--card-addresses CARD=A/P,A/P] [--update]

Starts the simulated phones (the Linux program), runs `durori-cli.exe
--format json scan` under Wine on the same network, and checks that every
phone is listed once with the fields it announced and the card it was heard
on, and nothing else is; then the same scan as CSV, whose lines end in CRLF
exactly (standard output carries the bytes as written).

Without --site: inside scripts/windows-lab --aliases 20 (or more), one fleet
of 20 phones on the lab's phone addresses, heard on the lab's card dlab0.
With --site: inside scripts/netns-site ... -- scripts/windows-lab --here, one
fleet of N phones per option on the switch behind CARD (scripts/netns-site
exec CARD), the first at FIRST, MACs from MACBASE (12 hex digits), heard on
CARD: the broadcasts must leave on every card, with no default route needed.
CARD may be NAME.subnet, the corner of NAME's wire that netns-site --subnet
makes (phones in a card's second subnet); its phones are heard on NAME.

--card-addresses: `durori-cli.exe --format json cards` lists CARD with
exactly these addresses. --update: `durori-cli.exe update --outdated` (the
fleets run 1.2 and 1.3, the firmware folder holds 1.3 for every model) ends
with every outdated phone updated, each update order and every firmware
block coming from the card's address in the phone's subnet.

Exit 0 when it holds, 1 otherwise, 77 (skipped) outside a lab.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NETNS_SITE = os.path.join(HERE, "..", "..", "scripts", "netns-site")


def fail(message):
    print(f"cli_scan_e2e: FAILED: {message}", file=sys.stderr)
    sys.exit(1)


class Fleet:
    def __init__(self, phonesim, work, card, options, launcher):
        self.card = card.split(".")[0]  # a corner's phones are heard on its card
        self.ready = os.path.join(work, f"ready-{card}")
        self.report_path = os.path.join(work, f"report-{card}.json")
        self.where = card
        self.process = subprocess.Popen(launcher + [phonesim] + options +
                                        ["--ready-file", self.ready, "--report", self.report_path,
                                         "--parent", str(os.getpid())])

    def wait_ready(self):
        deadline = time.monotonic() + 20
        while not os.path.exists(self.ready):
            if self.process.poll() is not None or time.monotonic() > deadline:
                fail(f"the simulated phones behind {self.where} did not get ready")
            time.sleep(0.05)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)

    def report(self):
        with open(self.report_path, encoding="utf-8") as f:
            return json.load(f)

    def phones(self):
        return self.report()["phones"]


def write_firmware(folder):
    """The 1.3 image of each model the fleets run."""
    os.makedirs(folder, exist_ok=True)
    for model in ("T21", "T46"):
        header = "[PT-GZF]version:1.3\r\npcb:A1\r\nrom:R1\r\nline:2\r\nlogo:0\r\n\r\n".encode()
        with open(os.path.join(folder, f"{model}-1.3.gzf"), "wb") as f:
            f.write(header + bytes((i * 7) & 0xFF for i in range(24 * 1024)))


def check_cards(cli, expected):
    run = subprocess.run(["wine", cli, "--format", "json", "cards"], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=120)
    if run.returncode != 0:
        fail(f"durori-cli.exe cards ended with {run.returncode}: {run.stderr.decode(errors='replace')}")
    cards = {card["name"]: card for card in json.loads(run.stdout.decode("utf-8"))}
    for entry in expected:
        name, addresses = entry.split("=", 1)
        wanted = ", ".join(addresses.split(","))
        if cards.get(name, {}).get("addresses") != wanted:
            fail(f"durori-cli.exe cards lists {name} with {cards.get(name, {}).get('addresses')!r}, expected {wanted!r}")


def check_update(update, fleets):
    if update.returncode != 0:
        fail(f"durori-cli.exe update ended with {update.returncode}: {update.stderr.decode(errors='replace')}")
    results = {entry["mac"]: entry for entry in json.loads(update.stdout.decode("utf-8"))}
    outdated = 0
    for fleet in fleets:
        for phone in fleet.phones():
            if phone["version"] == "1.2":
                fail(f"{phone['mac']} still runs 1.2")
            orders = [order for order in phone["orders"] if order["name"] == "UPDATE"]
            if not orders:
                continue
            outdated += 1
            if results.get(phone["mac"], {}).get("outcome") != "updated":
                fail(f"{phone['mac']}: {results.get(phone['mac'])!r}")
            subnet = phone["address"].rsplit(".", 2)[0]
            for order in orders:
                if not order["from"].startswith(subnet + "."):
                    fail(f"{phone['mac']} at {phone['address']} got its update order from {order['from']}")
            if not (phone["update"] or {}).get("identical"):
                fail(f"{phone['mac']} did not receive its file whole: {phone['update']!r}")
    if outdated != len(results):
        fail(f"durori-cli.exe updated {len(results)} phones, the fleets were ordered to update {outdated}")
    return outdated


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("phonesim")
    parser.add_argument("cli")
    parser.add_argument("--site", action="append", default=[], metavar="CARD=FIRST:MACBASE:N")
    parser.add_argument("--card-addresses", action="append", default=[], metavar="CARD=A/P,A/P")
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()
    if os.environ.get("DURORI_WINE_LAB") != "1" or os.environ.get("DURORI_NETNS") != "1":
        print("cli_scan_e2e: SKIPPED, run it inside scripts/windows-lab", file=sys.stderr)
        return 77

    common = ["--models", "T21,T46", "--versions", "1.2,1.3", "--host", "desk-{n}"]
    with tempfile.TemporaryDirectory(prefix="durori-cli-e2e-") as work:
        firmware = os.path.join(work, "gzf")
        if args.update:
            write_firmware(firmware)
            common += ["--firmware-dir", firmware, "--reboot-ms", "1000"]
        fleets = []
        try:
            if not args.site:
                fleets.append(Fleet(args.phonesim, work, "dlab0", ["--phones", "20"] + common, []))
            for switch in args.site:
                card, rest = switch.split("=", 1)
                first, mac_base, count = rest.split(":")
                options = ["--phones", count, "--first-address", first, "--mac-base", mac_base] + common
                fleets.append(Fleet(args.phonesim, work, card, options, [NETNS_SITE, "exec", card, "--"]))
            for fleet in fleets:
                fleet.wait_ready()
            check_cards(args.cli, args.card_addresses)
            scan = subprocess.run(["wine", args.cli, "--format", "json", "--quiet", "scan", "--seconds", "3"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            csv_scan = subprocess.run(["wine", args.cli, "--format", "csv", "--quiet", "scan", "--seconds", "2"],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            update = None
            if args.update:
                update = subprocess.run(["wine", args.cli, "--format", "json", "--quiet", "update", "--outdated",
                                         "--firmware", firmware, "--seconds", "3", "--verify-seconds", "30",
                                         "--stall-seconds", "10"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        finally:
            for fleet in fleets:
                fleet.stop()
        if scan.returncode != 0:
            fail(f"durori-cli.exe ended with {scan.returncode}: {scan.stderr.decode(errors='replace')}")
        try:
            listed = json.loads(scan.stdout.decode("utf-8"))
        except ValueError as error:
            fail(f"the output is not JSON ({error}): {scan.stdout[:500]!r}")
        phones = {}
        for fleet in fleets:
            for phone in fleet.phones():
                phones[phone["mac"]] = dict(phone, card=fleet.card)
        updated = check_update(update, fleets) if update is not None else None

    macs = [entry.get("mac") for entry in listed]
    if sorted(macs) != sorted(phones):
        fail(f"listed {sorted(macs)}, the fleets have {sorted(phones)}")
    for entry in listed:
        phone = phones[entry["mac"]]
        # An updated phone was listed with the version it ran before (1.2).
        updated_now = any(order["name"] == "UPDATE" for order in phone["orders"])
        expected = {"ip": phone["address"], "model": phone["model"], "version": "1.2" if updated_now else phone["version"],
                    "host": f"desk-{phone['index'] + 1}", "card": phone["card"]}
        for key, value in expected.items():
            if entry.get(key) != value:
                fail(f"{entry['mac']}: {key} is {entry.get(key)!r}, expected {value!r}")
    if csv_scan.returncode != 0:
        fail(f"the CSV scan ended with {csv_scan.returncode}: {csv_scan.stderr.decode(errors='replace')}")
    text = csv_scan.stdout.decode("utf-8")
    if not text.endswith("\r\n") or "\r\r" in text or text.replace("\r\n", "").count("\n"):
        fail(f"CSV lines do not end in CRLF exactly: {text[:300]!r}")
    rows = text.split("\r\n")[:-1]
    if not rows[0].startswith("mac,") or sorted(row.split(",")[0] for row in rows[1:]) != sorted(phones):
        fail(f"the CSV scan lists other phones: {rows[:3]!r}...")
    cards = ", ".join(sorted({fleet.card for fleet in fleets}))
    print(f"cli_scan_e2e: durori-cli.exe under Wine listed all {len(phones)} simulated phones, on {cards} (JSON and CSV)"
          + (f"; updated the {updated} outdated ones" if updated is not None else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
