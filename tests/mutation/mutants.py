#!/usr/bin/python3
"""A mutation run: one-line mutants of the library's sources, each built and
run through the native and the Windows suites; the survivors are listed with
their diff.

    mutants.py [--changed BASE] [-j JOBS] [--list] [N | all]

The mutants are those of every line of TOVInitEnv/**/*.cpp and *.h that is
code (not a comment, not a preprocessor line), or with --changed BASE of the
lines changed since the git revision BASE. They are shuffled with a fixed seed
and the first N run (40 unless N is given; "all" runs every one), so that the
same sources give the same sample, and a smaller N a part of a larger one's.
--list prints the sample and builds nothing.

Each worker (JOBS of them, a quarter of the processors unless given) keeps a
copy of the tree under build/mutants/, a git checkout of its own (the
reproducible-build test lists the sources with git), with its own builds and
its own Wine prefix and server. The copy is brought up to date with the
working tree's files at the start of a run, built, and run through both
suites once unmutated: a suite that fails there would kill every mutant. Then
for each mutant the worker writes the mutated file, rebuilds (native, windows,
windows-tests: one file's objects and the links), runs the native suite and,
if it passed, the Windows suite, and puts the file back. A mutant that does
not build is stillborn and not counted; one that passes both suites survives.
A test that fails is run once more on its own before it counts; the output
of the suite that killed a mutant is kept in build/mutants/logs/N.log.

The exit status is 0 whatever the score (this is a report), 1 when a worker
cannot be set up or its unmutated suites fail, 2 on a usage error.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SEED = 20261231
# Where the output of the suites that killed each mutant is kept, by its number.
LOGS = os.path.join(ROOT, "build", "mutants", "logs")
DEFAULT_SAMPLE = 40
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
# A mutant can make a test loop for ever: the tests without a time limit of
# their own get this one, and a whole suite that runs longer than
# SUITE_LIMIT seconds counts as failed.
TEST_TIMEOUT = 300
SUITE_LIMIT = 1800


class UsageError(Exception):
    pass


# --- Which lines are code -------------------------------------------------

def code_spans(line, in_comment):
    """The parts of one line that are code: not inside a string or character
    literal, not a comment. Returns the spans as (start, end) and whether a
    block comment is still open at the end of the line."""
    spans, start, i, n = [], 0, 0, len(line)
    while i < n:
        if in_comment:
            end = line.find("*/", i)
            if end < 0:
                return spans, True
            in_comment, i = False, end + 2
            start = i
            continue
        if line.startswith("//", i):
            break
        if line.startswith("/*", i):
            spans.append((start, i))
            in_comment, i = True, i + 2
            continue
        if line[i] in "\"'":
            spans.append((start, i))
            quote, i = line[i], i + 1
            while i < n and line[i] != quote:
                i += 2 if line[i] == "\\" else 1
            i += 1
            start = i
            continue
        i += 1
    spans.append((start, min(i, n)))
    return [(a, b) for a, b in spans if b > a], in_comment


# --- The operators ----------------------------------------------------------
# Each gives (column, length, replacement, operator's name) for a match in
# the code of a line. Comparisons and "&&"/"||" are matched with a space on
# either side, as the house format writes binary operators: "<" and ">" of a
# template, "&&" of a forwarding reference and "->" are written without.

SWAPS = [
    (re.compile(r"(?<= )<(?= )"), "<=", "comparison"),
    (re.compile(r"(?<= )<=(?= )"), "<", "comparison"),
    (re.compile(r"(?<= )>(?= )"), ">=", "comparison"),
    (re.compile(r"(?<= )>=(?= )"), ">", "comparison"),
    (re.compile(r"(?<= )==(?= )"), "!=", "comparison"),
    (re.compile(r"(?<= )!=(?= )"), "==", "comparison"),
    (re.compile(r"(?<= )&&(?= )"), "||", "logical"),
    (re.compile(r"(?<= )\|\|(?= )"), "&&", "logical"),
    (re.compile(r"!(?!=)"), "", "negation removed"),
    (re.compile(r"\btrue\b"), "false", "boolean"),
    (re.compile(r"\bfalse\b"), "true", "boolean"),
    (re.compile(r" \+ 1\b(?![.\w'])"), "", "+ 1 dropped"),
    (re.compile(r" \+ 1\b(?![.\w'])"), " - 1", "+ 1 flipped"),
    (re.compile(r" - 1\b(?![.\w'])"), "", "- 1 dropped"),
    (re.compile(r" - 1\b(?![.\w'])"), " + 1", "- 1 flipped"),
]
# An integer literal that is a token of its own (not part of a name or of a
# floating-point number), with its suffix.
PURE_VIRTUAL = re.compile(r"\)\s*(?:const\s*)?(?:override\s*)?= 0;$")
INTEGER = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F']+|[0-9][0-9']*)([uUlLzZ]*)(?![\w.'])")

# The start of a declaration: a type (possibly qualified, templated, a
# pointer or a reference) followed by a name. "return x;" and "delete p;"
# look the same and are kept too: neither can go without changing what the
# function must return or leaking.
DECLARATION = re.compile(
    r"^(?:(?:const|constexpr|static|thread_local|inline|volatile|mutable|extern)\s+)*"
    r"[A-Za-z_][\w:]*(?:<.*>)?(?:\s*[*&]+\s*|\s+)(?:const\s+)?[*&]*[A-Za-z_]\w*\s*(?:[=;{(\[,:]|$)")
KEYWORD_STATEMENT = re.compile(r"^(?:using|typedef|template|friend|namespace|class|struct|enum|union|case|default)\b")
SCOPE_WITHOUT_STATEMENTS = re.compile(r"\b(?:namespace|class|struct|enum|union)\b|^extern\b")


def integer_mutants(text):
    for match in INTEGER.finditer(text):
        digits, suffix = match.group(1), match.group(2)
        if digits == "1" and text[:match.start()].endswith(("+ ", "- ")):
            continue  # "+ 0" is "+ 1" dropped, a mutant of its own
        try:
            value = int(digits.replace("'", ""), 0)
        except ValueError:
            continue  # an octal-looking literal such as 08 is not one
        if digits.lower().startswith("0x"):
            replacement = hex(value + 1)
        else:
            replacement = "1" if value == 0 else "0" if value == 1 else str(value + 1)
        yield match.start(1), len(digits), replacement, f"integer {digits}{suffix} -> {replacement}{suffix}"


def line_mutants(line, spans):
    """Every one-change mutant of a line's code, as the mutated line and the operator's name."""
    found = []
    for start, end in spans:
        text = line[start:end]
        for pattern, replacement, name in SWAPS:
            for match in pattern.finditer(text):
                column = start + match.start()
                found.append((column, match.end() - match.start(), replacement, name))
        if PURE_VIRTUAL.search(text):
            continue  # "= 0" of a pure virtual function is no number
        for column, length, replacement, name in integer_mutants(text):
            found.append((start + column, length, replacement, name))
    seen, mutants = {line}, []
    for column, length, replacement, name in found:
        mutated = line[:column] + replacement + line[column + length:]
        if name == "negation removed" and column > 0 and line[column - 1] == "!":
            continue
        if mutated not in seen:
            seen.add(mutated)
            mutants.append((mutated, name))
    return mutants


def deletable_statement(code, previous_code, scope_has_statements):
    """Whether a line is a whole statement that can go: it ends in ";", it
    starts a statement (the code before it ends one or opens a block), it is
    no declaration, and it stands in a function body."""
    if not scope_has_statements or not code.endswith(";"):
        return False
    if previous_code and previous_code[-1] not in ";{}:":
        return False
    if code.count("(") != code.count(")") or "{" in code or "}" in code or code == ";":
        return False
    if code.startswith("return ") or KEYWORD_STATEMENT.match(code) or DECLARATION.match(code):
        return False
    return True


def file_mutants(path, text):
    """Every mutant of one file's code lines, as dictionaries."""
    mutants = []
    in_comment = False
    continued = False  # a preprocessor line that goes on to the next
    previous_code = ""
    scopes = []  # per open brace: whether statements stand directly in it
    lines = text.split("\n")
    for number, line in enumerate(lines, 1):
        spans, in_comment_after = code_spans(line, in_comment)
        in_comment = in_comment_after
        code = " ".join(line[a:b] for a, b in spans).strip()
        if continued or code.startswith("#"):
            continued = line.rstrip().endswith("\\")
            continue
        if not code:
            continue
        if code.startswith("static_assert"):
            previous_code = code
            continue  # checked by the compiler: a mutant either fails to build or changes nothing
        for mutated, name in line_mutants(line, spans):
            mutants.append({"file": path, "line": number, "operator": name, "original": line, "mutated": mutated})
        in_body = bool(scopes) and scopes[-1]
        if deletable_statement(code, previous_code, in_body):
            mutants.append({"file": path, "line": number, "operator": "statement deleted", "original": line,
                            "mutated": ""})
        # The braces of this line: a block opened by a namespace, a class or an
        # enum holds declarations; any other (a function, a loop, a lambda) statements.
        opens_plain_scope = not SCOPE_WITHOUT_STATEMENTS.search(code) and not code.startswith("= {")
        for character in code:
            if character == "{":
                scopes.append(opens_plain_scope and not code.rstrip("{ ").endswith("="))
            elif character == "}" and scopes:
                scopes.pop()
        previous_code = code
    return mutants


