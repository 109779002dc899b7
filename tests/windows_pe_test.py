#!/usr/bin/python3
# windows_pe_test.py: the Windows program's defences, read from its PE header and code.
"""windows_pe_test.py BUILT_EXE [SHIPPED_EXE...]

Checks, with python3-pefile, that each program has ASLR (dynamic base, high-entropy
64-bit addresses), DEP (NX compatible) and its relocations (without them the loader
cannot move it, whatever the flags say), and that the stack protector is in it:
the built program (with its symbol table) must define __stack_chk_fail and
__stack_chk_guard (libssp, linked statically) and call __stack_chk_fail from
functions of its own, not only from libssp's. A shipped program (stripped, in the
zip or installed by the MSI) must hold the built program's code byte for byte, so
what was checked in the one is in the other.
"""
import struct
import sys

import pefile

NAME = "windows_pe_test"
WANT = [
    ("IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "ASLR: dynamic base"),
    ("IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA", "ASLR: high-entropy addresses"),
    ("IMAGE_DLLCHARACTERISTICS_NX_COMPAT", "DEP: NX compatible"),
]


def fail(msg):
    print(f"{NAME}: FAIL: {msg}", file=sys.stderr)
    sys.exit(1)


def step(msg):
    print(f"{NAME}: {msg}")


def header(path, pe):
    """The ASLR, DEP and relocation checks, for any of the programs."""
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    for flag, what in WANT:
        if not flags & pefile.DLL_CHARACTERISTICS[flag]:
            fail(f"{path}: no {what} ({flag} is not set; DllCharacteristics 0x{flags:04x})")
    if pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"]:
        fail(
            f"{path}: its relocations are stripped: the loader cannot place it at a random address"
        )
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]])
    blocks = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    relocs = sum(len(b.entries) for b in blocks)
    if relocs == 0:
        fail(f"{path}: no base relocations")
    step(
        f"{path}: DllCharacteristics 0x{flags:04x} (dynamic base, high entropy, NX), "
        f"{relocs} relocations"
    )


def symbols(pe, data):
    """The COFF symbol table: {name: address} of the functions and data it names."""
    fh = pe.FILE_HEADER
    if fh.PointerToSymbolTable == 0 or fh.NumberOfSymbols == 0:
        return None
    table = fh.PointerToSymbolTable
    strings = table + 18 * fh.NumberOfSymbols
    out = {}
    i = 0
    while i < fh.NumberOfSymbols:
        raw = data[table + 18 * i : table + 18 * (i + 1)]
        name, value, section, _type, _cls, aux = struct.unpack("<8sIhHBB", raw)
        if name[:4] == b"\0\0\0\0":
            off = strings + struct.unpack("<I", name[4:])[0]
            name = data[off : data.index(b"\0", off)]
        else:
            name = name.rstrip(b"\0")
        if 0 < section <= len(pe.sections):
            out[name.decode("latin-1")] = (
                pe.OPTIONAL_HEADER.ImageBase + pe.sections[section - 1].VirtualAddress + value
            )
        i += 1 + aux
    return out


def text(pe):
    """The code section: (its address, its bytes)."""
    for s in pe.sections:
        if s.Name.rstrip(b"\0") == b".text":
            return (
                pe.OPTIONAL_HEADER.ImageBase + s.VirtualAddress,
                s.get_data()[: s.Misc_VirtualSize],
            )
    fail("no .text section")


def protector(path, pe, data):
    """The stack protector: libssp in the program, and functions of its own that call it."""
    syms = symbols(pe, data)
    if syms is None:
        fail(f"{path}: no symbol table: give the built program, not a stripped one")
    for s in ("__stack_chk_fail", "__stack_chk_guard"):
        if s not in syms:
            fail(f"{path}: no {s}: built without -fstack-protector-strong (libssp is not in it)")
    base, code = text(pe)
    chk = syms["__stack_chk_fail"]
    # Functions by address, to name the caller of each `call rel32` to __stack_chk_fail.
    funcs = sorted((a, n) for n, a in syms.items() if base <= a < base + len(code))
    callers = set()
    at = code.find(b"\xe8")
    while at >= 0 and at + 5 <= len(code):
        if base + at + 5 + struct.unpack("<i", code[at + 1 : at + 5])[0] == chk:
            caller = max(((a, n) for a, n in funcs if a <= base + at), default=(0, "?"))[1]
            if not caller.startswith("__stack_chk"):
                callers.add(caller)
        at = code.find(b"\xe8", at + 1)
    if not callers:
        fail(
            f"{path}: libssp is linked in, but no function of the program calls __stack_chk_fail: "
            "compiled without -fstack-protector-strong"
        )
    step(
        f"{path}: stack protector: {len(callers)} functions check their canary "
        f"(__stack_chk_guard at 0x{syms['__stack_chk_guard']:x})"
    )
    return code


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    built = sys.argv[1]
    with open(built, "rb") as f:
        data = f.read()
    pe = pefile.PE(data=data)
    header(built, pe)
    code = protector(built, pe, data)
    for shipped in sys.argv[2:]:
        spe = pefile.PE(shipped)
        header(shipped, spe)
        if text(spe)[1] != code:
            fail(f"{shipped}: its code is not {built}'s")
        step(f"{shipped}: the same code as {built}")
    print(f"{NAME}: PASS")


main()
