#!/usr/bin/python3
"""The release signed with a PKCS#12 certificate and time-stamped (RFC 3161)
at TOV_SIGN_TIMESTAMP_URL, as ./run package does it for customers.

    timestamped_release.py --build DIR --cpack CPACK --version VERSION

Makes, with openssl in a temporary folder, a throwaway CA, a code-signing
certificate in a PKCS#12 file with its password file, and a time-stamping
certificate, and answers time-stamp queries itself: a responder on
127.0.0.1 that signs each query with `openssl ts -reply` and serves only
while the check runs. CPack packs the build with TOV_SIGN_PKCS12,
TOV_SIGN_PASSWORD_FILE and TOV_SIGN_TIMESTAMP_URL; TOVInitEnv.dll and
tovhost.exe from the archive must then verify (osslsigncode, the CA as the
only trusted certificate for the signature and for the time stamp), carry a
time stamp of this responder's, asked once per file, dated while the
packaging ran, and a signing time not before the certificate's validity.
Packed again without the URL, the files verify and carry no time stamp;
with the URL of a responder that has stopped, the packaging fails.
"""
import argparse
import datetime
import http.server
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import zipfile

from support import expect, expect_names, fail, main, run, with_environment

SIGNED = ("TOVInitEnv.dll", "tovhost.exe")

# The extensions of the three certificates: a CA that may sign only
# certificates, a code-signing one, and a time-stamping one whose purpose is
# critical, as RFC 3161 requires of a TSA's certificate.
CERTIFICATE_CONFIG = """\
[req]
distinguished_name = name
prompt = no
[name]
CN = unused
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signing]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
authorityKeyIdentifier = keyid
[tsa]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
authorityKeyIdentifier = keyid
"""

# openssl ts -reply reads its policy, digests and serial number from here.
TS_CONFIG = """\
[tsa]
default_tsa = responder
[responder]
serial = {serial}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
"""

SUBJECTS = {"ca": "TOVInitEnv throwaway CA", "signing": "TOVInitEnv throwaway code signing",
            "tsa": "TOVInitEnv throwaway time stamping"}
# Told apart in osslsigncode's output, which names a time stamp's signer by its serial number.
SERIALS = {"signing": "0x5161", "tsa": "0x7354"}


def make_certificates(folder):
    """The CA, the code-signing certificate as PKCS#12 with its password file,
    and the time-stamping certificate with its key, all valid from now."""
    config = os.path.join(folder, "certificates.cnf")
    with open(config, "w") as f:
        f.write(CERTIFICATE_CONFIG)
    paths = {name: (os.path.join(folder, f"{name}.pem"), os.path.join(folder, f"{name}.key")) for name in SUBJECTS}
    ca, ca_key = paths["ca"]
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
         "-days", "30", "-subj", f"/CN={SUBJECTS['ca']}", "-config", config, "-extensions", "ca"])
    for name in ("signing", "tsa"):
        certificate, key = paths[name]
        request = os.path.join(folder, f"{name}.csr")
        run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
             "-subj", f"/CN={SUBJECTS[name]}", "-config", config])
        run(["openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-set_serial",
             SERIALS[name], "-days", "30", "-extfile", config, "-extensions", name, "-out", certificate])
    password = os.path.join(folder, "signing.password")
    with open(password, "w") as f:
        f.write("throwaway signing password\n")
    pkcs12 = os.path.join(folder, "signing.p12")
    run(["openssl", "pkcs12", "-export", "-inkey", paths["signing"][1], "-in", paths["signing"][0],
         "-certfile", ca, "-passout", f"file:{password}", "-out", pkcs12])
    return paths, pkcs12, password


