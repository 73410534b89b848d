#!/usr/bin/python3
"""The Windows release archive's README, its consumer steps run as written:
in a fresh folder that holds only the release archive and the test kit, the
README's files of a program are written and its command lines run, which
unpack both archives, configure the program with the package's toolchain
file and TOVInitEnv_DIR, build it, and run it under Wine with the kit's
stand-ins; its output must be what the README says.

    package_readme.py --cpack CPACK --build-dir DIR --work-dir DIR --wine-run WINE_RUN
"""
import os
import shutil
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import release_archives  # noqa: E402
import support  # noqa: E402


def check(argv):
    a, archives, release = release_archives.made_for_check(argv, __doc__, "TestKitArchive", "--wine-run")
    top = release[:-len(".zip")]
    folder = os.path.join(a.work_dir, "fresh")
    os.makedirs(folder)
    for path in archives.values():
        shutil.copy(path, folder)
    readme = release_archives.read_member(archives[release], f"{top}/README.md")
    release_archives.run_steps(readme, f"{top}/README.md", folder, os.path.join(a.work_dir, "tools"), a.wine_run)


if __name__ == "__main__":
    support.main(check)
