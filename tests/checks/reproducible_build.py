#!/usr/bin/python3
"""Builds the product twice from the same sources, in two folders of
different names and depths, and checks that the shipped files come out
bit-identical: the binaries, their PDBs, both import libraries, the release
archive, the symbols archive and the test kit.

    reproducible_build.py --source DIR --preset windows [--keep]
        [--sign-pkcs12 FILE --sign-password-file FILE]

The sources are the files git lists in DIR (tracked, and new ones not
ignored), as two clean clones of one commit would have them. Both archives
get the same SOURCE_DATE_EPOCH (the commit's time) and are signed with the
same certificate: the one given, else one made for the test (a development
certificate made by each build would differ by itself).
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import tempfile

from support import fail, main, run

# What a Windows release consists of, relative to the build folder.
SHIPPED = [
    "bin/TOVInitEnv.dll", "bin/tovhost.exe", "bin/TOVInitEnv.pdb", "bin/tovhost.pdb",
    "lib/TOVInitEnv.lib", "lib/libTOVInitEnv.dll.a",
]


def copy_sources(source, destination):
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            check=True, capture_output=True).stdout.decode().split("\0")
    for name in filter(None, listed):
        origin = os.path.join(source, name)
        if os.path.isfile(origin):
            target = os.path.join(destination, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(origin, target)


def build(tree, preset, env, package_env):
    run(["cmake", "--preset", preset], cwd=tree, env=env)
    run(["cmake", "--build", "--preset", preset], cwd=tree, env=env)
    build_dir = os.path.join(tree, "build", preset)
    packages = os.path.join(tree, "packages")
    run(["cpack", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", packages], cwd=tree, env=package_env)
    for script in ("SymbolsArchive", "TestKitArchive"):
        run(["cmake", f"-DBUILD_DIR={build_dir}", f"-DOUTPUT_DIR={packages}", "-P",
             os.path.join(tree, "cmake", f"{script}.cmake")], cwd=tree, env=package_env)
    files = {name: os.path.join(build_dir, name) for name in SHIPPED}
    for archive in sorted(os.listdir(packages)):
        if archive.endswith(".zip"):
            files["packages/" + archive] = os.path.join(packages, archive)
    return files


def throwaway_certificate(work):
    """A code-signing certificate for both builds, made here and removed with
    the work folder: each build's own development certificate would differ."""
    folder = os.path.join(work, "certificate")
    os.makedirs(folder)
    key, certificate = os.path.join(folder, "key.pem"), os.path.join(folder, "certificate.pem")
    pkcs12, password = os.path.join(folder, "signer.p12"), os.path.join(folder, "password")
    with open(password, "w") as file:
        file.write("reproducible-build-test")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "30", "-nodes",
                    "-subj", "/CN=TOVInitEnv reproducible-build test", "-addext", "extendedKeyUsage=codeSigning",
                    "-keyout", key, "-out", certificate], check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", certificate, "-out", pkcs12,
                    "-passout", f"file:{password}"], check=True, capture_output=True)
    return pkcs12, password


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def check(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--preset", default="windows")
    parser.add_argument("--sign-pkcs12")
    parser.add_argument("--sign-password-file")
    parser.add_argument("--keep", action="store_true", help="keep the two trees")
    args = parser.parse_args(argv)

    # The builds run as a developer's do, without SOURCE_DATE_EPOCH (which lld
    # would take as the link time); the packaging as ./run package does it.
    env = {name: value for name, value in os.environ.items()
           if name not in ("SOURCE_DATE_EPOCH", "TOV_SIGN_PKCS12", "TOV_SIGN_PASSWORD_FILE")}
    package_env = dict(env)
    package_env["SOURCE_DATE_EPOCH"] = subprocess.run(["git", "-C", args.source, "log", "-1", "--format=%ct"],
                                                      check=True, capture_output=True, text=True).stdout.strip()
    if args.sign_pkcs12:
        package_env["TOV_SIGN_PKCS12"] = os.path.abspath(args.sign_pkcs12)
        package_env["TOV_SIGN_PASSWORD_FILE"] = os.path.abspath(args.sign_password_file)

    work = tempfile.mkdtemp(prefix="tov-reproducible-")
    trees = [os.path.join(work, "a", "TOVInitEnv"), os.path.join(work, "second-folder", "deeper", "src")]
    try:
        if not args.sign_pkcs12:
            package_env["TOV_SIGN_PKCS12"], package_env["TOV_SIGN_PASSWORD_FILE"] = throwaway_certificate(work)
        made = []
        for tree in trees:
            copy_sources(args.source, tree)
            made.append(build(tree, args.preset, env, package_env))
        failures = []
        if sorted(made[0]) != sorted(made[1]):
            failures.append(f"the two builds made different files: {sorted(made[0])} and {sorted(made[1])}")
        archives = sorted(name for name in made[0] if name.startswith("packages/"))
        kinds = sorted(re.sub(r"^packages/TOVInitEnv-[0-9.]+-win64", "", name) for name in archives)
        if kinds != ["-symbols.zip", "-testkit.zip", ".zip"]:
            failures.append(f"a build made not the release archive, the symbols archive and the test kit: {archives}")
        for name in sorted(set(made[0]) & set(made[1])):
            first, second = made[0][name], made[1][name]
            if not (os.path.isfile(first) and os.path.isfile(second)):
                failures.append(f"{name}: not made")
            elif digest(first) != digest(second):
                failures.append(f"{name}: differs between the two folders")
            else:
                print(f"identical: {name} ({os.path.getsize(first)} bytes, sha256 {digest(first)[:16]})")
        if failures:
            fail("\n".join(failures))
        print("both builds are bit-identical")
    finally:
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(check)