class TimeStampResponder:
    """An RFC 3161 responder on 127.0.0.1 at a free port, in a thread of its
    own: each POSTed application/timestamp-query is answered by openssl ts
    -reply with the time-stamping certificate. It stops when the with-block
    ends, and by itself after `limit` seconds if that never comes."""

    def __init__(self, folder, certificate, key, chain, limit=900):
        self.folder, self.requests, self.refused = folder, 0, []
        self.config = os.path.join(folder, "ts.cnf")
        with open(self.config, "w") as f:
            f.write(TS_CONFIG.format(serial=os.path.join(folder, "ts.serial")))
        with open(os.path.join(folder, "ts.serial"), "w") as f:
            f.write("01\n")
        self.signer, self.key, self.chain, self.deadline = certificate, key, chain, time.monotonic() + limit
        self.lock, self.stopping = threading.Lock(), threading.Event()
        responder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                responder.answer(self)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.server.timeout = 0.2
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.serve, daemon=True)

    def serve(self):
        while not self.stopping.is_set() and time.monotonic() < self.deadline:
            self.server.handle_request()
        self.server.server_close()

    def answer(self, request):
        with self.lock:
            kind = request.headers.get("Content-Type", "")
            body = request.rfile.read(int(request.headers.get("Content-Length", "0")))
            if kind != "application/timestamp-query":
                self.refused.append(kind)
                request.send_error(415, "not a time-stamp query")
                return
            self.requests += 1
            query = os.path.join(self.folder, f"query-{self.requests}.tsq")
            reply = os.path.join(self.folder, f"reply-{self.requests}.tsr")
            with open(query, "wb") as f:
                f.write(body)
            made = subprocess.run(["openssl", "ts", "-reply", "-queryfile", query, "-signer", self.signer,
                                   "-inkey", self.key, "-chain", self.chain, "-config", self.config,
                                   "-out", reply], capture_output=True, text=True)
            if made.returncode != 0:
                self.refused.append(f"openssl ts -reply failed: {made.stderr}")
                request.send_error(500, "openssl ts -reply failed")
                return
            with open(reply, "rb") as f:
                data = f.read()
            request.send_response(200)
            request.send_header("Content-Type", "application/timestamp-reply")
            request.send_header("Content-Length", str(len(data)))
            request.end_headers()
            request.wfile.write(data)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join()


def moment(text):
    """A time as openssl and osslsigncode print it ("Dec 31 01:45:06 2026 GMT"), in UTC."""
    return datetime.datetime.strptime(" ".join(text.split()), "%b %d %H:%M:%S %Y GMT").replace(
        tzinfo=datetime.timezone.utc)


def not_before(certificate):
    out = run(["openssl", "x509", "-noout", "-startdate", "-in", certificate])
    return moment(out.split("=", 1)[1])


def pack(args, folder, environment):
    """CPack's archive of the build made with these signing variables, unpacked;
    the folder of its signed binaries."""
    out = os.path.join(folder, "out")
    run([args.cpack, "--config", os.path.join(args.build, "CPackConfig.cmake"), "-B", out],
        env=with_environment(**environment))
    archive = f"TOVInitEnv-{args.version}-win64"
    expect_names([name for name in os.listdir(out) if name.endswith(".zip")], [f"{archive}.zip"],
                 f"the archives packed in {os.path.basename(folder)}")
    with zipfile.ZipFile(os.path.join(out, f"{archive}.zip")) as file:
        file.extractall(os.path.join(folder, "unpacked"))
    return os.path.join(folder, "unpacked", archive, "bin")


def serial(certificate):
    return int(run(["openssl", "x509", "-noout", "-serial", "-in", certificate]).split("=", 1)[1], 16)


# How osslsigncode verify names the time stamp's time: Debian 12's 2.5 and
# the 2.9 of its backports print it differently; both print "Timestamp is not
# available" without one.
STAMP_TIME = r"(?:The signature is timestamped|Timestamp time): (.*)"


def signature(path, ca):
    """What osslsigncode verify says of a file whose signature and time stamp
    must both chain to the CA: the signer, the signing time (an authenticated
    attribute, printed before the time stamp), and the time stamp's time and
    the serial number of its signer's certificate (None without a time stamp)."""
    out = run(["osslsigncode", "verify", "-CAfile", ca, "-TSA-CAfile", ca, "-in", path])
    if "Signature verification: ok" not in out:
        fail(f"{path}: the signature does not verify:\n{out}")
    signer = re.search(r"Signer's certificate:\s*(?:-+\s*)?Signer #0:\s*Subject: (.*)", out)
    signing_time = re.search(r"Signing time: (.*)", out)
    if not signer or not signing_time:
        fail(f"{path}: no signer or signing time in:\n{out}")
    stamped = re.search(STAMP_TIME, out)
    if stamped is None:
        if "Timestamp is not available" not in out:
            fail(f"{path}: osslsigncode says neither that there is a time stamp nor that there is none:\n{out}")
        stamp = None
    else:
        # The first serial number after the time is that of the certificate
        # that signed the time stamp.
        tsa = re.compile(r"Serial ?: ([0-9A-Fa-f]+)").search(out, stamped.end())
        if not tsa or "Timestamp Server Signature verification: ok" not in out:
            fail(f"{path}: a time stamp that does not verify against the CA:\n{out}")
        stamp = (moment(stamped.group(1)), int(tsa.group(1), 16))
    return signer.group(1).strip(), moment(signing_time.group(1)), stamp


