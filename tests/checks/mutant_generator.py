#!/usr/bin/python3
"""The mutation run's generator (tests/mutation/mutants.py): which lines and
which of their characters it mutates, the lines it takes as changed since a
revision, its sample, and its usage errors. The run itself builds and tests
each mutant and is not part of the suites.

    mutant_generator.py MUTANTS_PY
"""
import importlib.util
import os
import subprocess
import tempfile

from support import expect, main

# One fixture per kind of line: the comment, the string and the preprocessor
# line each hold an operator that must not be touched; the declarations may
# have their literals changed but cannot be deleted; a statement that goes on
# over two lines can be deleted as neither of its halves, not even the second,
# whose parentheses match.
FIXTURE = """\
// a < b stays: a comment
#if A == 1
#define B(x) \\
  (x == 1)
#endif
namespace n {
int counter;
struct S {
  int member;
};
/* a block comment
   return a && b; */
bool Check(int a, std::vector<int>& v, int&& r) {
  const char* text = "x == y";  // and a != b here
  static_assert(sizeof(int) == 4);
  if (a < 2 && !v.empty()) {
    total = a + 1 +
            Other(true);
    return a - 1 >= 0;
  }
  v.clear();
  return false;
}
}  // namespace n
"""

# Each mutant the fixture must give, and no other: (line, operator, the line
# as mutated, stripped).
EXPECTED = [
    (16, "comparison", "if (a <= 2 && !v.empty()) {"),
    (16, "integer 2 -> 3", "if (a < 3 && !v.empty()) {"),
    (16, "logical", "if (a < 2 || !v.empty()) {"),
    (16, "negation removed", "if (a < 2 && v.empty()) {"),
    (17, "+ 1 dropped", "total = a +"),
    (17, "+ 1 flipped", "total = a - 1 +"),
    (18, "boolean", "Other(false);"),
    (19, "- 1 dropped", "return a >= 0;"),
    (19, "- 1 flipped", "return a + 1 >= 0;"),
    (19, "comparison", "return a - 1 > 0;"),
    (19, "integer 0 -> 1", "return a - 1 >= 1;"),
    (21, "statement deleted", ""),
    (22, "boolean", "return true;"),
]


def load(path):
    spec = importlib.util.spec_from_file_location("mutants", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def git(tree, *arguments):
    subprocess.run(["git", "-c", "user.name=check", "-c", "user.email=check@localhost", *arguments], cwd=tree,
                   check=True, capture_output=True)


def check_changed_lines(mutants):
    """A real repository in a temporary folder: one line changed since the
    first commit, one file added and not yet tracked. The mutants are those
    of the changed line and of the whole new file, nothing of the rest."""
    with tempfile.TemporaryDirectory(prefix="tov-mutants-") as tree:
        os.makedirs(os.path.join(tree, "TOVInitEnv", "core"))
        old = os.path.join(tree, "TOVInitEnv", "core", "Old.cpp")
        with open(old, "w") as file:
            file.write("void F() {\n  G(a == 1);\n  G(b == 2);\n}\n")
        git(tree, "init", "-q")
        git(tree, "add", "-A")
        git(tree, "commit", "-qm", "first")
        with open(old, "w") as file:
            file.write("void F() {\n  G(a == 1);\n  G(b != 3);\n}\n")
        with open(os.path.join(tree, "TOVInitEnv", "New.h"), "w") as file:
            file.write("inline bool H(int c) { return c > 0; }\n")
        with open(os.path.join(tree, "Elsewhere.cpp"), "w") as file:
            file.write("bool E(int d) { return d > 0; }\n")
        changed = sorted((m["file"], m["line"], m["mutated"].strip()) for m in mutants.all_mutants("HEAD", tree))
        expect(changed, [
            ("TOVInitEnv/New.h", 1, "inline bool H(int c) { return c > 1; }"),
            ("TOVInitEnv/New.h", 1, "inline bool H(int c) { return c >= 0; }"),
            ("TOVInitEnv/core/Old.cpp", 3, ""),
            ("TOVInitEnv/core/Old.cpp", 3, "G(b != 4);"),
            ("TOVInitEnv/core/Old.cpp", 3, "G(b == 3);"),
        ], "the mutants of the lines changed since HEAD")
        everything = mutants.all_mutants(None, tree)
        expect(sorted({m["file"] for m in everything}), ["TOVInitEnv/New.h", "TOVInitEnv/core/Old.cpp"],
               "the files mutated without --changed (the library's only)")


def check_sample(mutants, script):
    """The sample is the same each time, and a smaller one the start of a larger one."""
    listed = [subprocess.run(["/usr/bin/python3", script, "--list", count], capture_output=True, text=True,
                             check=True).stdout for count in ("12", "12", "30")]
    expect(listed[1], listed[0], "the sample of 12, listed a second time")
    expect(listed[2].startswith(listed[0]), True, "the sample of 12 is the start of the sample of 30")
    expect(listed[0].count("\n#"), 11, "mutants listed after the first of 12")


def check_usage(script):
    for arguments in (["0"], ["twelve"], ["-j", "0"], ["--changed", "no-such-revision"], ["1", "2"]):
        done = subprocess.run(["/usr/bin/python3", script, "--list", *arguments], capture_output=True, text=True)
        expect(done.returncode, 2, f"the exit status of mutants.py --list {' '.join(arguments)}", done.stderr)


def check(argv):
    script = argv[0]
    mutants = load(script)
    found = sorted((m["line"], m["operator"], m["mutated"].strip())
                   for m in mutants.file_mutants("f.cpp", FIXTURE))
    expect(found, EXPECTED, "the fixture's mutants")
    check_changed_lines(mutants)
    check_sample(mutants, script)
    check_usage(script)


if __name__ == "__main__":
    main(check)
