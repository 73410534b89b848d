#!/usr/bin/python3
"""What ships beside a build's archives: the build packed into a fresh
folder as ./run package does it (CPack, the symbols or debug archive, then
cmake/ReleaseManifests.py), and its SHA256SUMS and SPDX documents read back.

    release_manifests.py --build DIR --source DIR --kind windows|native

Checks that `sha256sum -c SHA256SUMS` passes there and covers every archive;
that each archive has an SPDX 2.3 document with the fields SPDX requires, a
namespace of its own, the commit's time as its creation time, and every
licence and exception identifier in the SPDX lists Debian ships
(node-spdx-license-ids, node-spdx-exceptions); that it lists the third-party
parts the binaries carry, each at the version of the Debian package that
built it; that THIRD-PARTY-NOTICES in the archive gives each statically
linked part's licence; and that a second run writes the same bytes.
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import zipfile

from support import expect, expect_names, fail, main, run, with_environment

LICENSE_IDS = "/usr/share/nodejs/spdx-license-ids/index.json"
EXCEPTION_IDS = "/usr/share/nodejs/spdx-exceptions/index.json"

# For each kind of build, the third-party parts its main archive must list:
# name -> (the Debian package that provides them, how they are linked).
EXPECTED = {
    "windows": {
        "mingw-w64-runtime": ("mingw-w64-x86-64-dev", "STATIC_LINK"),
        "libstdc++": ("g++-mingw-w64-x86-64-win32", "STATIC_LINK"),
        "libgcc": ("gcc-mingw-w64-x86-64-win32", "STATIC_LINK"),
        "CLI11": ("libcli11-dev", "STATIC_LINK"),
        "nlohmann-json": ("nlohmann-json3-dev", "STATIC_LINK"),
    },
    "native": {
        "libstdc++": ("libstdc++6", "DYNAMIC_LINK"),
        "libgcc": ("libgcc-s1", "DYNAMIC_LINK"),
        "glibc": ("libc6", "DYNAMIC_LINK"),
        "CLI11": ("libcli11-dev", "STATIC_LINK"),
        "nlohmann-json": ("nlohmann-json3-dev", "STATIC_LINK"),
    },
}
# The heading each statically linked part has in THIRD-PARTY-NOTICES.
NOTICE_HEADINGS = {
    "mingw-w64-runtime": "mingw-w64 runtime", "libstdc++": "GCC runtime libraries (libstdc++, libgcc)",
    "libgcc": "GCC runtime libraries (libstdc++, libgcc)", "CLI11": "CLI11", "nlohmann-json": "nlohmann/json",
}
REQUIRED_DOCUMENT = ["spdxVersion", "dataLicense", "SPDXID", "name", "documentNamespace", "creationInfo"]
REQUIRED_PACKAGE = ["SPDXID", "name", "versionInfo", "supplier", "downloadLocation", "licenseConcluded",
                    "licenseDeclared", "copyrightText"]


def licence_identifiers(expression, licences, exceptions, what):
    """Every identifier of an SPDX licence expression, each looked up in its list."""
    tokens = re.findall(r"\(|\)|[^\s()]+", expression)
    if not tokens:
        fail(f"{what}: an empty licence expression")
    after_with = False
    for token in tokens:
        if token in ("(", ")", "AND", "OR"):
            after_with = False
        elif token == "WITH":
            after_with = True
        elif after_with:
            if token not in exceptions:
                fail(f"{what}: {token!r} is not an SPDX licence exception")
            after_with = False
        elif token not in licences and token not in ("NOASSERTION", "NONE"):
            fail(f"{what}: {token!r} is not an SPDX licence identifier")
    return tokens


def debian_version(package):
    return run(["dpkg-query", "-W", "-f", "${Version}", package]).strip()


def archive_text(path, name):
    """The text of the archive member whose path ends with /name."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            members = [m for m in archive.namelist() if m.endswith("/" + name)]
            return archive.read(members[0]).decode("utf-8") if members else None
    with tarfile.open(path) as archive:
        members = [m for m in archive.getmembers() if m.name.endswith("/" + name)]
        return archive.extractfile(members[0]).read().decode("utf-8") if members else None


