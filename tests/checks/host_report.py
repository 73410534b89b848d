"""Runs tovhost as an integrator would and checks its report.

  host_report.py HOST [EMULATOR]
      the sample's report, --init-only, the usage errors, and the sample run
      by a copy of tovhost in a folder as long as MAX_PATH and longer
  host_report.py HOST EMULATOR --non-ascii-temp FOLDER   (Windows)
      only the sample with C:\\FOLDER as the temporary folder
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
import support  # noqa: E402
from support import expect, fail  # noqa: E402

# The languages the runtime is translated into: a language name that holds
# one of them as it is keeps its own name as the preferred language.
TRANSLATED = ["Czech", "Danish", "Dutch", "English", "Finnish", "French", "German", "Icelandic", "Italian",
              "Japanese", "Korean", "Polish", "Portuguese", "Russian", "Spanish", "Swedish", "Thai"]


def preferred_language(language_name):
    """The runtime's rule, written out: the two Chinese names, any Norwegian,
    a name that holds one of the translated languages, English otherwise."""
    if language_name == "Chinese (Traditional)":
        return "Traditional_Chinese"
    if language_name == "Chinese (Simplified)":
        return "Simplified_Chinese"
    if "Norwegian" in language_name:
        return "Norwegian"
    if any(name in language_name for name in TRANSLATED):
        return language_name
    return "English"


def run_host(host, emulator, *arguments, env=None, timeout=None):
    command = support.emulated(emulator, host, *arguments)
    try:
        done = subprocess.run(command, capture_output=True, env=env, timeout=timeout)
    except subprocess.TimeoutExpired:
        fail(f"no end after {timeout} s: {support.command_line(command)}")
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def report_of(status, out, err, what):
    expect(status, 0, f"exit status of {what}", f"{out}\n{err}")
    try:
        return json.loads(out)
    except json.JSONDecodeError as error:
        fail(f"the report of {what} is not JSON ({error}):\n{out}\n{err}")


def variables_by_name(report):
    variables = {}
    for variable in report["variables"]:
        if variable["name"] in variables:
            fail(f"{variable['name']} is reported twice")
        variables[variable["name"]] = variable
    return variables


def check_sample(host, emulator):
    # A switch that already holds the value the library gives it: the library
    # assigns it again (the marker is present), which the report must say.
    env = support.with_environment(QUBDebugBreakOff="YES")
    report = report_of(*run_host(host, emulator, "--sample", "--json", env=env), "--sample --json")
    context = json.dumps(report, indent=1)
    expect(report["result"], 1, "result")
    expect(report["environmentInitialized"], 1, "environmentInitialized")
    root = report["sampleRoot"]
    if not isinstance(root, str) or not root:
        fail(f"no sample root in the report:\n{context}")

    variables = variables_by_name(report)
    expected = {
        ("ZELInstallPath", "after"): f"{root}\\Inst\\P;{root}\\Ext\\P",
        ("ZELUserSettingPath", "after"): f"{root}\\Inst\\P\\startup\\UserSettings;{root}\\Ext\\P\\startup\\UserSettings",
        ("ZELDllPath", "action"): "assigned",
        ("ZELVisNoGraphicalAPI", "after"): "1",
        ("KREN_USE_DEFAULT_LCID", "after"): "TRUE",
        ("TEMP", "action"): "read",
        # assigned again with the value it held
        ("QUBDebugBreakOff", "action"): "assigned",
        # removed, although it was not defined
        ("ZELDefaultEnvironment", "action"): "removed",
    }
    for (name, field), value in expected.items():
        if name not in variables:
            fail(f"{name} is not in the report:\n{context}")
        expect(variables[name][field], value, f"{name} {field}", context)

    locale = report["locale"]
    expect(locale["source"], "thread", "locale source", context)
    system = report["systemInit"]
    expect(system["observed"], True, "system layer observed", context)
    expect(len(system["calls"]), 1, "QUBSystemInit calls", context)
    language = locale["languageName"]
    preferred = system["calls"][0].get("sys.nls.core.preferredlang")
    if not language or not preferred:
        fail(f"no language name or no preferred language reported:\n{context}")
    expect(preferred, preferred_language(language), f"preferred language for the language name {language!r}", context)
    memory = report["memoryManager"]
    expect(memory["afterLoad"], "start start", "memory manager after load", context)
    expect(memory["afterUnload"], "start start stop stop", "memory manager after unload", context)

    # The environment only: no system start-up.
    report = report_of(*run_host(host, emulator, "--sample", "--init-only", "--json"), "--sample --init-only --json")
    expect(len(report["systemInit"]["calls"]), 0, "QUBSystemInit calls with --init-only")

    # Usage errors, a library that cannot be loaded, and one without the
    # exports (the memory manager's, beside tovhost): one line, status 2.
    directory = os.path.dirname(host)
    other = os.path.join(directory, "mmgr.dll" if emulator else "libmmgr.so")
    if not os.path.isfile(other):
        fail(f"the library without the exports is not there: {other}")
    for arguments in (["--bogus"], ["--library"], ["--library", "nowhere/TOVInitEnv.dll"], ["--library", other]):
        status, out, err = run_host(host, emulator, *arguments)
        expect(status, 2, f"exit status for {arguments}", f"{out}\n{err}")
        expect(err.count("\n"), 1, f"lines on standard error for {arguments}", err)
        expect(err.endswith("\n"), True, f"standard error for {arguments} ends its one line", err)


# Windows gives a program its own path, and a library its path, in a buffer
# of MAX_PATH characters first and a larger one when the path does not fit.
MAX_PATH = 260


def folder_for(base, wanted, tail, windows):
    """A folder below base whose path, a separator and a name of tail
    characters make wanted characters, as the program sees the path (under
    Wine on drive Z:). Each folder's name stays short enough for any file system."""
    folder = base
    while True:
        left = wanted - (len(support.wine_path(folder) if windows else folder) + 1 + tail)
        if left <= 1:
            break
        folder = os.path.join(folder, "x" * (100 if left > 120 else left - 1))
    os.makedirs(folder, exist_ok=True)
    return folder


