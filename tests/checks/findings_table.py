#!/usr/bin/python3
"""The README's table of findings against the one tovhost reports from.

    findings_table.py README TOVHOST [EMULATOR]

Every finding tovhost can report is a row of the README's table, between
its <!-- findings --> markers, with the same code, severity and fix, in the
same order, and no row names a finding tovhost does not have.
"""
import json
import re
import sys

import support


def readme_rows(path):
    with open(path, encoding="utf-8") as readme:
        text = readme.read()
    match = re.search(r"<!-- findings -->\n(.*?)<!-- /findings -->", text, re.S)
    if match is None:
        support.fail(f"{path} has no table between <!-- findings --> and <!-- /findings -->")
    rows = []
    for line in match.group(1).splitlines()[2:]:
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 4:
            support.fail(f"a row of the table has {len(cells)} cells, not 4: {line}")
        rows.append({"code": cells[0].strip("`"), "severity": cells[1], "fix": cells[3].replace("\\\\", "\\")})
    return rows


def check(argv):
    if len(argv) not in (2, 3):
        support.fail(__doc__)
    readme, tool = argv[0], argv[1]
    emulator = argv[2] if len(argv) == 3 else ""
    table = json.loads(support.run(support.emulated(emulator, tool, "--findings", "--json")))
    rows = readme_rows(readme)
    support.expect([row["code"] for row in rows], [kind["code"] for kind in table], "the codes, in order")
    for row, kind in zip(rows, table):
        support.expect(row, kind, f"the row of {kind['code']}")


if __name__ == "__main__":
    support.main(check)
