#!/usr/bin/env python3
"""apt_upgrade - the packages installed and upgraded by apt-get from the
local flat repository, in a throw-away root.

    apt_upgrade.py PACKAGES_DIR

PACKAGES_DIR holds durori-cli_V_ARCH.deb, durori_V_ARCH.deb and their
-dbgsym .ddeb packages of one build (V = 1.084-N). Runs inside a private
mount namespace and a private network namespace (package_test.py starts it
through scripts/netns-run and unshare --mount), so apt can reach no network
and nothing it mounts outlives it.
There /usr, /etc and /var are made read-only and all work happens on a
tmpfs: apt-get (APT_CONFIG pointing at a configuration of the throw-away
root only) and dpkg (--root) install into that root, and anything that tried
to touch the machine's own system would fail instead.

The throw-away root's dpkg database starts with stand-ins for the packages
that ours depend on (the machine's versions, without their own dependencies),
so apt resolves our packages against exactly those and nothing else.

 1. today's single package: a `durori 1.084` that holds both programs (made
    from the built packages by dpkg-deb, as the package was before the split)
    is installed from the repository; then the split pair 1.084-N is added to
    the repository and `apt-get dist-upgrade` replaces it: durori 1.084-N and
    durori-cli 1.084-N installed, /usr/bin/durori-cli now durori-cli's; their
    debug-symbol packages install beside them;
 2. the next build: the four packages repacked as 1.084-(N+1) by dpkg-deb
    (no second build) and added to the repository; `apt-get upgrade` takes
    all four, and `dpkg --verify` finds every file as packaged;
 3. a headless machine: in a fresh root whose database holds only
    durori-cli's own dependencies (no Qt), `apt-get install durori-cli`
    succeeds and installs nothing else.
Repositories are written by scripts/apt-repo.sh, as `scripts/package.sh
--apt-repo DIR` writes them.

Exit code 0 when every check holds, 1 otherwise.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
APT_REPO = os.path.join(ROOT, "scripts", "apt-repo.sh")

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, file=sys.stderr)
    if not condition:
        failures.append(what)
    return condition


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def must(args, **kwargs):
    result = run(args, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


def control_of(deb):
    fields = {}
    key = None
    for line in must(["dpkg-deb", "-f", deb]).stdout.splitlines():
        if line.startswith((" ", "\t")) and key:
            fields[key] += "\n" + line
        elif ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    return fields


def write_control(path, fields):
    with open(path, "w") as f:
        for key, value in fields.items():
            f.write(f"{key}: {value}\n")


def dependency_names(depends):
    """The package names of a Depends field, each alternative's first."""
    names = []
    for clause in filter(None, (c.strip() for c in depends.split(","))):
        names.append([re.split(r"[\s(:]", alt.strip())[0] for alt in clause.split("|")])
    return names


def rebuild(tree, out):
    must(["dpkg-deb", "--root-owner-group", "-Zxz", "-b", tree, out])


def write_md5sums(tree):
    lines = []
    for folder, _, files in os.walk(tree):
        if os.path.relpath(folder, tree).split(os.sep)[0] == "DEBIAN":
            continue
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            digest = must(["md5sum", path]).stdout.split()[0]
            lines.append(f"{digest}  {os.path.relpath(path, tree)}\n")
    with open(os.path.join(tree, "DEBIAN", "md5sums"), "w") as f:
        f.writelines(sorted(lines, key=lambda line: line[34:]))


def make_single_package(cli_deb, gui_deb, work, base_version):
    """Today's single package: both programs in `durori <base_version>`."""
    tree = os.path.join(work, "single")
    must(["dpkg-deb", "-R", gui_deb, tree])
    must(["dpkg-deb", "-x", cli_deb, tree])
    shutil.rmtree(os.path.join(tree, "usr", "share", "doc", "durori-cli"), ignore_errors=True)
    for path in glob.glob(os.path.join(tree, "usr", "share", "metainfo", "*.cli.metainfo.xml")):
        os.remove(path)
    fields = control_of(gui_deb)
    fields["Version"] = base_version
    fields["Depends"] = ", ".join(c.strip() for c in fields["Depends"].split(",")
                                  if not c.strip().startswith("durori-cli"))
    write_control(os.path.join(tree, "DEBIAN", "control"), fields)
    write_md5sums(tree)
    out = os.path.join(work, f"durori_{base_version}_{fields['Architecture']}.deb")
    rebuild(tree, out)
    return out


def repack(deb, old_version, new_version, work):
    """The same package as the next build's: only its version (and the exact
    version it depends on) changed."""
    tree = os.path.join(work, "repack-" + os.path.basename(deb))
    must(["dpkg-deb", "-R", deb, tree])
    fields = control_of(deb)
    fields["Version"] = new_version
    if "Depends" in fields:
        fields["Depends"] = fields["Depends"].replace(f"(= {old_version})", f"(= {new_version})")
    write_control(os.path.join(tree, "DEBIAN", "control"), fields)
    extension = os.path.splitext(deb)[1]
    out = os.path.join(work, f"{fields['Package']}_{new_version}_{fields['Architecture']}{extension}")
    rebuild(tree, out)
    shutil.rmtree(tree)
    return out


