"""The Windows archives as `./run package` makes them, into a folder of the
test's, and the steps that their READMEs give, run as they are written.

A README marks what a test runs with a comment line before a fenced block:
  <!-- steps: write <path> -->   the block is a file of that path
  <!-- steps: run -->            the block's command lines, run in order
  <!-- steps: output -->         lines that the commands' output must hold
so that a README changed is what the test runs. The commands run with bash
-e in a folder that holds the archives, with `wine` as the project's Wine
runner (its own prefix and server)."""

import argparse
import os
import re
import shutil
import stat
import zipfile

import support
from support import fail, run, with_environment

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MARKER = re.compile(r"<!-- steps: (run|output|write (\S+)) -->")


def make(cpack, build_dir, out_dir, *scripts):
    """CPack's release archive of the build, then each of the scripts that
    make the archives beside it ("SymbolsArchive", "TestKitArchive");
    returns {archive name: path}."""
    run([cpack, "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", out_dir])
    for script in scripts:
        run(["cmake", f"-DBUILD_DIR={build_dir}", f"-DOUTPUT_DIR={out_dir}", "-P",
             os.path.join(SOURCE_DIR, "cmake", f"{script}.cmake")])
    return {name: os.path.join(out_dir, name) for name in sorted(os.listdir(out_dir)) if name.endswith(".zip")}


# The archive each script makes beside the release archive, by its name's end.
MADE_BESIDE = {"SymbolsArchive": "-symbols.zip", "TestKitArchive": "-testkit.zip"}


def made_for_check(argv, doc, script, tool_option):
    """What a check of an archive made beside the release archive starts
    with: its options (--cpack, --build-dir, --work-dir and the tool it
    needs), CPack's release archive and the script's archive made into a fresh
    work folder, and the release archive's name."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    for option in ("--cpack", "--build-dir", "--work-dir", tool_option):
        parser.add_argument(option, required=True)
    a = parser.parse_args(argv)
    a.work_dir = support.work_folder(a.work_dir)
    shutil.rmtree(a.work_dir, ignore_errors=True)
    archives = make(a.cpack, a.build_dir, os.path.join(a.work_dir, "out"), script)
    release = next(name for name in archives if not name.endswith(MADE_BESIDE[script]))
    return a, archives, release


def read_member(archive, name):
    with zipfile.ZipFile(archive) as z:
        return z.read(name).decode("utf-8")


def marked_blocks(text, what):
    """[(kind, path, body)] of each fenced block after a marker line."""
    lines = text.splitlines()
    blocks = []
    i = 0
    while i < len(lines):
        marker = MARKER.fullmatch(lines[i].strip())
        i += 1
        if not marker:
            continue
        while i < len(lines) and not lines[i].strip():
            i += 1
        fence = re.match(r"`{3,}", lines[i]) if i < len(lines) else None
        if not fence:
            fail(f"{what}: the marker {marker.group(0)} is not followed by a fenced block")
        body = []
        i += 1
        while i < len(lines) and lines[i].rstrip() != fence.group(0):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            fail(f"{what}: a block after {marker.group(0)} is not closed")
        kind = "write" if marker.group(2) else marker.group(1)
        blocks.append((kind, marker.group(2), "\n".join(body) + "\n"))
        i += 1
    return blocks


def words(line):
    return " ".join(line.split())


def run_steps(readme, what, folder, tools, wine_run):
    """Writes the README's files into folder, runs its command lines there and
    checks that each of its output lines is a line of their output (spaces
    aside); returns the output. tools is a folder for the `wine` command."""
    blocks = marked_blocks(readme, what)
    commands = [body for kind, _, body in blocks if kind == "run"]
    expected = [line for kind, _, body in blocks if kind == "output" for line in body.splitlines() if line.strip()]
    if not commands or not expected:
        fail(f"{what} marks no commands or no output to run as a test:\n{readme}")
    for kind, path, body in blocks:
        if kind == "write":
            if os.path.isabs(path) or ".." in path.split("/"):
                fail(f"{what} writes a file outside its folder: {path}")
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            with open(os.path.join(folder, path), "w", encoding="utf-8") as file:
                file.write(body)
    os.makedirs(tools, exist_ok=True)
    wine = os.path.join(tools, "wine")
    with open(wine, "w") as file:
        file.write(f'#!/bin/sh\nexec "{wine_run}" "$@"\n')
    os.chmod(wine, os.stat(wine).st_mode | stat.S_IXUSR)
    script = "set -euo pipefail\n" + "".join(commands)
    print(f"the steps of {what}:\n{script}")
    env = with_environment(PATH=tools + os.pathsep + os.environ.get("PATH", ""))
    out = run(["bash", "-c", script], cwd=folder, env=env)
    lines = {words(line) for line in out.splitlines()}
    missing = [line for line in expected if words(line) not in lines]
    if missing:
        fail(f"the output of the steps of {what} lacks {missing}:\n{out}")
    print(f"the steps of {what} print {expected}")
    return out
