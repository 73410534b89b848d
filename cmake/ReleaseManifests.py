#!/usr/bin/python3
"""What ships beside a build's archives, written last by `./run package`:

    ReleaseManifests.py --build DIR [--packages DIR]

For every archive in the packages folder (default <build>/packages), whoever
made it: an SPDX 2.3 document <archive name without extension>.spdx.json of
what the archive's binaries were built from, and SHA256SUMS of all the
archives, in the format `sha256sum -c SHA256SUMS` reads there.

The third-party parts are found, not listed by hand: the static libraries
that the Windows compiler links (in the folders CMake found it links from), the
shared libraries that a native binary names (DT_NEEDED, found with ldconfig),
and the header-only libraries whose CMake packages the build used. Each is
traced to the Debian package that installed it (dpkg-query -S), whose name,
version and maintainer the document gives. A shared library that no table
entry names stops the step: a new dependency must be described, not dropped.

Nothing depends on the clock or the folder: the creation time is
SOURCE_DATE_EPOCH (else the last commit's time), and each document's
namespace is made of the archive's name and its SHA-256.
"""
import argparse
import datetime
import glob
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import zipfile

ARCHIVE_SUFFIXES = (".zip", ".tar.gz", ".tgz", ".tar.xz", ".tar.bz2")

GCC_RUNTIME = "GPL-3.0-or-later WITH GCC-exception-3.1"
# Windows: what clang links into every mingw-w64 binary, by the files it takes.
WINDOWS_STATIC = [
    ("mingw-w64-runtime", "the mingw-w64 C runtime and its start-up code", "ZPL-2.1",
     ["crt2.o", "dllcrt2.o", "libmingw32.a", "libmingwex.a", "libmsvcrt.a"]),
    ("libstdc++", "the GNU C++ standard library", GCC_RUNTIME, ["libstdc++.a"]),
    ("libgcc", "GCC's low-level runtime library and unwinder", GCC_RUNTIME, ["libgcc.a", "libgcc_eh.a"]),
]
# Native: the shared libraries a binary may name, by their SONAME.
NATIVE_SHARED = {
    "libstdc++.so.6": ("libstdc++", "the GNU C++ standard library (its headers' templates are also compiled in)",
                       GCC_RUNTIME),
    "libgcc_s.so.1": ("libgcc", "GCC's low-level runtime library and unwinder", GCC_RUNTIME),
    "libc.so.6": ("glibc", "the GNU C library", "LGPL-2.1-or-later"),
    "libm.so.6": ("glibc", "the GNU C library", "LGPL-2.1-or-later"),
}
# Compiled into tovhost from their headers, found by the CMake packages the build used.
HEADER_ONLY = [
    ("CLI11", "CLI11, the command-line parser of tovhost", "BSD-3-Clause", "CLI11_DIR"),
    ("nlohmann-json", "nlohmann/json, the JSON writer of tovhost", "MIT", "nlohmann_json_DIR"),
]


