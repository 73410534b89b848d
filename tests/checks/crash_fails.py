#!/usr/bin/python3
"""A program that crashes ends with a status that fails its test.

    crash_fails.py PROGRAM [EMULATOR]

PROGRAM ends by an access violation that nothing handles. CTest passes a test
whose program exits with 0, so every suite relies on a crash never doing so:
natively the program dies of a signal; under Wine it must exit with the
exception's code, where a prefix that starts Wine's debugger for it would
end it with 0.
"""
import subprocess

import support


def check(argv):
    if len(argv) not in (1, 2):
        support.fail(__doc__)
    emulator = argv[1] if len(argv) == 2 else ""
    command = support.emulated(emulator, argv[0])
    ended = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=120, check=False)
    if ended.returncode == 0:
        support.fail(f"{support.command_line(command)} crashed and exited with 0: a crashed test would pass\n"
                     + ended.stdout.decode(errors="replace")[-2000:])
    print(f"the crash ended the program with status {ended.returncode}")


if __name__ == "__main__":
    support.main(check)