def host_stand_ins(debs, own):
    """dpkg status stanzas for the machine's packages that ours depend on,
    and the names of their (empty) file lists."""
    stanzas = []
    lists = []
    seen = set()
    for deb in debs:
        for alternatives in dependency_names(control_of(deb).get("Depends", "")):
            if any(name in own for name in alternatives):
                continue
            for name in alternatives:
                result = run(["dpkg-query", "-W", "-f=${Status}\t${Version}\t${Architecture}\t${Multi-Arch}", name])
                if result.returncode == 0 and result.stdout.startswith("install ok installed"):
                    break
            else:
                raise RuntimeError(f"no package of {' | '.join(alternatives)} is installed on this machine")
            if name in seen:
                continue
            seen.add(name)
            _, version, arch, multi_arch = result.stdout.split("\t")
            stanza = (f"Package: {name}\nStatus: install ok installed\nPriority: optional\nSection: libs\n"
                      f"Maintainer: stand-in <nobody@localhost>\nArchitecture: {arch}\n")
            if multi_arch:
                stanza += f"Multi-Arch: {multi_arch}\n"
            stanza += f"Version: {version}\nDescription: the machine's {name}, standing in\n"
            stanzas.append(stanza)
            lists.append(f"{name}:{arch}.list" if multi_arch == "same" else f"{name}.list")
    return "\n".join(stanzas), lists


class ThrowAwayRoot:
    """A dpkg root and an apt configuration that reads only its own files."""

    def __init__(self, base, name, repo, stand_ins):
        self.root = os.path.join(base, name)
        for folder in ("etc/apt/apt.conf.d", "etc/apt/preferences.d", "etc/apt/sources.list.d",
                       "etc/apt/trusted.gpg.d", "var/lib/dpkg/info", "var/lib/dpkg/updates",
                       "var/lib/dpkg/triggers", "var/lib/apt/lists/partial",
                       "var/cache/apt/archives/partial", "var/log/apt", "tmp"):
            os.makedirs(os.path.join(self.root, folder), exist_ok=True)
        status, lists = stand_ins
        with open(os.path.join(self.root, "var/lib/dpkg/status"), "w") as f:
            f.write(status)
        for name in lists:
            open(os.path.join(self.root, "var/lib/dpkg/info", name), "w").close()
        open(os.path.join(self.root, "var/lib/dpkg/available"), "w").close()
        with open(os.path.join(self.root, "etc/apt/sources.list"), "w") as f:
            f.write(f"deb [trusted=yes] file:{repo} ./\n")
        self.config = os.path.join(self.root, "etc/apt/apt.conf")
        r = self.root
        with open(self.config, "w") as f:
            f.write(f'''Dir "{r}/";
Dir::State::status "{r}/var/lib/dpkg/status";
Dir::Log "{r}/var/log/apt";
Dir::Bin::dpkg "/usr/bin/dpkg";
DPkg::Options {{ "--root={r}"; "--log={r}/var/log/dpkg.log"; }};
APT::Sandbox::User "root";
APT::Install-Recommends "false";
Acquire::Languages "none";
Acquire::http::Proxy "false";
''')

    def apt_get(self, *args):
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "APT_CONFIG": self.config, "LANG": "C.UTF-8",
               "TMPDIR": os.path.join(self.root, "tmp"), "DEBIAN_FRONTEND": "noninteractive"}
        result = run(["apt-get", "-q", "-y", *args], env=env)
        # What apt did, in full only when it failed.
        print(f"     apt-get {' '.join(args)}: exit code {result.returncode}", file=sys.stderr)
        if result.returncode != 0:
            print(result.stdout + result.stderr, file=sys.stderr)
        return result

    def dpkg(self, *args):
        return run(["dpkg", f"--root={self.root}", *args])

    def version(self, package):
        result = run(["dpkg-query", f"--root={self.root}", "-W", "-f=${Status} ${Version}", package])
        if result.returncode != 0 or not result.stdout.startswith("install ok installed"):
            return None
        return result.stdout.split()[-1]

    def owner(self, path):
        result = self.dpkg("-S", path)
        return result.stdout.split(":")[0] if result.returncode == 0 else None

    def installed(self):
        result = run(["dpkg-query", f"--root={self.root}", "-W", "-f=${Package} ${Status}\n"])
        return sorted(line.split()[0] for line in result.stdout.splitlines() if "install ok installed" in line)