def output(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def cmake_values(path, pattern):
    with open(path, encoding="utf-8") as file:
        return dict(re.findall(pattern, file.read(), re.MULTILINE))


def debian_package(path):
    """The Debian package that installed a file: its name, version, source version and maintainer."""
    real = os.path.realpath(path)
    owners = None
    for candidate in (path, real):
        found = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            owners = found.stdout.split(":")[0].split(",")
            break
    if not owners:
        sys.exit(f"no Debian package installed {path}")
    name = owners[0].strip()
    fields = output(["dpkg-query", "-W", "-f", "${Version}\t${source:Package}\t${source:Version}\t${Maintainer}\t"
                     "${Architecture}", name]).split("\t")
    return {"package": name, "version": fields[0], "source": fields[1], "source_version": fields[2],
            "maintainer": fields[3], "architecture": fields[4]}


def supplier(maintainer):
    # Debian's Maintainer field is "Name <address>"; SPDX writes "Person: Name (address)".
    match = re.fullmatch(r"\s*(.*?)\s*<([^>]*)>\s*", maintainer)
    name, address = (match.group(1), match.group(2)) if match else (maintainer.strip(), "")
    kind = "Organization" if re.search(r"Maintainers|Team|lists\.", maintainer) else "Person"
    return f"{kind}: {name}" + (f" ({address})" if address else "")


class Build:
    def __init__(self, build_dir):
        self.dir = build_dir
        self.cache = cmake_values(os.path.join(build_dir, "CMakeCache.txt"), r"^([A-Za-z0-9_]+):[A-Z]+=(.*)$")
        self.cpack = cmake_values(os.path.join(build_dir, "CPackConfig.cmake"), r'^set\((CPACK_[A-Z_]+) "(.*)"\)$')
        system = glob.glob(os.path.join(build_dir, "CMakeFiles", "*", "CMakeSystem.cmake"))
        self.windows = bool(system) and 'CMAKE_SYSTEM_NAME "Windows"' in open(system[0], encoding="utf-8").read()
        # The folders the C++ compiler links from, as CMake found them out.
        compiler = glob.glob(os.path.join(build_dir, "CMakeFiles", "*", "CMakeCXXCompiler.cmake"))
        values = cmake_values(compiler[0], r'^set\((CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES) "(.*)"\)$')
        self.link_directories = values["CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES"].split(";")
        self._shared = None
        self._static = None

    def static_components(self):
        if self._static is not None:
            return self._static
        found = []
        for name, what, licence, files in WINDOWS_STATIC:
            paths = []
            for file in files:
                # The first of the compiler's folders that has it, as the linker searches them.
                places = [os.path.join(folder, file) for folder in self.link_directories
                          if os.path.isfile(os.path.join(folder, file))]
                if not places:
                    sys.exit(f"{file} is in none of the compiler's folders {self.link_directories}")
                paths.append(places[0])
            packages = {}
            for path in paths:
                package = debian_package(path)
                packages.setdefault(package["package"], package)
            for package in packages.values():
                found.append((name, what, licence, package, "STATIC_LINK"))
        self._static = found
        return found

    def shared_library_paths(self):
        if self._shared is None:
            self._shared = {}
            for line in output(["/sbin/ldconfig", "-p"]).splitlines():
                match = re.match(r"\s*(\S+) \((libc6,x86-64[^)]*)\) => (\S+)", line)
                if match:
                    self._shared.setdefault(match.group(1), match.group(3))
        return self._shared

    def header_only(self):
        if getattr(self, "_headers", None) is not None:
            return self._headers
        found = []
        for name, what, licence, variable in HEADER_ONLY:
            folder = self.cache.get(variable)
            configs = glob.glob(os.path.join(folder, "*onfig.cmake")) if folder else []
            if not configs:
                sys.exit(f"{self.dir}: {variable} names no CMake package of {name}")
            found.append((name, what, licence, debian_package(configs[0]), "STATIC_LINK"))
        self._headers = found
        return found


def archive_members(path):
    """(name, first bytes, whole content for an ELF file) of every file in the archive."""
    members = []
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                if not info.is_dir():
                    data = archive.read(info)
                    members.append((info.filename, data))
    else:
        with tarfile.open(path) as archive:
            for info in archive.getmembers():
                if info.isfile():
                    members.append((info.name, archive.extractfile(info).read()))
    return members


def elf_needed(data):
    from elftools.elf.dynamic import DynamicSection
    from elftools.elf.elffile import ELFFile

    needed = []
    for section in ELFFile(io.BytesIO(data)).iter_sections():
        if isinstance(section, DynamicSection) and section["sh_type"] != "SHT_NOBITS":
            needed += [tag.needed for tag in section.iter_tags() if tag.entry.d_tag == "DT_NEEDED"]
    return needed


def build_id(data):
    from elftools.elf.elffile import ELFFile

    for section in ELFFile(io.BytesIO(data)).iter_sections():
        if section["sh_type"] == "SHT_NOTE":
            for note in section.iter_notes():
                if note["n_type"] == "NT_GNU_BUILD_ID":
                    return note["n_desc"]
    return None


def native_binaries_by_build_id(build):
    found = {}
    for path in glob.glob(os.path.join(build.dir, "bin", "*")):
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as file:
                data = file.read()
            if data[:4] == b"\x7fELF":
                identity = build_id(data)
                if identity:
                    found[identity] = data
    return found


def components_of(build, archive):
    """{component key: (name, what, licence, package, relationship, [archive files that carry it])}."""
    members = archive_members(archive)
    shipped = {os.path.basename(name) for name, _ in members}
    carried = {}

    def add(component, member):
        name, what, licence, package, relationship = component
        key = (name, package["package"])
        carried.setdefault(key, [name, what, licence, package, relationship, []])[5].append(member)

    by_build_id = None
    for member, data in members:
        base = os.path.basename(member)
        stem = base.split(".")[0].lower()
        if build.windows and base.lower().endswith((".dll", ".exe", ".pdb")):
            # A PDB describes its binary's code: it lists what the binary carries.
            for component in build.static_components():
                add(component, member)
        elif data[:4] == b"\x7fELF":
            needed = elf_needed(data)
            if not needed:
                # A separate debug file (objcopy --only-keep-debug) has no dynamic
                # section of its own: it is its binary's, found by build id.
                by_build_id = by_build_id if by_build_id is not None else native_binaries_by_build_id(build)
                binary = by_build_id.get(build_id(data))
                needed = elf_needed(binary) if binary else []
            for soname in needed:
                if soname in shipped:
                    continue
                if soname not in NATIVE_SHARED:
                    path = build.shared_library_paths().get(soname)
                    if path:
                        sys.exit(f"{member} needs {soname} ({path}), which {os.path.basename(__file__)} does "
                                 f"not describe: add it to NATIVE_SHARED")
                    # The runtime's own libraries (not on this system, not shipped): not third-party code.
                    continue
                path = build.shared_library_paths().get(soname)
                if not path:
                    sys.exit(f"{member} needs {soname}, which ldconfig does not find")
                name, what, licence = NATIVE_SHARED[soname]
                add((name, what, licence, debian_package(path), "DYNAMIC_LINK"), member)
        else:
            continue
        if stem == "tovhost":
            for component in build.header_only():
                add(component, member)
    return carried


def spdx_id(text):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", text)


def document(build, archive, digest, created):
    name = build.cpack["CPACK_PACKAGE_NAME"]
    version = build.cpack["CPACK_PACKAGE_VERSION"]
    vendor = build.cpack["CPACK_PACKAGE_VENDOR"]
    file_name = os.path.basename(archive)
    product = spdx_id(f"Package-{name}")
    packages = [{
        "SPDXID": product,
        "name": name,
        "versionInfo": version,
        "packageFileName": file_name,
        "supplier": f"Organization: {vendor}",
        "originator": f"Organization: {vendor}",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "checksums": [{"algorithm": "SHA256", "checksumValue": digest}],
        "licenseConcluded": "MIT",
        "licenseDeclared": "MIT",
        "copyrightText": f"Copyright (c) {vendor}",
        "primaryPackagePurpose": "LIBRARY",
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": product}]
    for (component, package_name), (_, what, licence, package, relationship, members) in sorted(
            components_of(build, archive).items()):
        identity = spdx_id(f"Package-{component}-{package_name}")
        packages.append({
            "SPDXID": identity,
            "name": component,
            "versionInfo": package["version"],
            "supplier": supplier(package["maintainer"]),
            "downloadLocation": f"https://snapshot.debian.org/package/{package['source']}/"
                                f"{package['source_version']}/",
            "filesAnalyzed": False,
            "licenseConcluded": licence,
            "licenseDeclared": licence,
            "copyrightText": "NOASSERTION",
            "description": what,
            "sourceInfo": f"built from the Debian package {package_name} {package['version']} "
                          f"(source {package['source']} {package['source_version']})",
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": f"pkg:deb/debian/{package_name}@{package['version']}"
                                                  f"?arch={package['architecture']}"}],
        })
        relationships.append({"spdxElementId": product, "relationshipType": relationship,
                              "relatedSpdxElement": identity,
                              "comment": "in " + ", ".join(sorted(set(members)))})
    return {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": file_name,
        "documentNamespace": f"https://spdx.org/spdxdocs/{name}-{version}/{file_name}-{digest}",
        "creationInfo": {"created": created, "creators": [f"Organization: {vendor}",
                                                          "Tool: TOVInitEnv-ReleaseManifests"]},
        "documentDescribes": [product],
        "packages": packages,
        "relationships": relationships,
    }


def archive_stem(name):
    for suffix in ARCHIVE_SUFFIXES:
        if name.endswith(suffix):
            return name[:-len(suffix)]
    return name


def source_date_epoch(source_dir):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    done = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"], capture_output=True, text=True)
    return int(done.stdout.strip()) if done.returncode == 0 and done.stdout.strip().isdigit() else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--packages")
    args = parser.parse_args()
    build = Build(args.build)
    folder = args.packages or os.path.join(args.build, "packages")
    created = datetime.datetime.fromtimestamp(source_date_epoch(build.cache.get("CMAKE_HOME_DIRECTORY", ".")),
                                              datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    # Documents of archives that are no longer there do not stay behind.
    for old in glob.glob(os.path.join(folder, "*.spdx.json")):
        os.remove(old)
    archives = sorted(name for name in os.listdir(folder) if name.endswith(ARCHIVE_SUFFIXES))
    if not archives:
        sys.exit(f"no archive in {folder}")
    sums = []
    for name in archives:
        path = os.path.join(folder, name)
        with open(path, "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest()
        sums.append(f"{digest}  {name}\n")
        with open(os.path.join(folder, archive_stem(name) + ".spdx.json"), "w", encoding="utf-8") as file:
            json.dump(document(build, path, digest, created), file, indent=2, sort_keys=True)
            file.write("\n")
        print(f"-- SBOM: {archive_stem(name)}.spdx.json")
    with open(os.path.join(folder, "SHA256SUMS"), "w", encoding="utf-8") as file:
        file.writelines(sums)
    print(f"-- checksums of {len(archives)} archives: {os.path.join(folder, 'SHA256SUMS')}")


if __name__ == "__main__":
    main()