# --- Which files and lines --------------------------------------------------

def git(*arguments, cwd=ROOT):
    done = subprocess.run(["git", *arguments], cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        raise UsageError(f"git {' '.join(arguments)}: {done.stderr.strip()}")
    return done.stdout


def tree_files(root=ROOT):
    """The files of the working tree as git sees them: tracked, and new ones not ignored."""
    listed = git("ls-files", "-z", "--cached", "--others", "--exclude-standard", cwd=root)
    return sorted(name for name in set(listed.split("\0")) if name and os.path.isfile(os.path.join(root, name)))


def library_files(root=ROOT):
    return [name for name in tree_files(root) if name.startswith("TOVInitEnv/") and name.endswith((".cpp", ".h"))]


def changed_lines(base, files, root=ROOT):
    """The lines of each file changed (or added) since the revision base, in
    the working tree as it is."""
    if subprocess.run(["git", "rev-parse", "--verify", "--quiet", base + "^{commit}"], cwd=root,
                      capture_output=True).returncode != 0:
        raise UsageError(f"--changed {base}: not a git revision")
    changed = {}
    diff = git("diff", "-U0", "--no-color", "--no-ext-diff", base, "--", *files, cwd=root)
    current = None
    for row in diff.splitlines():
        if row.startswith("+++ "):
            current = row[6:] if row.startswith("+++ b/") else None
        elif row.startswith("@@") and current:
            match = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", row)
            first, count = int(match.group(1)), int(match.group(2) or 1)
            changed.setdefault(current, set()).update(range(first, first + count))
    # New files that git does not track yet are changed as a whole.
    untracked = set(git("ls-files", "--others", "--exclude-standard", "--", *files, cwd=root).split("\n"))
    for name in files:
        if name in untracked:
            changed[name] = None
    return changed


def all_mutants(base, root=ROOT):
    """Every mutant of the library's code lines, or of those changed since base."""
    files = library_files(root)
    wanted = changed_lines(base, files, root) if base else None
    mutants = []
    for name in files:
        if wanted is not None and name not in wanted:
            continue
        with open(os.path.join(root, name), encoding="utf-8") as file:
            text = file.read()
        for mutant in file_mutants(name, text):
            if wanted is None or wanted[name] is None or mutant["line"] in wanted[name]:
                mutants.append(mutant)
    return mutants


def sample(mutants, count):
    """The first count of the mutants shuffled with the fixed seed."""
    ordered = sorted(mutants, key=lambda m: (m["file"], m["line"], m["operator"], m["mutated"]))
    random.Random(SEED).shuffle(ordered)
    chosen = ordered if count is None else ordered[:count]
    for number, mutant in enumerate(chosen, 1):
        mutant["id"] = number
    return chosen


def unified_diff(mutant):
    """The mutant as a unified diff of its one line (a deleted statement as a
    deleted line)."""
    name, number = mutant["file"], mutant["line"]
    if mutant["mutated"]:
        hunk = f"@@ -{number} +{number} @@\n-{mutant['original']}\n+{mutant['mutated']}\n"
    else:
        hunk = f"@@ -{number} +{number - 1},0 @@\n-{mutant['original']}\n"
    return f"--- a/{name}\n+++ b/{name}\n{hunk}"


def describe(mutant):
    return f"{mutant['file']}:{mutant['line']} {mutant['operator']}"


# --- The workers --------------------------------------------------------------

class SetupFailed(Exception):
    pass


class Interrupted(Exception):
    pass


class Worker:
    """One copy of the tree, its builds, its Wine prefix and server."""

    def __init__(self, number, log):
        self.tree = os.path.join(ROOT, "build", "mutants", f"w{number}")
        self.name = f"w{number}"
        self.log = log
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=os.path.join(self.tree, "build", "wineprefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("SOURCE_DATE_EPOCH", None)
        self.server = False
        self.process = None
        self.stopping = threading.Event()

    def step(self, command, limit=SUITE_LIMIT):
        """Runs one step in the tree; returns whether it succeeded and its
        output. The step has a session of its own, so that a step that runs
        too long, or an interrupted run, ends with every process it started."""
        if self.stopping.is_set():
            raise Interrupted()
        with subprocess.Popen(command, cwd=self.tree, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, start_new_session=True) as process:
            self.process = process
            try:
                output, _ = process.communicate(timeout=limit)
            except subprocess.TimeoutExpired:
                self.stop_step()
                output, _ = process.communicate()
                output += f"\n(stopped after {limit} s)".encode()
            finally:
                self.process = None
        if self.stopping.is_set():
            raise Interrupted()
        return process.returncode == 0, output.decode("utf-8", "replace")

    def stop_step(self):
        process = self.process
        if process is not None and process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def sync(self):
        """Brings the copy up to date with the working tree: a file is written
        only when its content differs, so the builds redo only what changed."""
        os.makedirs(self.tree, exist_ok=True)
        if not os.path.isdir(os.path.join(self.tree, ".git")):
            git("init", "-q", cwd=self.tree)
        wanted = tree_files()
        before = set(filter(None, git("ls-files", "-z", cwd=self.tree).split("\0")))
        for name in sorted(before - set(wanted)):
            path = os.path.join(self.tree, name)
            if os.path.isfile(path):
                os.remove(path)
        for name in wanted:
            source, target = os.path.join(ROOT, name), os.path.join(self.tree, name)
            with open(source, "rb") as file:
                content = file.read()
            if os.path.isfile(target):
                with open(target, "rb") as file:
                    if file.read() == content:
                        continue
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(source, target)
            os.utime(target)  # newer than any object made from an older copy
        git("add", "-A", cwd=self.tree)
        git("-c", "user.name=mutants", "-c", "user.email=mutants@localhost", "commit", "-q", "--allow-empty",
            "-m", "working tree", cwd=self.tree)

    def build(self):
        for preset in ("native", "windows", "windows-tests"):
            if not os.path.isfile(os.path.join(self.tree, "build", preset, "build.ninja")):
                ok, output = self.step(["cmake", "--preset", preset])
                if not ok:
                    return False, output
            ok, output = self.step(["cmake", "--build", "--preset", preset])
            if not ok:
                return False, output
        return True, ""

    def wine_up(self):
        # As ./run's wine_up: the prefix made once, a persistent server, and
        # Wine's services started on /dev/null so that they hold no test's output.
        prefix = self.env["WINEPREFIX"]
        os.makedirs(prefix, exist_ok=True)
        if not os.path.isfile(os.path.join(prefix, "system.reg")):
            self.step([WINE, "wineboot", "-i"], limit=600)
        # A program that crashes exits with the exception's code, not with
        # the 0 of Wine's debugger: a crashed mutant must fail its suite.
        self.step([WINE, "reg", "add", "HKCU\\Software\\Wine\\DllOverrides", "/v", "winedbg.exe", "/d", "", "/f"],
                  limit=120)
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        if subprocess.run([WINESERVER, "-p"], **quiet).returncode != 0:
            try:
                subprocess.run([WINESERVER, "-w"], timeout=20, **quiet)
            except subprocess.TimeoutExpired:
                subprocess.run([WINESERVER, "-k"], **quiet)
            if subprocess.run([WINESERVER, "-p"], **quiet).returncode != 0:
                raise SetupFailed(f"{self.name}: no Wine server for {prefix}")
        self.server = True
        subprocess.run([WINE, "cmd.exe", "/c", "exit"], **quiet)

    def wine_down(self):
        if self.server:
            subprocess.run([WINESERVER, "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.server = False

    def suites(self):
        """Runs the native suite, then the Windows one if it passed. Returns
        None when both pass, else the suite, the tests that failed and the
        output. A test that fails is run once more on its own: the Windows
        suite's packaging tests share the build's staging folders, and under
        the load of several workers two of them can meet there (a race of
        the suite, not a fault of the mutant, which fails alone too)."""
        for preset, jobs in (("native", "8"), ("windows", "6")):
            base = ["ctest", "--preset", preset, "--timeout", str(TEST_TIMEOUT)]
            ok, output = self.step(base + ["-j", jobs])
            if ok:
                continue
            # One test that fails again alone is enough.
            ok, again = self.step(base + ["--rerun-failed", "-j", "1", "--stop-on-failure"])
            if not ok:
                failed = re.findall(r"^\s*\d+ - (\S+) \(", again, flags=re.M)
                return preset, failed or ["(see the suite's output)"], output + "\n== alone:\n" + again
        return None

    def set_up(self):
        started = time.monotonic()
        self.sync()
        wine = threading.Thread(target=self.wine_up_logged)
        wine.start()
        ok, output = self.build()
        wine.join()
        if not ok:
            raise SetupFailed(f"{self.name}: the unmutated tree does not build:\n{output[-4000:]}")
        if not self.server:
            raise SetupFailed(f"{self.name}: the Wine server did not start")
        failed = self.suites()
        if failed:
            preset, tests, output = failed
            raise SetupFailed(f"{self.name}: the unmutated {preset} suite fails ({', '.join(tests)}):\n"
                              f"{output[-4000:]}")
        self.log(f"{self.name}: ready in {time.monotonic() - started:.0f} s (synced, built, both suites pass)")

    def wine_up_logged(self):
        try:
            self.wine_up()
        except SetupFailed as failure:
            self.log(str(failure))

    def run(self, mutant):
        path = os.path.join(self.tree, mutant["file"])
        with open(path, encoding="utf-8") as file:
            original = file.read()
        lines = original.split("\n")
        if lines[mutant["line"] - 1] != mutant["original"]:
            raise SetupFailed(f"{self.name}: {describe(mutant)}: the copy's line is not the one mutated")
        lines[mutant["line"] - 1] = mutant["mutated"]
        started = time.monotonic()
        try:
            with open(path, "w", encoding="utf-8") as file:
                file.write("\n".join(lines))
            ok, _ = self.build()
            if not ok:
                return "stillborn", "", time.monotonic() - started
            failed = self.suites()
            if failed:
                preset, tests, output = failed
                os.makedirs(LOGS, exist_ok=True)
                with open(os.path.join(LOGS, f"{mutant['id']}.log"), "w", encoding="utf-8") as file:
                    file.write(unified_diff(mutant) + "\n" + output)
                named = ", ".join(tests[:3]) + (f" and {len(tests) - 3} more" if len(tests) > 3 else "")
                return "killed", f"{preset}: {named}", time.monotonic() - started
            return "survived", "", time.monotonic() - started
        finally:
            with open(path, "w", encoding="utf-8") as file:
                file.write(original)


def run_mutants(mutants, jobs):
    lock = threading.Lock()

    def log(text):
        with lock:
            print(text, flush=True)

    started = time.monotonic()
    workers = [Worker(number, log) for number in range(1, min(jobs, len(mutants)) + 1)]
    results = []
    pending = list(reversed(mutants))

    def work(worker):
        worker.set_up()
        while True:
            with lock:
                if not pending:
                    return
                mutant = pending.pop()
            outcome, detail, seconds = worker.run(mutant)
            with lock:
                results.append((mutant, outcome))
                done = len(results)
                print(f"[{done}/{len(mutants)}] #{mutant['id']} {describe(mutant)}: {outcome}"
                      f"{' by ' + detail if detail else ''} ({seconds:.0f} s, {worker.name})", flush=True)

    print(f"== {len(mutants)} mutants, {len(workers)} workers under build/mutants/", flush=True)
    problems = []
    pool = concurrent.futures.ThreadPoolExecutor(len(workers))
    futures = [pool.submit(work, worker) for worker in workers]
    try:
        for future in futures:
            try:
                future.result()
            except SetupFailed as failure:
                problems.append(str(failure))
            except Interrupted:
                pass
    except KeyboardInterrupt:
        # Each worker ends its step and puts its file back; the results so far are reported.
        problems.append("interrupted")
        for worker in workers:
            worker.stopping.set()
            worker.stop_step()
        concurrent.futures.wait(futures)
    finally:
        pool.shutdown()
        for worker in workers:
            worker.wine_down()
    elapsed = time.monotonic() - started
    report(results, elapsed)
    for problem in problems:
        print(f"FAILED: {problem}", file=sys.stderr)
    return 1 if problems else 0


def report(results, elapsed):
    counts = {outcome: sum(1 for _, o in results if o == outcome) for outcome in ("killed", "survived", "stillborn")}
    counted = counts["killed"] + counts["survived"]
    print()
    score = f"{counts['killed'] / counted:.0%}" if counted else "none"
    print(f"== score: {counts['killed']} killed / {counted} = {score}; "
          f"{counts['survived']} survived, {counts['stillborn']} stillborn (not counted)")
    survivors = sorted((m for m, o in results if o == "survived"), key=lambda m: (m["file"], m["line"]))
    for mutant in survivors:
        print(f"\n-- survivor #{mutant['id']}: {describe(mutant)}")
        print(unified_diff(mutant), end="")
    minutes, seconds = divmod(int(elapsed), 60)
    print(f"\n== time: {minutes} min {seconds} s")


def parse(argv):
    parser = argparse.ArgumentParser(prog="./run mutants", description=__doc__.split("\n\n")[0])
    parser.add_argument("--changed", metavar="BASE", help="only the lines changed since the git revision BASE")
    parser.add_argument("-j", "--jobs", type=int, default=max(1, (os.cpu_count() or 4) // 4),
                        help="workers side by side (default: a quarter of the processors)")
    parser.add_argument("--list", action="store_true", help="print the sample with its diffs and build nothing")
    parser.add_argument("count", metavar="N", nargs="?", default=str(DEFAULT_SAMPLE),
                        help=f"how many mutants (default {DEFAULT_SAMPLE}), or all")
    args = parser.parse_args(argv)
    if args.count == "all":
        args.count = None
    elif re.fullmatch(r"[1-9][0-9]*", args.count):
        args.count = int(args.count)
    else:
        parser.error(f"N must be a positive number or all, not {args.count!r}")
    if args.jobs < 1:
        parser.error("-j must be at least 1")
    return args


def main(argv):
    args = parse(argv)  # argparse exits with 2 on a usage error
    try:
        mutants = sample(all_mutants(args.changed), args.count)
    except UsageError as error:
        print(f"./run mutants: {error}", file=sys.stderr)
        return 2
    if args.list:
        for mutant in mutants:
            print(f"#{mutant['id']} {describe(mutant)}")
            print(unified_diff(mutant), end="")
        return 0
    if not mutants:
        print("== no mutants: no code line " + (f"changed since {args.changed}" if args.changed else "found"))
        return 0
    return run_mutants(mutants, args.jobs)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
