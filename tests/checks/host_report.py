"""Runs tovhost as an integrator would and checks its report.

  host_report.py HOST [EMULATOR]
      the sample's report, --init-only, and the usage errors
  host_report.py HOST EMULATOR --non-ascii-temp FOLDER   (Windows)
      only the sample with C:\\FOLDER as the temporary folder
"""

import json
import os
import subprocess
import sys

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


def run_host(host, emulator, *arguments, env=None):
    done = subprocess.run(support.emulated(emulator, host, *arguments), capture_output=True, env=env)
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
    else:
        fail(__doc__)


if __name__ == "__main__":
    support.main(check)