def check_document(path, archive, digest, kind, created, lists):
    with open(path, encoding="utf-8") as file:
        document = json.load(file)
    name = os.path.basename(archive)
    missing = [field for field in REQUIRED_DOCUMENT if field not in document]
    if missing:
        fail(f"{path}: no {missing}")
    expect(document["spdxVersion"], "SPDX-2.3", f"{name}: spdxVersion")
    expect(document["dataLicense"], "CC0-1.0", f"{name}: dataLicense")
    expect(document["SPDXID"], "SPDXRef-DOCUMENT", f"{name}: SPDXID")
    if not re.match(r"^https?://[^\s#]+$", document["documentNamespace"]) or digest not in document["documentNamespace"]:
        fail(f"{name}: the namespace {document['documentNamespace']!r} is not a URI made of the archive's digest")
    expect(document["creationInfo"].get("created"), created, f"{name}: created at the commit's time")
    if not document["creationInfo"].get("creators"):
        fail(f"{name}: no creators")

    packages = {}
    for package in document.get("packages", []):
        missing = [field for field in REQUIRED_PACKAGE if not package.get(field)]
        if missing:
            fail(f"{name}: package {package.get('name')!r} has no {missing}")
        if not re.match(r"^(Person|Organization|Tool): \S", package["supplier"]) and package["supplier"] != "NOASSERTION":
            fail(f"{name}: the supplier of {package['name']} is {package['supplier']!r}")
        if package["downloadLocation"] != "NOASSERTION" and not package["downloadLocation"].startswith("https://"):
            fail(f"{name}: the download location of {package['name']} is {package['downloadLocation']!r}")
        for field in ("licenseConcluded", "licenseDeclared"):
            licence_identifiers(package[field], *lists, f"{name}: {package['name']} {field}")
        if package["SPDXID"] in packages:
            fail(f"{name}: {package['SPDXID']} twice")
        packages[package["SPDXID"]] = package

    relationships = document.get("relationships", [])
    for relationship in relationships:
        for end in ("spdxElementId", "relatedSpdxElement"):
            if relationship[end] != "SPDXRef-DOCUMENT" and relationship[end] not in packages:
                fail(f"{name}: a relationship names {relationship[end]}, which is no element of the document")
    described = [r["relatedSpdxElement"] for r in relationships
                 if r["spdxElementId"] == "SPDXRef-DOCUMENT" and r["relationshipType"] == "DESCRIBES"]
    if len(described) != 1 or packages[described[0]]["name"] != "TOVInitEnv":
        fail(f"{name}: the document describes {described}, not the one TOVInitEnv package")
    product = packages[described[0]]
    expect(product.get("checksums"), [{"algorithm": "SHA256", "checksumValue": digest}], f"{name}: the archive's digest")
    linked = {packages[r["relatedSpdxElement"]]["name"]: (packages[r["relatedSpdxElement"]], r["relationshipType"])
              for r in relationships if r["spdxElementId"] == described[0]}
    unrelated = set(p["name"] for p in packages.values()) - set(linked) - {"TOVInitEnv"}
    if unrelated:
        fail(f"{name}: packages that no relationship joins to the product: {sorted(unrelated)}")
    return linked