def lock_down_system():
    """In this private mount namespace: the machine's system folders read-only."""
    for folder in ("/usr", "/etc", "/var"):
        must(["mount", "--bind", folder, folder])
        must(["mount", "-o", "remount,bind,ro", folder])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    packages = os.path.abspath(sys.argv[1])
    cli = glob.glob(os.path.join(packages, "durori-cli_*.deb"))
    gui = glob.glob(os.path.join(packages, "durori_*.deb"))
    if len(cli) != 1 or len(gui) != 1:
        sys.exit(f"apt_upgrade: {packages} holds no single pair of durori-cli and durori packages")
    cli, gui = cli[0], gui[0]
    dbgsym = sorted(glob.glob(os.path.join(packages, "*-dbgsym_*.ddeb")))
    version = control_of(cli)["Version"]
    match = re.fullmatch(r"(\d+\.\d+)-(\d+)", version)
    if not match:
        sys.exit(f"apt_upgrade: the packages' version {version} is not MAJOR.MINOR-N")
    base, revision = match.group(1), int(match.group(2))
    next_version = f"{base}-{revision + 1}"

    # Everything read from the machine first, then the machine locked away.
    stand_ins_all = host_stand_ins([cli, gui], {"durori", "durori-cli"})
    stand_ins_cli = host_stand_ins([cli], {"durori", "durori-cli"})
    work = tempfile.mkdtemp(prefix="durori-apt-")
    must(["mount", "-t", "tmpfs", "-o", "mode=0755", "durori-apt", work])
    try:
        lock_down_system()
        check(run(["touch", "/usr/durori-apt-probe"]).returncode != 0, "the machine's /usr is read-only in here")

        repo = os.path.join(work, "repo")

        # 1. Today's single package, then the split pair.
        single = make_single_package(cli, gui, work, base)
        must([APT_REPO, repo, single])
        site = ThrowAwayRoot(work, "site", repo, stand_ins_all)
        site.apt_get("update")
        check(site.apt_get("install", "durori").returncode == 0, f"durori {base} (one package) installs")
        check(site.version("durori") == base and site.version("durori-cli") is None,
              f"durori {base} installed alone")
        check(site.owner("/usr/bin/durori-cli") == "durori", f"/usr/bin/durori-cli belongs to durori {base}")

        must([APT_REPO, repo, cli, gui, *dbgsym])
        check(site.apt_get("update").returncode == 0, "apt-get update reads the repository")
        upgrade = site.apt_get("dist-upgrade")
        check(upgrade.returncode == 0, f"apt-get dist-upgrade from durori {base} to the pair {version}")
        check(site.version("durori") == version and site.version("durori-cli") == version,
              f"durori and durori-cli {version} installed (got {site.version('durori')}, {site.version('durori-cli')})")
        check(site.owner("/usr/bin/durori-cli") == "durori-cli", "/usr/bin/durori-cli now belongs to durori-cli")
        check(os.path.isfile(os.path.join(site.root, "usr/bin/durori")), "/usr/bin/durori is there")
        check(site.apt_get("install", "durori-dbgsym", "durori-cli-dbgsym").returncode == 0
              and site.version("durori-dbgsym") == version and site.version("durori-cli-dbgsym") == version,
              f"the debug-symbol packages {version} install beside them")

        # 2. The next build.
        nxt = [repack(deb, version, next_version, work) for deb in (cli, gui, *dbgsym)]
        must([APT_REPO, repo, *nxt])
        site.apt_get("update")
        simulated = site.apt_get("-s", "upgrade")
        check("4 upgraded" in simulated.stdout, f"apt-get upgrade offers the four packages at {next_version}")
        check(site.apt_get("upgrade").returncode == 0, f"apt-get upgrade to {next_version}")
        names = ("durori", "durori-cli", "durori-dbgsym", "durori-cli-dbgsym")
        check(all(site.version(name) == next_version for name in names),
              f"durori, durori-cli and their debug symbols {next_version} installed")
        verify = site.dpkg("--verify", *names)
        check(verify.returncode == 0 and verify.stdout.strip() == "",
              "dpkg --verify finds every file as packaged" + (f":\n{verify.stdout}{verify.stderr}" if verify.stdout else ""))

        # 3. A headless machine: durori-cli alone, without Qt.
        headless = ThrowAwayRoot(work, "headless", repo, stand_ins_cli)
        headless.apt_get("update")
        check(headless.apt_get("install", "durori-cli").returncode == 0,
              "durori-cli installs where no Qt library is available")
        own = [name for name in headless.installed() if name.startswith("durori")]
        check(own == ["durori-cli"] and headless.version("durori-cli") == next_version,
              f"only durori-cli {next_version} installed there (got {own})")

    finally:
        run(["umount", "--lazy", work])
        os.rmdir(work)
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as error:
        print(f"FAIL {error}", file=sys.stderr)
        sys.exit(1)
