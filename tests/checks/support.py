"""What the checks share: failing with a message, comparing exactly, running a
step, reading a PE file's tables, and the CMake package of an installed or
unpacked tree."""

import os
import re
import subprocess
import sys


class CheckFailed(Exception):
    pass


def fail(message):
    raise CheckFailed(message)


def main(check):
    """Runs check(argv) and turns a failed check into exit status 1 with its message."""
    try:
        check(sys.argv[1:])
    except CheckFailed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)


def expect(actual, expected, what, context=""):
    # The type counts as well: a report that writes true or "1" where the
    # number 1 belongs is wrong, and Python alone would call True equal to 1.
    if type(actual) is not type(expected) or actual != expected:
        fail(f"{what}:\n  got:      {actual!r}\n  expected: {expected!r}" + (f"\n{context}" if context else ""))
    print(f"{what}: {actual!r}")


def expect_names(actual, expected, what):
    """Two lists of names compared as sorted lists, so a name twice also counts."""
    actual, expected = sorted(actual), sorted(expected)
    if actual != expected:
        fail(f"{what}:\n  got:      {actual}\n  expected: {expected}\n"
             f"  not expected: {sorted(set(actual) - set(expected))}\n"
             f"  missing:      {sorted(set(expected) - set(actual))}")
    print(f"{what}: {actual}")


def command_line(command):
    return " ".join(str(part) for part in command)


def run(command, env=None, cwd=None):
    """Runs one step, which must succeed; returns its output as text."""
    done = subprocess.run([str(part) for part in command], env=env, cwd=cwd, capture_output=True)
    out = done.stdout.decode("utf-8", "replace")
    err = done.stderr.decode("utf-8", "replace")
    if done.returncode != 0:
        fail(f"failed ({done.returncode}): {command_line(command)}\n{out}\n{err}")
    return out


def work_folder(path):
    """A check's work folder, kept apart for each run of the same build that
    ./run starts side by side (TOV_TEST_RUN names the run)."""
    run_name = os.environ.get("TOV_TEST_RUN")
    return f"{path}-{run_name}" if run_name else path


def wine_path(unix_path):
    """A Unix path as a program under Wine names it: on Wine's drive Z:."""
    return "Z:" + str(unix_path).replace("/", "\\")


def emulated(emulator, program, *arguments):
    """A Windows program is started through the emulator, a native one as it is."""
    return ([emulator] if emulator else []) + [program, *arguments]


def with_environment(**changes):
    """The process environment with some variables set (a value) or removed (None)."""
    env = dict(os.environ)
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


# PE files, read with pefile. Its dependency is loaded only by the checks that
# read PE files, so that the native checks run where it is not installed.
def pe_file(path):
    import pefile

    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
    ])
    return pe


def pe_exports(pe, what):
    """The exported names; an export by ordinal alone would be an export outside the list."""
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        return []
    names = []
    for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols:
        if symbol.name is None:
            fail(f"{what} exports ordinal {symbol.ordinal} without a name")
        names.append(symbol.name.decode("ascii"))
    return names


def pe_imports(pe):
    """{DLL name as the import table spells it: [imported names]}; an import by ordinal reads as "#n"."""
    imports = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        names = imports.setdefault(entry.dll.decode("ascii"), [])
        for item in entry.imports:
            names.append(item.name.decode("ascii") if item.name is not None else f"#{item.ordinal}")
    return imports


def pe_section_names(pe):
    """Section names, with the long ones ("/4") looked up in the COFF string table,
    which mingw-w64's linker keeps for them even in a stripped image."""
    data = pe.__data__
    table = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        match = re.fullmatch(r"/([0-9]+)", name)
        if match:
            if pe.FILE_HEADER.PointerToSymbolTable == 0:
                fail(f"section {name} names a string table that the file does not have")
            start = table + int(match.group(1))
            end = data.find(b"\0", start)
            if end < 0:
                fail(f"section {name}: its name runs past the end of the file")
            name = data[start:end].decode("ascii", "replace")
        names.append((name, section))
    return names


def check_package_names_no_standin(tree):
    """The CMake package must not name a stand-in: a consumer's find_package
    would then look for the test doubles."""
    folder = os.path.join(tree, "lib", "cmake", "TOVInitEnv")
    files = sorted(f for f in os.listdir(folder) if f.endswith(".cmake")) if os.path.isdir(folder) else []
    if not files:
        fail(f"no CMake package in {folder}")
    for name in files:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        found = re.search(r"ZELSysTS|mmgr", text)
        if found:
            fail(f"{name} names a stand-in ({found.group(0)}):\n{text}")
    print(f"the CMake package names no stand-in: {files}")


def files_under(tree):
    """Every file below tree, as paths relative to it with "/" between the parts."""
    found = []
    for directory, _, files in os.walk(tree):
        for name in files:
            found.append(os.path.relpath(os.path.join(directory, name), tree).replace(os.sep, "/"))
    return sorted(found)


# What the example consumer prints when the installed library works.
CONSUMER_OUTPUT = "consumer: marker 1, before 0, compinit 1, after 1, again 1"


def consumer_output_matches(out):
    if CONSUMER_OUTPUT not in out:
        fail(f"unexpected output of the consumer: {out}")
    print(out.strip())
