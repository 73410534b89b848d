#!/usr/bin/python3
"""Installations broken one way each, as a support engineer meets them: a
host that is not tovhost runs the library with its trace on, and tovhost
explains the same installation for that host.

    broken_installations.py --host HOST --tovhost TOVHOST --binaries DIR --schemas DIR [--emulator WINE_RUN]

For each row the check asserts tovhost's verdict code and exit status with
--explain --host-exe --json, the report's validity against the schemas, and
the trace's line that says why (and its summary's first error); the working
installation gives "ok" and 0. DIR holds the library and the stand-ins that
are copied beside the host.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
import report_schemas  # noqa: E402
import support  # noqa: E402
from support import expect, fail  # noqa: E402


class Installation:
    """A folder with an installation (marker and anchor in Inst/P/code/bin,
    the configuration beside the platform folder), a host folder with the
    library, and a TEMP folder, for one row."""

    def __init__(self, root, args):
        self.root, self.args = root, args
        self.bin = os.path.join(root, "inst", "Inst", "P", "code", "bin")
        self.inst = os.path.join(root, "inst", "Inst")
        self.host_dir = os.path.join(root, "host")
        self.temp = os.path.join(root, "temp")
        self.trace = os.path.join(root, "trace.txt")
        for folder in (self.bin, self.host_dir, self.temp):
            os.makedirs(folder)
        for library in ("KRENBrio.dll", "VorlanBrioInstall.dll"):
            open(os.path.join(self.bin, library), "wb").close()
        windows = bool(args.emulator)
        self.libraries = (["TOVInitEnv.dll", "ZELSysTS.dll", "mmgr.dll"] if windows
                          else ["libTOVInitEnv.so", "libZELSysTS.so", "libmmgr.so"])
        for library in self.libraries:
            shutil.copy(os.path.join(args.binaries, library), self.host_dir)
        self.host = os.path.join(self.host_dir, os.path.basename(args.host))
        shutil.copy(args.host, self.host)
        self.env = {"PATH": self.path(self.bin), "TEMP": self.path(self.temp), "TOVINITENV_TRACE": None,
                    "TOVINITENV_TRACEFILE": self.path(self.trace)}
        self.cwd = root

    def path(self, unix_path):
        return support.wine_path(unix_path) if self.args.emulator else unix_path

    def configure(self, text, name="Install_config_P"):
        with open(os.path.join(self.inst, name), "w", encoding="ascii") as f:
            f.write(text)

    def run(self, program, *arguments):
        """Status and output of a program in this installation's environment.
        Under Wine the command interpreter sets the variables, as Wine gives a
        program TEMP and PATH from its registry."""
        if self.args.emulator:
            sets = "".join(f"set {name}={'' if value is None else value}&& " for name, value in self.env.items())
            command = [self.args.emulator, "cmd", "/c", sets + " ".join([self.path(program), *arguments])]
            env = None
        else:
            command = [program, *arguments]
            env = support.with_environment(**self.env)
        done = subprocess.run(command, capture_output=True, env=env, cwd=self.cwd, timeout=120)
        return done.returncode, done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")


def many_roots(installation):
    """A thousand roots that exist, longer together than a value may be."""
    roots = []
    for i in range(1000):
        folder = os.path.join(installation.root, f"root-with-a-longer-name-{i}")
        os.makedirs(os.path.join(folder, "P"))
        roots.append(installation.path(folder).replace("/", "\\"))
    installation.configure("header\n" + "".join(root + "\n" for root in roots))


def own_root(installation):
    installation.configure("header\n" + installation.path(installation.inst).replace("/", "\\") + "\n")


# name, arrange, verdict, exit status, a line the trace must hold (None when
# the library cannot even load, and so never traces), its summary's first error.
ROWS = [
    ("working", own_root, "ok", 0, "mode: assign", "none"),
    ("configuration missing", lambda i: None, "configurationMissing", 2, "configuration: missing",
     "configurationMissing"),
    ("only the header", lambda i: i.configure("header\n"), "noRoots", 2, "removed: the root list is empty",
     "noRoots"),
    ("roots longer than the environment holds", many_roots, "pathVariableRefused", 2,
     "refused: longer than the environment holds", "pathVariableRefused"),
    ("named for another platform", lambda i: i.configure("header\n", "Install_config_win_b64"),
     "platformNameMismatch", 2, "configuration: missing", "configurationMissing"),
    ("TEMP undefined", lambda i: (own_root(i), i.env.update(TEMP=None)), "tempUndefined", 2,
     "left alone: TEMP is not defined", "tempUndefined"),
    ("anchor not on the search path", lambda i: (own_root(i), i.env.update(PATH=i.path(i.temp))), "anchorNotUsable",
     2, "left alone: the anchor library is not usable", "anchorNotUsable"),
    ("a relative entry holds the anchor",
     lambda i: (own_root(i), i.env.update(PATH=os.path.join("inst", "Inst", "P", "code", "bin").replace(
         "/", "\\" if i.args.emulator else "/"))),
     "relativeEntryHoldsAnchor", 2, "skipped: a relative entry", "anchorNotUsable"),
    ("a root's folder missing",
     lambda i: i.configure("header\n" + i.path(os.path.join(i.root, "gone")).replace("/", "\\") + "\n"),
     "rootFolderMissing", 1, "mode: assign", "none"),
    ("the memory manager missing", lambda i: (own_root(i), os.remove(os.path.join(i.host_dir, i.libraries[2]))),
     "libraryNotLoadable", 2, None, None),
]


def check(argv):
    parser = argparse.ArgumentParser()
    for option in ("--host", "--tovhost", "--binaries", "--schemas"):
        parser.add_argument(option, required=True)
    parser.add_argument("--emulator", default="")
    args = parser.parse_args(argv)
    explain = report_schemas.validators(args.schemas)["explain"]
    work = tempfile.mkdtemp(prefix="tov-broken-")
    try:
        for number, (name, arrange, verdict, status, reason, first_error) in enumerate(ROWS):
            installation = Installation(os.path.join(work, str(number)), args)
            arrange(installation)
            library = installation.path(os.path.join(installation.host_dir, installation.libraries[0]))
            got, output = installation.run(args.tovhost, "--explain", "--host-exe", installation.path(installation.host),
                                           "--library", library, "--json")
            try:
                report = json.loads(output)
            except ValueError:
                fail(f"{name}: tovhost printed no JSON ({got}):\n{output}")
            expect(report["explanation"]["verdict"]["code"], verdict, f"{name}: the verdict")
            expect(got, status, f"{name}: tovhost's exit status")
            problems = report_schemas.errors_of(explain, report)
            if problems:
                fail(f"{name}: the report does not follow explain.schema.json:\n  " + "\n  ".join(problems))

            ran, host_output = installation.run(installation.host)
            if reason is None:
                expect(ran, 2, f"{name}: the host's exit status (it cannot load the library)")
                expect(os.path.exists(installation.trace), False, f"{name}: a trace of a library never loaded")
                continue
            expect(ran, 0, f"{name}: the host's exit status\n{host_output}")
            with open(installation.trace, encoding="utf-8") as f:
                lines = f.read().splitlines()
            if not any(reason in line for line in lines):
                fail(f"{name}: no trace line says {reason!r}:\n" + "\n".join(lines))
            summary = [line for line in lines if "]: summary: TOVCompInit() = " in line]
            expect(len(summary), 1, f"{name}: the trace's summary lines")
            expect(summary[0].rsplit("first error: ", 1)[-1], first_error, f"{name}: the summary's first error")
            print(f"{name}: verdict {verdict}, status {status}, and the trace says {reason!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    support.main(check)
