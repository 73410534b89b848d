#!/usr/bin/python3
"""The certificates of cmake/SignRelease.cmake.

    SigningCertificate.py development --seed TEXT --epoch SECONDS --subject CN --organization O --out DIR
    SigningCertificate.py validity CERT.pem

`development` writes DIR/development-key.pem and DIR/development-certificate.pem:
a self-signed RSA-3072 code-signing certificate whose key is derived from the
seed, valid for ten years from the epoch. The same seed and epoch give the same
bytes on every machine, so that a development build is as reproducible as a
release (RSA signatures of PKCS#1 v1.5 are deterministic too). Such a key is no
secret: anyone with the sources can make it, which is why the archive signed
with it is named and described as a development build.

`validity` prints the first and the last second of a certificate's validity,
in seconds since 1970.
"""
import argparse
import base64
import datetime
import hashlib
import os
import subprocess
import sys

PUBLIC_EXPONENT = 65537
KEY_BITS = 3072
TEN_YEARS = 3650 * 24 * 3600


class Stream:
    """Bytes from SHA-256 in counter mode over the seed."""

    def __init__(self, seed):
        self.seed = seed.encode("utf-8")
        self.counter = 0

    def integer(self, bits):
        data = b""
        while len(data) * 8 < bits:
            data += hashlib.sha256(self.seed + self.counter.to_bytes(8, "big")).digest()
            self.counter += 1
        return int.from_bytes(data, "big") >> (len(data) * 8 - bits)


SMALL_PRIMES = [p for p in range(3, 2000) if all(p % d for d in range(2, int(p ** 0.5) + 1))]


def is_probable_prime(n, stream):
    if any(n % p == 0 for p in SMALL_PRIMES):
        return n in SMALL_PRIMES
    d, r = n - 1, 0
    while d % 2 == 0:
        d, r = d // 2, r + 1
    for _ in range(40):
        a = 2 + stream.integer(n.bit_length()) % (n - 3)
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def prime(bits, stream):
    # The top two bits set, so that the product of two has exactly twice the bits.
    candidate = stream.integer(bits) | (3 << (bits - 2)) | 1
    while not (is_probable_prime(candidate, stream) and (candidate - 1) % PUBLIC_EXPONENT != 0):
        candidate += 2
    return candidate


# DER, as much of it as a certificate needs.
def tlv(tag, content):
    length = len(content)
    if length < 0x80:
        head = bytes([length])
    else:
        size = length.to_bytes((length.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(size)]) + size
    return bytes([tag]) + head + content


def integer(value):
    return tlv(0x02, value.to_bytes(value.bit_length() // 8 + 1, "big"))


def sequence(*parts):
    return tlv(0x30, b"".join(parts))


def oid(text):
    numbers = [int(part) for part in text.split(".")]
    body = bytes([40 * numbers[0] + numbers[1]])
    for number in numbers[2:]:
        chunk = [number & 0x7F]
        number >>= 7
        while number:
            chunk.insert(0, 0x80 | (number & 0x7F))
            number >>= 7
        body += bytes(chunk)
    return tlv(0x06, body)


def name(common_name, organization):
    return sequence(tlv(0x31, sequence(oid("2.5.4.3"), tlv(0x0C, common_name.encode("utf-8")))),
                    tlv(0x31, sequence(oid("2.5.4.10"), tlv(0x0C, organization.encode("utf-8")))))


def time(seconds):
    moment = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    # RFC 5280: UTCTime up to 2049, GeneralizedTime from 2050.
    if moment.year < 2050:
        return tlv(0x17, moment.strftime("%y%m%d%H%M%SZ").encode("ascii"))
    return tlv(0x18, moment.strftime("%Y%m%d%H%M%SZ").encode("ascii"))


def extension(identifier, critical, value):
    return sequence(oid(identifier), *([tlv(0x01, b"\xff")] if critical else []), tlv(0x04, value))


def pem(label, der):
    text = base64.b64encode(der).decode("ascii")
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    return f"-----BEGIN {label}-----\n" + "\n".join(lines) + f"\n-----END {label}-----\n"


def development(args):
    stream = Stream(args.seed)
    p = prime(KEY_BITS // 2, stream)
    q = prime(KEY_BITS // 2, stream)
    p, q = max(p, q), min(p, q)
    n, e = p * q, PUBLIC_EXPONENT
    d = pow(e, -1, (p - 1) * (q - 1))
    private_key = sequence(integer(0), integer(n), integer(e), integer(d), integer(p), integer(q),
                           integer(d % (p - 1)), integer(d % (q - 1)), integer(pow(q, -1, p)))
    public_key = sequence(integer(n), integer(e))
    sha256_with_rsa = sequence(oid("1.2.840.113549.1.1.11"), tlv(0x05, b""))
    subject = name(args.subject, args.organization)
    key_identifier = hashlib.sha1(public_key).digest()
    tbs = sequence(
        tlv(0xA0, integer(2)),
        integer(stream.integer(120)),
        sha256_with_rsa,
        subject,
        sequence(time(args.epoch), time(args.epoch + TEN_YEARS)),
        subject,
        sequence(sequence(oid("1.2.840.113549.1.1.1"), tlv(0x05, b"")), tlv(0x03, b"\0" + public_key)),
        tlv(0xA3, sequence(
            extension("2.5.29.19", True, sequence()),  # basicConstraints: not a CA
            extension("2.5.29.15", True, tlv(0x03, b"\x07\x80")),  # keyUsage: digitalSignature
            extension("2.5.29.37", False, sequence(oid("1.3.6.1.5.5.7.3.3"))),  # extKeyUsage: codeSigning
            extension("2.5.29.14", False, tlv(0x04, key_identifier)),
        )))
    # PKCS#1 v1.5: 00 01 FF..FF 00 DigestInfo(SHA-256).
    digest_info = bytes.fromhex("3031300d060960864801650304020105000420") + hashlib.sha256(tbs).digest()
    encoded = b"\x00\x01" + b"\xff" * (KEY_BITS // 8 - 3 - len(digest_info)) + b"\x00" + digest_info
    signature = pow(int.from_bytes(encoded, "big"), d, n).to_bytes(KEY_BITS // 8, "big")
    certificate = sequence(tbs, sha256_with_rsa, tlv(0x03, b"\0" + signature))

    os.makedirs(args.out, exist_ok=True)
    key_path = os.path.join(args.out, "development-key.pem")
    # The key file is its owner's alone, as any key file is.
    descriptor = os.open(key_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as file:
        file.write(pem("RSA PRIVATE KEY", private_key))
    with open(os.path.join(args.out, "development-certificate.pem"), "w") as file:
        file.write(pem("CERTIFICATE", certificate))


def validity(args):
    out = subprocess.run(["openssl", "x509", "-noout", "-startdate", "-enddate", "-in", args.certificate],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for line in out.splitlines():
        field, _, value = line.partition("=")
        moment = datetime.datetime.strptime(" ".join(value.split()), "%b %d %H:%M:%S %Y GMT")
        times[field] = int(moment.replace(tzinfo=datetime.timezone.utc).timestamp())
    print(times["notBefore"], times["notAfter"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    made = commands.add_parser("development")
    made.add_argument("--seed", required=True)
    made.add_argument("--epoch", type=int, required=True)
    made.add_argument("--subject", required=True)
    made.add_argument("--organization", required=True)
    made.add_argument("--out", required=True)
    read = commands.add_parser("validity")
    read.add_argument("certificate")
    args = parser.parse_args()
    development(args) if args.command == "development" else validity(args)


if __name__ == "__main__":
    sys.exit(main())
