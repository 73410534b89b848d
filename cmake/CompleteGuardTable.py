#!/usr/bin/python3
"""Completes the Control Flow Guard table of a linked PE image.

    CompleteGuardTable.py IMAGE
    CompleteGuardTable.py --link -- COMPILER ARGUMENTS...   (a CMake linker launcher)

lld builds the table of valid call targets from the .gfids$y sections of
objects compiled with -mguard=cf; for an object compiled without it, it takes
the functions that relocations name. Debian's mingw-w64 C runtime and gcc's
libstdc++ are compiled without it, and gcc's relocations name a section, not
the function, wherever the function is static or alone in a COMDAT section:
their TLS callbacks, their initialiser lists and most libstdc++ vtable entries
are then missing from the table. A Windows that enforces Control Flow Guard
ends the process on an indirect call to a function outside the table, and the
loader that calls a DLL's TLS callbacks is itself compiled with it. MSVC's
toolchain lists all of these, because its C runtime is compiled with
/guard:cf; this step lists them for ours.

A function counts as address-taken here when the image stores its address or
hands it to the system: every TLS callback, the entry point, every function
start (a begin address of the exception table) that a 64-bit base relocation
outside executable sections points at or that code loads with a rip-relative
LEA, and every exception handler that unwind information names. The same
rule for every object, compiled with the guard or not: a jump table's target
inside a function is never a start, so it stays out.

The completed table is written into a read-only section of its own, .gfids,
appended to the image, and the load configuration's GuardCFFunctionTable and
GuardCFFunctionCount point at it; lld's shorter table stays unused in .rdata.
The field holding the table's address is covered by a base relocation (the
image's own _load_config_used names lld's table symbol), so the pointer moves
with the image. The header checksum is computed again. The step changes
nothing in an image whose table is complete, it runs before signing, and it
gives the same bytes for the same input.
"""
import os
import re
import struct
import subprocess
import sys

import pefile

IMAGE_GUARD_CF_INSTRUMENTED = 0x00000100
IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT = 0x00000400
IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_READ = 0x40000000
IMAGE_REL_BASED_DIR64 = 10
SECTION_HEADER_SIZE = 40
SECTION_NAME = b".gfids\0\0"
UNW_FLAG_EHANDLER = 1
UNW_FLAG_UHANDLER = 2
# lea disp32(%rip), %r64: a REX prefix with W (0x48-0x4F), 0x8D, and a ModRM
# byte with mod 00 and r/m 101, the rip-relative form, for any register; the
# lookahead lets matches overlap.
LEA_RIP_RELATIVE = re.compile(rb"(?=[\x48-\x4f]\x8d[\x05\x0d\x15\x1d\x25\x2d\x35\x3d])", re.DOTALL)


class GuardTableError(Exception):
    pass


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def is_executable(pe, rva):
    section = pe.get_section_by_rva(rva)
    return section is not None and bool(section.Characteristics & IMAGE_SCN_MEM_EXECUTE)


def guard_table(pe):
    """The table as {rva: extra bytes} and the size of one entry."""
    config = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
    flags = config.GuardFlags
    if not flags & IMAGE_GUARD_CF_INSTRUMENTED or not flags & IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT:
        raise GuardTableError(f"the image is not instrumented for Control Flow Guard (GuardFlags 0x{flags:x})")
    # The upper four bits of GuardFlags are the count of bytes of metadata
    # that follow each entry's RVA.
    stride = 4 + (flags >> 28 & 0xF)
    count = config.GuardCFFunctionCount
    data = pe.get_data(config.GuardCFFunctionTable - pe.OPTIONAL_HEADER.ImageBase, count * stride) if count else b""
    return {struct.unpack_from("<I", data, i * stride)[0]: data[i * stride + 4:(i + 1) * stride]
            for i in range(count)}, stride


def address_taken_functions(pe):
    """The functions whose address the image stores, by RVA."""
    base = pe.OPTIONAL_HEADER.ImageBase
    starts = {entry.struct.BeginAddress for entry in getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", [])}
    targets = {pe.OPTIONAL_HEADER.AddressOfEntryPoint} if pe.OPTIONAL_HEADER.AddressOfEntryPoint else set()
    tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if tls is not None and tls.struct.AddressOfCallBacks:
        slot = tls.struct.AddressOfCallBacks - base
        while callback := pe.get_qword_at_rva(slot):
            targets.add(callback - base)
            slot += 8
    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        for relocation in block.entries:
            if relocation.type != IMAGE_REL_BASED_DIR64 or is_executable(pe, relocation.rva):
                continue
            target = pe.get_qword_at_rva(relocation.rva) - base
            if target in starts:
                targets.add(target)
    for entry in getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", []):
        unwind = entry.unwindinfo
        if unwind is not None and unwind.Flags & (UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER):
            targets.add(unwind.ExceptionHandler)
    return targets | (code_taken_functions(pe) & starts)


def code_taken_functions(pe):
    """The targets of every rip-relative LEA of a 64-bit register in the
    executable sections: how code takes the address of a function it passes on
    (to atexit, to a thread or a sort). The bytes are matched, not decoded: a
    match inside another instruction counts only where it lands exactly on a
    function start, and an extra valid target costs nothing but itself."""
    targets = set()
    for section in pe.sections:
        if not section.Characteristics & IMAGE_SCN_MEM_EXECUTE:
            continue
        code = section.get_data()
        for match in LEA_RIP_RELATIVE.finditer(code):
            end = match.start() + 7
            if end > len(code):
                break
            displacement = struct.unpack_from("<i", code, match.start() + 3)[0]
            targets.add(section.VirtualAddress + end + displacement)
    return targets


def relocated_fields(pe):
    return {relocation.rva for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []) for relocation in block.entries
            if relocation.type == IMAGE_REL_BASED_DIR64}