def check(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--kind", choices=sorted(EXPECTED), required=True)
    args = parser.parse_args(argv)
    with open(LICENSE_IDS) as file, open(EXCEPTION_IDS) as exceptions:
        lists = (set(json.load(file)), set(json.load(exceptions)))

    epoch = run(["git", "-C", args.source, "log", "-1", "--format=%ct"]).strip()
    created = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    env = with_environment(SOURCE_DATE_EPOCH=epoch, TOV_SIGN_PKCS12=None, TOV_SIGN_PASSWORD_FILE=None,
                           TOV_SIGN_TIMESTAMP_URL=None)
    work = tempfile.mkdtemp(prefix="tov-release-manifests-")
    try:
        out = os.path.join(work, "packages")
        run(["cpack", "--config", os.path.join(args.build, "CPackConfig.cmake"), "-B", out], env=env)
        run(["cmake", f"-DBUILD_DIR={args.build}", f"-DOUTPUT_DIR={out}", "-P",
             os.path.join(args.source, "cmake", "SymbolsArchive.cmake")], env=env)
        shutil.rmtree(os.path.join(out, "_CPack_Packages"), ignore_errors=True)
        # A document of an archive that is gone does not stay behind.
        with open(os.path.join(out, "gone.spdx.json"), "w") as file:
            file.write("{}")
        manifests = ["/usr/bin/python3", os.path.join(args.source, "cmake", "ReleaseManifests.py"),
                     "--build", args.build, "--packages", out]
        run(manifests, env=env)

        archives = sorted(n for n in os.listdir(out) if n.endswith((".zip", ".tar.gz")))
        if len(archives) < 2:
            fail(f"expected the archive and its symbols or debug archive, found {archives}")
        print(run(["sha256sum", "-c", "SHA256SUMS"], cwd=out).strip())
        with open(os.path.join(out, "SHA256SUMS")) as file:
            listed = [line.split("  ", 1)[1].rstrip("\n") for line in file]
        expect_names(listed, archives, "archives in SHA256SUMS")
        stems = [re.sub(r"\.(zip|tar\.gz)$", "", a) for a in archives]
        expect_names([n for n in os.listdir(out) if n.endswith(".spdx.json")], [s + ".spdx.json" for s in stems],
                     "SPDX documents")

        namespaces = set()
        for archive, stem in zip(archives, stems):
            path = os.path.join(out, archive)
            with open(path, "rb") as file:
                digest = hashlib.sha256(file.read()).hexdigest()
            document_path = os.path.join(out, stem + ".spdx.json")
            linked = check_document(document_path, path, digest, args.kind, created, lists)
            with open(document_path) as file:
                namespaces.add(json.load(file)["documentNamespace"])
            if re.search(r"-(symbols|debug)$", stem):
                continue
            # The main archive: every expected part, at its Debian package's version.
            expect_names(list(linked), list(EXPECTED[args.kind]), f"{archive}: third-party parts")
            notices = archive_text(path, "THIRD-PARTY-NOTICES")
            if notices is None:
                fail(f"{archive} has no THIRD-PARTY-NOTICES")
            for part, (debian, relationship) in EXPECTED[args.kind].items():
                package, found = linked[part]
                expect(found, relationship, f"{archive}: how {part} is linked")
                expect(package["versionInfo"], debian_version(debian), f"{archive}: the version of {part}")
                if relationship == "STATIC_LINK":
                    heading = NOTICE_HEADINGS[part]
                    section = re.search(r"^=+\n" + re.escape(heading) + r"\n(?:.*\n){1,3}?Licence: (.*)\n",
                                        notices, re.MULTILINE)
                    if not section or not section.group(1).startswith(package["licenseDeclared"]):
                        fail(f"{archive}: THIRD-PARTY-NOTICES gives no section \"{heading}\" under "
                             f"{package['licenseDeclared']}")
                    print(f"{archive}: THIRD-PARTY-NOTICES: {heading}, {section.group(1)}")
        expect(len(namespaces), len(archives), "distinct document namespaces")

        # The same archives give the same bytes.
        before = {n: open(os.path.join(out, n), "rb").read() for n in os.listdir(out)}
        run(manifests, env=env)
        after = {n: open(os.path.join(out, n), "rb").read() for n in os.listdir(out)}
        changed = sorted(n for n in before if before[n] != after.get(n))
        if changed or sorted(before) != sorted(after):
            fail(f"a second run wrote other files: {changed or sorted(after)}")
        print("a second run writes the same SHA256SUMS and SPDX documents")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(check)
