"""tovhost's JSON reports against the schemas in schemas/, on a table of cases
run in temporary folders, natively or under Wine:

  report_schemas.py SCHEMAS_DIR HOST [EMULATOR]

Each report must validate against the schema of its kind, and must fail it
once any one field is taken out of any object, or a field of an unknown name
is put in: the schemas hold every field a program may rely on, and no more.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
import jsonschema  # noqa: E402

import support  # noqa: E402
from support import expect, fail  # noqa: E402

KINDS = ("run", "explain", "check-config")

# Objects whose keys are data, not fields: the settings each call of the
# system layer received.
FREE_MAPS = {("run", "systemInit", "calls", "*"), ("systemInit", "calls", "*")}


def validators(directory):
    """One validator per kind; a schema refers to another by its file name,
    resolved in the same folder, as a reader of the installed files would."""
    schemas = {}
    for kind in KINDS:
        path = pathlib.Path(directory, f"{kind}.schema.json").resolve()
        with open(path, encoding="utf-8") as f:
            schemas[path.as_uri()] = json.load(f)
    result = {}
    for kind in KINDS:
        uri = pathlib.Path(directory, f"{kind}.schema.json").resolve().as_uri()
        schema = schemas[uri]
        jsonschema.Draft202012Validator.check_schema(schema)
        resolver = jsonschema.RefResolver(base_uri=uri, referrer=schema, store=schemas)
        result[kind] = jsonschema.Draft202012Validator(schema, resolver=resolver)
    return result


class Host:
    """tovhost run with some variables set or removed. Under Wine the command
    interpreter sets them, as Wine gives a program TEMP, TMP and PATH from its
    registry, not from the Unix environment."""

    def __init__(self, host, emulator):
        self.host, self.emulator = host, emulator

    def path(self, unix_path):
        return support.wine_path(unix_path) if self.emulator else str(unix_path)

    def run(self, *arguments, env=None):
        env = env or {}
        if self.emulator:
            sets = "".join(f"set {name}={'' if value is None else value}&& " for name, value in env.items())
            line = sets + " ".join([self.path(os.path.abspath(self.host)), *arguments])
            command = [self.emulator, "cmd", "/c", line]
            process_env = None
        else:
            command = [self.host, *arguments]
            process_env = support.with_environment(**env)
        done = subprocess.run(command, capture_output=True, env=process_env)
        out = done.stdout.decode("utf-8", "replace")
        try:
            return done.returncode, json.loads(out)
        except json.JSONDecodeError as error:
            fail(f"{arguments}: not JSON ({error}), status {done.returncode}:\n{out}\n"
                 f"{done.stderr.decode('utf-8', 'replace')}")


def errors_of(validator, report):
    return [f"{'/'.join(str(p) for p in e.absolute_path)}: {e.message}" for e in validator.iter_errors(report)]


def objects_in(value, path=()):
    """(path, object) of every object in the report, arrays' items by "*" and
    only the first of each path, so that each kind of object is tried once."""
    seen = set()

    def walk(node, at):
        if isinstance(node, dict):
            if at not in seen:
                seen.add(at)
                yield at, node
            for key, item in node.items():
                yield from walk(item, at + (key,))
        elif isinstance(node, list):
            for item in node:
                yield from walk(item, at + ("*",))

    yield from walk(value, path)


def check_mutations(validator, report, what):
    """Every field taken out, one at a time, and an unknown field put in each
    object: each must fail validation."""
    tried = 0
    for path, obj in objects_in(report):
        if path in FREE_MAPS:
            continue
        for key in list(obj):
            value = obj.pop(key)
            if validator.is_valid(report):
                fail(f"{what}: the report is still valid without {'/'.join(path + (key,))}")
            obj[key] = value
            tried += 1
        obj["unknownField"] = 0
        if validator.is_valid(report):
            fail(f"{what}: an unknown field in {'/'.join(path) or 'the report'} is accepted")
        del obj["unknownField"]
    print(f"{what}: valid; each of {tried} fields taken out, and an unknown one put in, fails it")


def lay_out_config(folder, body, roots=()):
    for root in roots:
        os.makedirs(os.path.join(folder, root, "P"), exist_ok=True)
    path = os.path.join(folder, "Install_config_P")
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(body)
    return path


def cases(host, work):
    """(name, kind, expected exit status, arguments, environment, check of the report)."""
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    clean = lay_out_config(os.path.join(work, "clean"), "header\n{A}\n{B}\n".format(
        A=host.path(os.path.join(work, "clean", "A")), B=host.path(os.path.join(work, "clean", "B"))), ["A", "B"])
    warned = lay_out_config(os.path.join(work, "warned"), "header\n{A}\n\n{A}\\missing\n".format(
        A=host.path(os.path.join(work, "warned", "A"))), ["A"])

    # A file of the library's name that is no library: it cannot be loaded.
    not_a_library = os.path.join(work, "not-a-library", "TOVInitEnv.dll" if host.emulator else "libTOVInitEnv.so")
    os.makedirs(os.path.dirname(not_a_library))
    with open(not_a_library, "w", encoding="ascii") as f:
        f.write("not a library\n")

    def verdict(code):
        return lambda r: expect(r["explanation"]["verdict"]["code"], code, "verdict")

    def kept(r):
        variables = {v["name"]: v for v in r["explanation"]["variables"]}
        dll = variables["ZELDllPath"]
        expect(dll["action"], "kept", "ZELDllPath's action")
        roots = variables["ZELInstallPath"]["predicted"].split(";")
        expect(dll["wouldBe"], ";".join(root + "\\code\\bin" for root in roots), "ZELDllPath would be")
        codes = [w["code"] for w in r["explanation"]["warnings"]]
        expect("keptFromOtherInstallation" in codes, True, f"keptFromOtherInstallation among {codes}")

    def warnings(codes):
        return lambda r: expect([w["code"] for w in r["warnings"]], codes, "warning codes")

    return [
        ("sample", "run", 0, ["--sample", "--json"], {}, lambda r: expect(r["result"], 1, "result")),
        ("sample explained", "explain", 0, ["--explain", "--sample", "--json"], {}, verdict("ok")),
        ("keep mode", "explain", 1, ["--explain", "--broken-sample", "--json"],
         {"ZELDllPath": "C:\\Old\\P\\code\\bin"}, kept),
        ("for another executable", "explain", 0, ["--explain", "--sample", "--host-exe", host.path(host.host), "--json"],
         {}, lambda r: expect(r["run"], None, "run")),
        ("library not loadable", "explain", 2, ["--explain", "--sample", "--library", host.path(not_a_library), "--json"],
         {}, verdict("libraryNotLoadable")),
        ("TEMP undefined", "explain", 2, ["--explain", "--json"], {"TEMP": None, "TMP": None},
         verdict("tempUndefined")),
        ("missing anchor", "explain", 2, ["--explain", "--json"], {"PATH": host.path(empty), "TEMP": host.path(work)},
         verdict("anchorNotUsable")),
        ("configuration without warnings", "check-config", 0, ["--check-config", host.path(clean), "--json"], {},
         warnings([])),
        ("configuration with warnings", "check-config", 1, ["--check-config", host.path(warned), "--json"], {},
         warnings(["blankLine", "missingRootDirectory"])),
        ("configuration missing", "check-config", 2,
         ["--check-config", host.path(os.path.join(work, "absent")), "--json"], {},
         lambda r: expect(r["configuration"]["status"], "missing", "status")),
    ]


def check(argv):
    if len(argv) not in (2, 3):
        fail(__doc__)
    schemas = validators(argv[0])
    host = Host(argv[1], argv[2] if len(argv) == 3 else "")
    work = tempfile.mkdtemp(prefix="tov-schemas-")
    try:
        for name, kind, status, arguments, env, check_report in cases(host, work):
            got, report = host.run(*arguments, env=env)
            context = json.dumps(report, indent=1)
            expect(got, status, f"{name}: exit status", context)
            problems = errors_of(schemas[kind], report)
            if problems:
                fail(f"{name}: the report does not follow {kind}.schema.json:\n  " + "\n  ".join(problems) +
                     f"\n{context}")
            check_report(report)
            check_mutations(schemas[kind], report, name)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    support.main(check)