def check(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args(argv)

    work = tempfile.mkdtemp(prefix="tov-timestamped-release-")
    try:
        paths, pkcs12, password = make_certificates(work)
        ca = paths["ca"][0]
        begins = not_before(paths["signing"][0])
        # The release's time a day before the certificate exists: the signing
        # time must still be within the certificate's validity.
        signing = {"TOV_SIGN_PKCS12": pkcs12, "TOV_SIGN_PASSWORD_FILE": password,
                   "SOURCE_DATE_EPOCH": str(int(begins.timestamp()) - 86400)}

        with TimeStampResponder(work, *paths["tsa"], chain=ca) as responder:
            started = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
            bin_dir = pack(args, os.path.join(work, "stamped"),
                           dict(signing, TOV_SIGN_TIMESTAMP_URL=responder.url))
            ended = datetime.datetime.now(datetime.timezone.utc)
        expect(responder.refused, [], "requests the responder refused")
        expect(responder.requests, len(SIGNED), f"time-stamp queries answered at {responder.url}")
        for name in SIGNED:
            signer, signed_at, stamp = signature(os.path.join(bin_dir, name), ca)
            expect(signer, f"/CN={SUBJECTS['signing']}", f"{name}: signed by")
            if signed_at < begins:
                fail(f"{name}: signed at {signed_at}, before its certificate's validity begins ({begins})")
            if stamp is None:
                fail(f"{name}: signed without a time stamp although TOV_SIGN_TIMESTAMP_URL was set")
            stamped_at, tsa = stamp
            expect(tsa, serial(paths["tsa"][0]), f"{name}: serial number of the time stamp's certificate")
            if not started <= stamped_at <= ended:
                fail(f"{name}: time-stamped at {stamped_at}, not while the packaging ran ({started} to {ended})")
            print(f"{name}: signed at {signed_at} (certificate valid from {begins}), "
                  f"time-stamped at {stamped_at} ({started} to {ended})")

        # Without the URL the same certificate signs, and nothing is time-stamped.
        bin_dir = pack(args, os.path.join(work, "unstamped"), dict(signing, TOV_SIGN_TIMESTAMP_URL=None))
        for name in SIGNED:
            signer, signed_at, stamp = signature(os.path.join(bin_dir, name), ca)
            expect(signer, f"/CN={SUBJECTS['signing']}", f"{name} without a URL: signed by")
            expect(stamp, None, f"{name} without a URL: time stamp")

        # A time-stamp server that does not answer (the responder has
        # stopped) fails the packaging rather than leaving the files unstamped.
        out = os.path.join(work, "unanswered")
        refused = subprocess.run([args.cpack, "--config", os.path.join(args.build, "CPackConfig.cmake"), "-B", out],
                                 env=with_environment(**signing, TOV_SIGN_TIMESTAMP_URL=responder.url),
                                 capture_output=True, text=True)
        archives = [name for name in os.listdir(out) if name.endswith(".zip")] if os.path.isdir(out) else []
        if refused.returncode == 0 or archives:
            fail(f"packed {archives} although {responder.url} did not answer ({refused.returncode}):\n"
                 f"{refused.stdout}{refused.stderr}")
        print(f"without an answer from {responder.url} the packaging fails ({refused.returncode}), "
              f"and leaves no archive")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("the release is signed with the PKCS#12 certificate and time-stamped at TOV_SIGN_TIMESTAMP_URL")


if __name__ == "__main__":
    main(check)