def complete(path):
    """Completes the table of the image at path; returns how many entries it added."""
    with open(path, "rb") as image:
        data = bytearray(image.read())
    pe = pefile.PE(data=bytes(data), fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY[name] for name in (
        "IMAGE_DIRECTORY_ENTRY_EXCEPTION", "IMAGE_DIRECTORY_ENTRY_TLS", "IMAGE_DIRECTORY_ENTRY_BASERELOC",
        "IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG", "IMAGE_DIRECTORY_ENTRY_SECURITY")])
    if not hasattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG"):
        raise GuardTableError("the image has no load configuration")
    table, stride = guard_table(pe)
    missing = sorted(address_taken_functions(pe) - table.keys())
    if not missing:
        return 0
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if security.VirtualAddress:
        raise GuardTableError("the image is signed: complete its table before signing it")

    config = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
    table_field = config.get_field_absolute_offset("GuardCFFunctionTable")
    count_field = config.get_field_absolute_offset("GuardCFFunctionCount")
    if pe.get_rva_from_offset(table_field) not in relocated_fields(pe):
        raise GuardTableError("GuardCFFunctionTable is not covered by a base relocation")

    for rva in missing:
        table[rva] = bytes(stride - 4)
    entries = b"".join(struct.pack("<I", rva) + table[rva] for rva in sorted(table))

    header = pe.OPTIONAL_HEADER
    sections = sorted(pe.sections, key=lambda s: s.VirtualAddress)
    table_offset = pe.FILE_HEADER.get_file_offset() + pe.FILE_HEADER.sizeof() + pe.FILE_HEADER.SizeOfOptionalHeader \
        + pe.FILE_HEADER.NumberOfSections * SECTION_HEADER_SIZE
    first_raw = min(s.PointerToRawData for s in pe.sections if s.PointerToRawData)
    if table_offset + SECTION_HEADER_SIZE > min(header.SizeOfHeaders, first_raw):
        raise GuardTableError("no room in the headers for another section")
    last = sections[-1]
    virtual_address = align_up(last.VirtualAddress + max(last.Misc_VirtualSize, last.SizeOfRawData),
                               header.SectionAlignment)
    raw_size = align_up(len(entries), header.FileAlignment)
    raw_offset = align_up(len(data), header.FileAlignment)
    data.extend(bytes(raw_offset - len(data)))
    data.extend(entries + bytes(raw_size - len(entries)))
    data[table_offset:table_offset + SECTION_HEADER_SIZE] = SECTION_NAME + struct.pack(
        "<IIIIIIHHI", len(entries), virtual_address, raw_size, raw_offset, 0, 0, 0, 0,
        IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ)

    struct.pack_into("<H", data, pe.FILE_HEADER.get_field_absolute_offset("NumberOfSections"),
                     pe.FILE_HEADER.NumberOfSections + 1)
    struct.pack_into("<I", data, header.get_field_absolute_offset("SizeOfInitializedData"),
                     header.SizeOfInitializedData + raw_size)
    struct.pack_into("<I", data, header.get_field_absolute_offset("SizeOfImage"),
                     align_up(virtual_address + len(entries), header.SectionAlignment))
    struct.pack_into("<Q", data, table_field, header.ImageBase + virtual_address)
    struct.pack_into("<Q", data, count_field, len(table))

    completed = pefile.PE(data=bytes(data), fast_load=True)
    struct.pack_into("<I", data, header.get_field_absolute_offset("CheckSum"), completed.generate_checksum())
    with open(path, "wb") as image:
        image.write(data)
    return len(missing)


def main(argv):
    if argv[:2] == ["--link", "--"]:
        # As a linker launcher: the link first, then its output completed.
        link = argv[2:]
        status = subprocess.run(link).returncode
        if status != 0:
            return status
        outputs = [link[i + 1] for i, argument in enumerate(link[:-1]) if argument == "-o"]
        if not outputs:
            print("CompleteGuardTable.py: the link command names no output (-o)", file=sys.stderr)
            return 1
        paths = outputs[-1:]
    elif len(argv) == 1 and not argv[0].startswith("-"):
        paths = argv
    else:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        for path in paths:
            complete(path)
    except GuardTableError as error:
        print(f"CompleteGuardTable.py: {paths[0]}: {error}", file=sys.stderr)
        if argv[0] == "--link":
            # Left in place, the output would count as linked at the next build.
            os.remove(paths[0])
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
