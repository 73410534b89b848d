#!/usr/bin/python3
"""The signed release as ./run package makes it: CPack's archive of the
product build (which signs TOVInitEnv.dll and tovhost.exe in its staging
folder) and the symbols archive, unpacked together into a fresh folder.

    signed_release.py --build DIR --cpack CPACK --wine-run WINE_RUN
                      --stand-ins DLL,DLL  POLICY OPTIONS...

Checks that both signatures verify against the certificate that signed them
(osslsigncode, with <build>/signing/signer.pem as the only trusted
certificate) and that a changed byte breaks a signature; that the signed
files follow the binary policy with their PDBs from the symbols archive; and
that the signed tovhost.exe loads the signed DLL and runs the sample under
Wine with the stand-ins beside it. The remaining options are
binary_policy.py's (--version, --company, ...).
"""
import argparse
import datetime
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import binary_policy  # noqa: E402
import support  # noqa: E402

SIGNED = {"TOVInitEnv.dll": ["KERNEL32.dll", "msvcrt.dll", "ZELSysTS.dll", "mmgr.dll"],
          "tovhost.exe": ["KERNEL32.dll", "msvcrt.dll"]}


def verify(path, signer):
    """Whether the signature verifies, and osslsigncode's words; a signature
    that does not verify is an answer here, not a failed step."""
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", signer, "-in", path], capture_output=True,
                            text=True, errors="replace")
    return result.returncode == 0 and "Signature verification: ok" in result.stdout, result.stdout + result.stderr


def check(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--stand-ins", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--company", required=True)
    parser.add_argument("--copyright", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--pdbutil", required=True)
    args = parser.parse_args(argv)

    # The default packaging, as ./run package does it without a release certificate.
    for name in ("TOV_SIGN_PKCS12", "TOV_SIGN_PASSWORD_FILE", "TOV_SIGN_TIMESTAMP_URL"):
        os.environ.pop(name, None)
    work = tempfile.mkdtemp(prefix="tov-signed-release-")
    failures = []
    try:
        out = os.path.join(work, "out")
        support.run([args.cpack, "--config", os.path.join(args.build, "CPackConfig.cmake"), "-B", out])
        support.run(["cmake", f"-DBUILD_DIR={args.build}", f"-DOUTPUT_DIR={out}", "-P",
                     os.path.join(os.path.dirname(__file__), "..", "..", "cmake", "SymbolsArchive.cmake")])
        archives = sorted(name for name in os.listdir(out) if name.endswith(".zip"))
        # Without a release certificate the archive is named as a development
        # build, and the symbols archive after it.
        release = f"TOVInitEnv-{args.version}-win64-development"
        if archives != sorted([f"{release}.zip", f"{release}-symbols.zip"]):
            failures.append(f"the archives made are {archives}")
        unpacked = os.path.join(work, "unpacked")
        for archive in archives:
            with zipfile.ZipFile(os.path.join(out, archive)) as file:
                file.extractall(unpacked)
        bin_dir = os.path.join(unpacked, release, "bin")
        signer = os.path.join(args.build, "signing", "signer.pem")

        for name in SIGNED:
            ok, report = verify(os.path.join(bin_dir, name), signer)
            if not ok:
                failures.append(f"{name}: the signature does not verify against {signer}:\n{report}")
            else:
                print(f"{name}: signature verified against {signer}")
        # The README's own verify command, run where it says, against the
        # certificate shipped at the top of the archive.
        top = os.path.join(unpacked, release)
        with open(os.path.join(top, "README.md"), encoding="utf-8") as file:
            readme = file.read()
        if not readme.startswith(f"# TOVInitEnv {args.version} (development build)\n"):
            failures.append(f"the README's title does not say it is a development build: {readme.splitlines()[0]}")
        commands = re.findall(r"`(osslsigncode verify [^`]*)`", readme)
        if len(commands) != 1:
            failures.append(f"the README gives {len(commands)} osslsigncode commands, not one: {commands}")
        else:
            shipped = os.path.join(top, "development-certificate.pem")
            if not os.path.isfile(shipped) or open(shipped).read() != open(signer).read():
                failures.append("the archive does not ship the certificate that signed it")
            # Its result is the answer here, not a failed step.
            result = subprocess.run(shlex.split(commands[0]), cwd=top, capture_output=True, text=True)
            if result.returncode != 0 or "Signature verification: ok" not in result.stdout:
                failures.append(f"the README's command {commands[0]!r} fails ({result.returncode}):\n"
                                f"{result.stdout}{result.stderr}")
            else:
                print(f"the README's command verifies: {commands[0]}")
                signed_at = re.search(r"Signing time: (.*)", result.stdout)
                not_before = support.run(["openssl", "x509", "-noout", "-startdate", "-in", shipped])
                begins = datetime.datetime.strptime(" ".join(not_before.split("=", 1)[1].split()),
                                                    "%b %d %H:%M:%S %Y GMT")
                at = datetime.datetime.strptime(" ".join(signed_at.group(1).split()), "%b %d %H:%M:%S %Y GMT") \
                    if signed_at else None
                if at is None or at < begins:
                    failures.append(f"signed at {at}, before the certificate's validity begins ({begins})")
                else:
                    print(f"signed at {at}, within the certificate's validity (from {begins})")

        # The verification can fail: one byte of the signed code changed.
        tampered = os.path.join(work, "tampered.dll")
        shutil.copy(os.path.join(bin_dir, "TOVInitEnv.dll"), tampered)
        with open(tampered, "r+b") as file:
            file.seek(0x1000 + 0x100)
            byte = file.read(1)
            file.seek(-1, os.SEEK_CUR)
            file.write(bytes([byte[0] ^ 0xFF]))
        if verify(tampered, signer)[0]:
            failures.append("a signed DLL with one byte of its code changed still verifies")

        for name, imports in SIGNED.items():
            # The symbols archive is a symbol store: <name>.pdb/<GUID><age>/<name>.pdb
            # (tests/checks/symbol_store.py checks the key); the policy matches the GUID.
            stem = os.path.splitext(name)[0]
            stored = glob.glob(os.path.join(unpacked, f"{release}-symbols", f"{stem}.pdb", "*", f"{stem}.pdb"))
            policy = argparse.Namespace(version=args.version, company=args.company, copyright=args.copyright,
                                        objdump=args.objdump, pdbutil=args.pdbutil, signed=True,
                                        pdb_dir=os.path.dirname(stored[0]) if len(stored) == 1 else bin_dir)
            failures += binary_policy.check(os.path.join(bin_dir, name), imports, policy)

        for stand_in in args.stand_ins.split(","):
            shutil.copy(stand_in, bin_dir)
        # tovhost writes its report in the ANSI code page (1252 when TEMP is
        # accented): only ASCII parts of it are looked for.
        sample = support.run([args.wine_run, os.path.join(bin_dir, "tovhost.exe"), "--sample"], cwd=work)
        if "TOVCompInit() = 1" not in sample:
            failures.append(f"the signed tovhost.exe does not run the sample:\n{sample}")
        else:
            print("the signed tovhost.exe loads the signed TOVInitEnv.dll and runs the sample")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        support.fail("\n".join(failures))
    print("the signed release verifies, follows the policy and runs")


if __name__ == "__main__":
    support.main(check)
