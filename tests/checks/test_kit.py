#!/usr/bin/python3
"""The Windows test kit beside the release archive: exactly its README and the
two stand-ins in standins/, and its README's steps, run as written in a
fresh folder that holds only the release archive and the kit, make the
released tovhost.exe run the sample under Wine.

    test_kit.py --cpack CPACK --build-dir DIR --work-dir DIR --wine-run WINE_RUN

The released tovhost.exe alone is run first: without the stand-ins it cannot
load the DLL, which is what the kit is for.
"""
import os
import shutil
import subprocess
import sys
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import release_archives  # noqa: E402
import support  # noqa: E402


def check(argv):
    a, archives, release = release_archives.made_for_check(argv, __doc__, "TestKitArchive", "--wine-run")
    kit = release[:-len(".zip")] + "-testkit"
    support.expect_names(archives, [release, kit + ".zip"], "the archives made")
    with zipfile.ZipFile(archives[kit + ".zip"]) as z:
        members = [info.filename for info in z.infolist() if not info.is_dir()]
    support.expect_names(members, [f"{kit}/README.md", f"{kit}/standins/ZELSysTS.dll", f"{kit}/standins/mmgr.dll"],
                         "the files of the test kit")

    alone = os.path.join(a.work_dir, "alone")
    with zipfile.ZipFile(archives[release]) as z:
        z.extractall(alone)
    sample = subprocess.run([a.wine_run, os.path.join(alone, release[:-len(".zip")], "bin", "tovhost.exe"), "--sample"],
                            capture_output=True, text=True, errors="replace")
    support.expect(sample.returncode, 2, "the exit status of the released tovhost.exe --sample without the stand-ins")

    folder = os.path.join(a.work_dir, "fresh")
    os.makedirs(folder)
    for name in (release, kit + ".zip"):
        shutil.copy(archives[name], folder)
    readme = release_archives.read_member(archives[kit + ".zip"], f"{kit}/README.md")
    release_archives.run_steps(readme, f"{kit}/README.md", folder, os.path.join(a.work_dir, "tools"), a.wine_run)


if __name__ == "__main__":
    support.main(check)