def check_long_folder(host, emulator):
    """tovhost and the libraries beside it, run from a folder whose paths are
    one short of MAX_PATH, exactly that long, one over and far beyond: the
    program's path, and the library's (a longer name) beside it."""
    source = os.path.dirname(os.path.abspath(host))
    name = os.path.basename(host)
    beside = [f for f in os.listdir(source)
              if f.endswith(".dll") or (not emulator and f.startswith("lib") and ".so" in f)]
    with tempfile.TemporaryDirectory(prefix="tov-long-") as work:
        for over in (0, 1, 2, 45):
            length = MAX_PATH - 1 + over
            folder = folder_for(os.path.join(work, str(length)), length, len(name), bool(emulator))
            program = os.path.join(folder, name)
            for file in [name, *beside]:
                shutil.copy(os.path.join(source, file), folder)
            seen = len(support.wine_path(program) if emulator else program)
            expect(seen, length, "the length of the program's path")
            report = report_of(*run_host(program, emulator, "--sample", "--json", timeout=60),
                               f"--sample --json from a folder of {len(folder)} characters")
            expect(report["result"], 1, f"result with the program's path {length} characters long")
            expect(report["environmentInitialized"], 1, "environmentInitialized")


def check_non_ascii_temp(host, emulator, folder):
    # Wine takes TEMP and TMP from its registry, so they are set in the
    # command interpreter that starts tovhost.
    temp = f"C:\\{folder}"
    host_native = support.wine_path(os.path.abspath(host))
    line = f"mkdir {temp} & set TEMP={temp}&& set TMP={temp}&& {host_native} --sample --json"
    done = subprocess.run([emulator, "cmd", "/c", line], capture_output=True)
    err = done.stderr.decode("utf-8", "replace")
    expect(done.returncode, 0, f"exit status with TEMP={temp}", err)
    try:
        out = done.stdout.decode("utf-8")
    except UnicodeDecodeError as error:
        fail(f"the report is not valid UTF-8 ({error}): {done.stdout!r}")
    report = json.loads(out)
    root = report["sampleRoot"]
    if not root.startswith(temp + "\\"):
        fail(f"the sample root {root} does not lie in {temp}\n{out}")
    variables = variables_by_name(report)
    expect(variables["ZELInstallPath"]["after"], f"{root}\\Inst\\P;{root}\\Ext\\P", f"ZELInstallPath under {temp}", out)


def check(argv):
    if len(argv) == 4 and argv[2] == "--non-ascii-temp":
        check_non_ascii_temp(argv[0], argv[1], argv[3])
    elif len(argv) in (1, 2):
        check_sample(argv[0], argv[1] if len(argv) == 2 else "")
        check_long_folder(argv[0], argv[1] if len(argv) == 2 else "")
    else:
        fail(__doc__)


if __name__ == "__main__":
    support.main(check)
