#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Follows secrets through the compiled code of the library.

Usage: check_secret_flow.py OBJDUMP LIBRARY CONTROLS

LIBRARY is the library as built: an ELF shared object (x86-64, i686 or
AArch64) or a Windows DLL (x86-64 or i686). CONTROLS is a shared object of
planted faults (planted_controls.c) built by the same compiler with the same
code-generation options. Both are read from OBJDUMP's disassembly. A DLL is
read through its own symbols: its export table, the COFF symbols of the
library's source file (camellia.cpp), the pointers to its functions in its
data, import thunks as calls out of the library, and the Windows x64
calling convention.

The roots, examined in this order:
  - the exported functions, with public arguments;
  - every path's entry points: the functions that a path's table of entry
    points (a data object named camellia_path_<name>) points to. The
    exports reach them only through those tables, which no disassembly can
    follow, so each is a root of its own, called by the platform's calling
    convention with the public arguments of the export it serves;
  - every other function of the library whose address is taken (by a
    relocation that stores it, or by an instruction that computes it without
    calling or jumping there: objdump names it, or the analysis finds it
    formed from the GOT's address or as an immediate), with every argument
    secret. One that an earlier root calls directly is examined in both
    contexts (the second time under its name with ADDRESS_TAKEN added):
    through the pointer any caller may pass it a secret.
Every function a root reaches through direct calls and direct jumps (tail
calls included) is examined, starting from what its callers pass it. Calls
through the PLT or an import thunk leave the library and are listed. An
indirect call or jump is followed no further; it is accepted only where the
check can name every target: a function of the object at a constant address
(or one of several, chosen by a conditional move), or an entry point loaded
from a camellia_path_* table, directly or through camellia_selected_path,
every store to which must be one of those tables' addresses. A
function of the library that no root reaches is a finding ("unexamined"),
unless NOT_EXAMINED names it with the reason; the C runtime's start-up and
shut-down code and the PLT are not the library's and are left out.

The table path. Its entry points are the members of the struct TablePath,
and a function that only the table path's roots reach is table-path code.
Its lookups are secret-indexed by design: there every rule holds but the
address rule, and its secret addresses are counted instead of flagged. Where
the library holds the table path, at least one such lookup must be seen, or
the check is blind. A helper that it shares with a constant-time path keeps
every rule. At least one vector path with all of its entry points must be
found, or nothing was checked. In the controls alone, functions named
planted_tablepath_* stand in for the table path; the controls are examined
a second time as a library is, where the stand-in's lookup must be flagged.

What is secret. Every value loaded from memory that is neither the library's
own data at a fixed address nor a stack slot known to hold a public value:
that covers the caller's buffers, reached through the pointer arguments or
any pointer computed from them. The contents of the vector registers when a
function starts (and of every register a function did not receive as an
argument). Every value computed from a secret, and every stack slot a secret
was stored to. An element of SBOX loaded through an index register (the
table path's lookup) is the lookup's result: secret where the index is.
Every load from thread-local memory: an x86 segment-relative operand (with
or without a base) but the two below, every one in a DLL (the TEB), and any
address formed from AArch64's tpidr_el0. A secret one call stores there is
read by another, and the check does not follow it between them.

What is public. The pointer arguments and the other arguments of the
exports and entry points (key_bits, RotBlock's n; on i686 the argument slots
on the stack, found by following the stack pointer through pushes,
subtractions and realignment); stack addresses; constants; values loaded
from the library's data at fixed addresses (its tables, GOT entries, the
path chosen at run time) and through pointers read there (the PathOps
tables: the library keeps no pointer to a caller's buffer in its data); the
stack-protector canary (on Linux %fs:0x28 and %gs:0x14, the only
segment-relative operands that are; the AArch64 guard reached through the
GOT) and its copy in the frame; the thread pointer at %fs:0 or %gs:0 and in
tpidr_el0 (the address, not what it points to); what CPUID and XGETBV
return; the flags when a root starts (no calling convention passes anything
in them); and everything computed from public values alone (loop counters,
pointer comparisons such as a compiler's alias checks). After a call, the
caller holds what the callee left in each register it writes (a compiler may
rely on the others being kept, as GCC's -fipa-ra does) and in the flags, and
any of its frames whose address it passed (in any register but the frame
pointer, or on the stack) may hold, anywhere, what the callee and what it
calls store into frames not their own; a byte of such a frame that the
caller had not written holds that alone (had the callee not written it,
reading it would read an uninitialised variable, which memcheck reports).
Code after a call waits until the callee has been examined, so that no guess
at its results stays in the states passed to other callees. A store at a
public but unknown offset into an array of a frame (a loop counter's index)
may reach any byte of the frame below its return address, not the
arguments above it. The 32-bit PIC idioms (a thunk, mov (%esp),REG; ret, or
a call of the next instruction, which pops it) yield the return address, a
constant. The string instructions (movs, stos, lods, cmps, scas, repeated or
not, either direction flag) move what their source holds over the bytes
their count bounds where it is known, and anywhere in the destination's
frame where it is not.

What is flagged, by kind of finding:
  address     a memory operand (load, store or prefetch, a string
              operation's pointers included) whose base or index register
              carries a secret, however the secret got there (an index, an
              add, a lea, a shift, a reload from the stack);
  branch      a conditional branch whose condition carries a secret (x86
              jcc, loop, jrcxz; AArch64 b.cond, cbz, cbnz, tbz, tbnz), a
              rep prefix repeating a secret number of times, or an indirect
              jump or call through a secret target;
  latency     a division or square root of a secret: x86 div and idiv, the
              SSE and AVX divisions and square roots; AArch64 udiv, sdiv,
              fdiv, fsqrt and the reciprocal estimates frecpe and frsqrte;
              and an x86 bit scan of a secret, bsf, bsr, tzcnt and lzcnt
              (their time follows the operand on some processors, bsf and
              bsr set the flags from it, and tzcnt and lzcnt run as bsf and
              bsr where the processor lacks BMI1 or LZCNT). AArch64's clz is
              not one: a single-cycle data-processing instruction that sets
              no flags, among those whose timing Arm's DIT (data-independent
              timing) makes independent of the data;
  x87         any x87 instruction, which no constant-time code needs and
              whose timing the check does not follow;
  call        a call or jump out of the library, but to the stack
              protector's failure handler (CALLS_OUT_ALLOWED), reached only
              on a corrupted canary; an indirect call or jump to a target
              the check cannot name (above): the GOT entry of another
              module's function, a pointer a call out returned, a TLS
              descriptor's function, a register it cannot follow (the
              run-time's resolver for general-dynamic thread-local memory
              is a call out too); and a store to camellia_selected_path of
              anything but a path table's address;
  table       a store of a value that holds SBOX's content (loaded from
              SBOX, or computed from such values and public constants alone:
              a row, the XOR of two rows, its bytes rotated bitwise as s2
              and s3 take them, or rotated by whole bytes) to writable
              memory: the stack, the library's data, thread-local memory or
              a caller's buffer, by any store, movs and stos included; and
              any load of a copy of SBOX's bytes (eight or more) that the
              compiler put in the constant data, which is a second table
              itself. The bytes a selection (pshufb, tbl, tbx, vpermb,
              vpermi2b, vpermt2b) picks from it with a public control (a
              constant: SBOX reversed, in s4's order) are a copy still; with
              a secret index they are a lookup's result, no longer a copy,
              as is any value combined with a secret;
  unreadable  code the check cannot follow: an indirect jump within a
              function (a jump table's), a branch without a target it can
              find, an instruction or an operand it does not model;
  unexamined  a function of the library that no root reaches.
Conditional moves and selects (cmov, setcc, csel, cset) are not flagged: they
take the same time either way; their result carries the condition's secret.

The analysis is flow-sensitive within each function (a fixpoint over its
basic blocks, joining at merges) and conservative: where it cannot tell, a
value is secret. Each planted control in CONTROLS (and ARCH_CONTROLS for the
library's architecture, ELF_CONTROLS for an ELF object) must be flagged for
its own reason, and the clean ones (public branches, fixed-offset loads, the
table-path stand-in's lookup, a call through the path choice, a secret
stored to thread-local memory) must not be, or the check fails as blind or
broken.
"""
import collections
import os
import re
import subprocess
import sys
import time

# ---------------------------------------------------------------------------
# Abstract values
# ---------------------------------------------------------------------------
# ('S',)           secret
# ('T',)           public, holds SBOX's content (see "table" above)
# ('P',)           public, nothing more known
# ('L',)           public, loaded from the library's data: a pointer in it
#                  points to more of the library's data (the library keeps no
#                  pointer to a caller's buffer in its data)
# ('K', n)         public constant n (an immediate, an address of the object)
# ('F', frame, o)  the address o bytes above the start of a stack frame
# ('FX', frame)    an address somewhere in a stack frame (frame None: any)
# ('C',), ('G',)   the canary and the address of the global holding it
# ('TP',)          the thread pointer, or an offset from it
# ('E',), ('PT',), ('FN',)  named targets of indirect calls (ENTRY below)
# ('FL', frame)    (an address only) somewhere in a frame's own arrays
S, T, P, L = ("S",), ("T",), ("P",), ("L",)
# The stack-protector canary and its copy in a frame: public. A store at an
# unknown place in the frame is not taken to overwrite the copy (had it done
# so, the check at return would stop the program). GUARD is the address of
# the canary where it is a global (AArch64's __stack_chk_guard).
CANARY, GUARD = ("C",), ("G",)
# The thread pointer (AArch64's tpidr_el0) and addresses formed from it:
# thread-local memory, as an x86 segment-relative operand reaches.
TP = ("TP",)
# Named targets of an indirect call: ENTRY is a pointer loaded from a path's
# table of entry points, PATH the address of one of those tables (loaded
# from camellia_selected_path, or one of several chosen), FUNCTION one of
# several functions of the object (a conditional move of two addresses).
ENTRY, PATH, FUNCTION = ("E",), ("PT",), ("FN",)
# What a function returns beyond its registers (Analysis.rets): its flags,
# and what it stores into frames not its own. LOCALS keys what a store at a
# public offset into a frame's own arrays may have left in its bytes below
# the return address, CALLED what callees passed the frame stored into it
# (both in State.wild).
FLAGS, STORED, LOCALS, CALLED = "flags", "stored", "locals", "called"
SELECTED_PATH = "camellia_selected_path"
# The addresses of the paths' tables and of the functions in the object
# under analysis (set by Analysis): two of them joined are still one of them.
PATH_TABLE_STARTS, FUNCTION_STARTS = set(), set()


def selected(values, index):
    """What a byte selection yields from its operands' values, index the
    indices': picked from SBOX's content by a constant control (an
    immediate or the library's constant data), a copy of it still; by a
    secret index, a secret; by any other public index (one computed from
    SBOX's content, as a key schedule of a fixed key does), a lookup's
    public result."""
    if S in values:
        return S
    if T in values and index[0] in ("K", "L"):
        return T
    return combine([v if v != T else P for v in values])


def join(a, b):
    """Least upper bound of two values: what a register holds after paths
    with a and with b meet."""
    if a == b:
        return a
    if S in (a, b):
        return S
    if T in (a, b):
        return T
    if all(v == PATH or v[0] == "K" and v[1] in PATH_TABLE_STARTS for v in (a, b)):
        return PATH
    if all(v == FUNCTION or v[0] == "K" and v[1] in FUNCTION_STARTS for v in (a, b)):
        return FUNCTION
    if TP in (a, b) or ENTRY in (a, b) or PATH in (a, b) or FUNCTION in (a, b):
        return P  # public, but no longer a thread pointer or a named target
    fa = a[1] if a[0] in ("F", "FX") else False
    fb = b[1] if b[0] in ("F", "FX") else False
    # A stack address on one path and a value that points at no stack frame
    # on the other (a register reused for a constant in a loop): somewhere in
    # that one frame, if anywhere on the stack.
    if fa is False and fb is not False:
        return ("FX", fb)
    if fb is False and fa is not False:
        return ("FX", fa)
    if fa is not False:
        return ("FX", fa if fa == fb else None)
    if {a[0], b[0]} <= {"L", "K"}:
        return L  # one of several constants: never the address of a caller's buffer
    return P


def combine(values, op="other"):
    """What an operation computes from values: secret if any input is;
    otherwise SBOX content if any input is; stack addresses and constants
    are followed through additions, subtractions and lea."""
    values = [P if v[0] == "K" and v[1] is None else v for v in values]
    if S in values:
        return S
    if T in values:
        return T
    frames = [v for v in values if v[0] in ("F", "FX")]
    consts = [v for v in values if v[0] == "K"]
    if op in ("add", "sub", "lea") and TP in values and not frames:
        return TP  # an offset from the thread pointer: thread-local memory
    named = [v for v in values if v in (ENTRY, PATH, FUNCTION)]
    if op in ("add", "sub", "lea") and len(named) == 1 and \
            all(v in named or v == ("K", 0) or named[0] == PATH and v[0] == "K" for v in values):
        # "lea 0x0(%esi),%esi", a no-op; a member's address in a path's table
        return named[0]
    if op in ("add", "sub", "lea"):
        if L in values and all(v == L or v[0] == "K" for v in values):
            return L
        if len(frames) == 1 and len(consts) == len(values) - 1:
            f = frames[0]
            if f[0] == "F":
                k = sum(c[1] for c in consts)
                if op == "sub" and len(values) == 2 and values[0][0] == "K":
                    k = -k  # x86 "sub $k, reg": the immediate comes first
                return ("F", f[1], f[2] + k)
            return f
        if not frames and len(consts) == len(values) and consts:
            if op == "sub" and len(values) == 2:
                return ("K", values[1][1] - values[0][1])
            return ("K", sum(c[1] for c in consts))
    if frames:
        return ("FX", frames[0][1] if len({f[1] for f in frames}) == 1 else None)
    return P


# ---------------------------------------------------------------------------
# The object: symbols, sections, GOT, functions
# ---------------------------------------------------------------------------
FUNCTION_LINE = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSN_LINE = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


class Insn:
    __slots__ = ("addr", "text", "mnem", "ops", "target", "comment", "next_addr", "suffix", "rep")

    def __init__(self, addr, text):
        self.addr = addr
        self.text = text
        self.next_addr = None
        self.suffix = None
        self.rep = False


class Binary:
    """The object as OBJDUMP shows it."""

    def __init__(self, objdump, path, source=None):
        self.path = path
        header = run(objdump, "-f", path)
        self.arch = self._arch(header)
        self.pe = "file format pei-" in header  # a Windows DLL
        self.word = 4 if self.arch == "i686" else 8
        self.objects = {}   # data symbol name -> (address, size)
        self.exports = set()
        self.own = None     # a DLL's functions compiled from `source` (ELF: None)
        self.sections = self._sections(objdump, path)
        if self.pe:
            self._pe_symbols(objdump, path, source)
            self.got = {}
            self.relocated = []
        for line in ([] if self.pe else run(objdump, "-T", path).splitlines()):
            parts = line.split()
            # address flags... section alignment/size [version] name
            if len(parts) >= 6 and re.match(r"^[0-9a-f]+$", parts[0]) and "DF" in line \
                    and "*UND*" not in line and " g " in " %s " % line[:20]:
                self.exports.add(parts[-1])
        for line in ([] if self.pe else run(objdump, "-t", path).splitlines()):
            m = re.match(r"^([0-9a-f]+) (.{7}) (\S+)\s+([0-9a-f]+)\s+(\S+)$", line)
            if m and m.group(3) != "*UND*" and "O" in m.group(2):
                self.objects[m.group(5)] = (int(m.group(1), 16), int(m.group(4), 16))
        if not self.pe:
            self.got = self._got(objdump, path)
        self.rodata = self._rodata(objdump, path)
        sbox = self.objects.get("SBOX")
        self.sbox_bytes = bytes(self.rodata[sbox[0] + k] for k in range(sbox[1])) \
            if sbox and all(sbox[0] + k in self.rodata for k in range(sbox[1])) else None
        self.functions = self._functions(objdump, path)
        if not self.pe:
            self._splice_veneers(objdump, path)
        self.by_addr = {insns[0].addr: name for name, insns in self.functions.items() if insns}
        self.plt = {}
        for name, insns in self.functions.items():
            if name.endswith("@plt") or name in (".plt", ".plt.got", ".plt.sec"):
                for i in insns:
                    self.plt[i.addr] = name
            # A DLL's import thunk: one jump through the import address table
            # (objdump names the slot on x86-64; on i686 its address is in
            # .idata).
            elif self.pe and insns and insns[0].text.startswith("jmp") and (
                    "<__imp_" in insns[0].text or self._in_section(".idata", insns[0].text)):
                self.plt[insns[0].addr] = name + "@import"
        if self.pe:
            self.relocated = self._pe_pointers(objdump, path)

    def _pe_symbols(self, objdump, path, source):
        """A DLL's exports (its export table), data objects and the functions
        compiled from `source` (the COFF symbols that follow its .file entry,
        and the exported ones, which COFF lists apart). COFF symbols carry no
        size: a data object runs to the next symbol of its section, but for
        the tables whose size the check knows."""
        exporting = False
        for line in run(objdump, "-p", path).splitlines():
            if "[Ordinal/Name Pointer] Table" in line:
                exporting = True
                continue
            m = re.match(r"^\s+\[\s*\d+\] (\S+)$", line)
            if exporting and m:
                self.exports.add(m.group(1))
            elif exporting and line.strip():
                exporting = False
        vma = {k + 1: start for k, (_, start, _) in enumerate(self.sections)}
        symbol = re.compile(r"^\[\s*\d+\]\(sec\s+(-?\d+)\)\(fl 0x\w+\)\(ty\s+(\w+)\)\(scl\s+(\d+)\) "
                            r"\(nx \d+\) 0x([0-9a-f]+) (.+)$")
        data, own, in_source = [], set(), False
        for line in run(objdump, "-t", "-C", path).splitlines():
            m = symbol.match(line)
            if not m:
                continue
            section, kind, storage, value, name = int(m.group(1)), m.group(2), int(m.group(3)), \
                int(m.group(4), 16), m.group(5)
            if storage == 103:  # .file: the symbols of one source file follow
                # (its name cut to 14 bytes where longer)
                name = os.path.basename(name)
                in_source = source is not None and (name == source or len(name) == 14 and source.startswith(name))
                continue
            if section < 1 or section not in vma:
                continue
            if kind == "20" and in_source:
                own.add(name)
            elif kind == "0" and storage in (2, 3):
                data.append((section, vma[section] + value, name))
        data.sort()
        for n, (section, address, name) in enumerate(data):
            following = [a for s, a, _ in data[n + 1:] if s == section and a > address]
            size = following[0] - address if following else 0
            if name == "SBOX":
                size = 256
            elif PATH_TABLES.match(name):
                size = min(size, ENTRY_POINTS * self.word) if size else ENTRY_POINTS * self.word
            self.objects[name] = (address, size)
        self.own = own | {name for name in self.exports} | {"DllMain"}

    def _in_section(self, section, text):
        """Whether an absolute memory operand in text lies in section."""
        m = re.search(r"\*0x([0-9a-f]+)\b", text)
        return m is not None and any(name == section and start <= int(m.group(1), 16) < start + size
                                     for name, start, size in self.sections)

    def _pe_pointers(self, objdump, path):
        """A DLL's pointers to its own functions in its data (the image is
        linked at its preferred base, so the words hold the addresses):
        [(where, address)]."""
        pointers = []
        text = run(objdump, "-s", "-j", ".rdata", "-j", ".data", path)
        words = {}
        for line in text.splitlines():
            m = re.match(r"^ ([0-9a-f]+) ((?:[0-9a-f]{8} ?){1,4})", line)
            if m:
                base = int(m.group(1), 16)
                for k, word in enumerate(m.group(2).split()):
                    words[base + 4 * k] = int.from_bytes(bytes.fromhex(word), "little")
        for at, low in words.items():
            value = low if self.word == 4 else low | (words.get(at + 4, 0) << 32)
            if at % self.word == 0 and value in self.by_addr:
                pointers.append((at, value))
        return pointers

    @staticmethod
    def _arch(header):
        if "aarch64" in header:
            return "aarch64"
        if "x86-64" in header:
            return "x86-64"
        if "i386" in header:
            return "i686"
        sys.exit("unsupported architecture:\n" + header)

    def _sections(self, objdump, path):
        result = []
        for line in run(objdump, "-h", path).splitlines():
            m = re.match(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s", line)
            if m:
                result.append((m.group(1), int(m.group(3), 16), int(m.group(2), 16)))
        return result

    def _got(self, objdump, path):
        """GOT entries filled by the dynamic linker: address -> value."""
        symbols = {}
        for line in run(objdump, "-T", path).splitlines():
            parts = line.split()
            if len(parts) >= 6 and re.match(r"^[0-9a-f]+$", parts[0]) and "*UND*" not in line:
                symbols[parts[-1].split("@")[0]] = int(parts[0], 16)
        got, relative = {}, []
        self.relocated = []  # (where, address): a relocation that stores an address of this object
        for line in run(objdump, "-R", path).splitlines():
            m = re.match(r"^([0-9a-f]+)\s+(\S+)\s+(\S+)$", line)
            if not m:
                continue
            at, kind, value = int(m.group(1), 16), m.group(2), m.group(3).split("@")[0]
            if "JUMP_SLOT" in kind:
                continue
            if value.startswith("*ABS*+"):
                got[at] = ("K", int(value[6:], 16))
                self.relocated.append((at, int(value[6:], 16)))
            elif "RELATIVE" in kind:
                relative.append(at)
            elif value == "__stack_chk_guard":
                got[at] = GUARD
            elif value in symbols:
                got[at] = ("K", symbols[value])
            else:
                got[at] = L  # an object of another module
        if relative:  # REL relocations: the value is in the section itself
            words = self._contents(objdump, path)
            for at in relative:
                if at in words:
                    got[at] = ("K", words[at])
                    self.relocated.append((at, words[at]))
        return got

    def address_taken(self):
        """The functions whose address the object takes, and where from: a
        relocation that stores it (a table of function pointers), or an
        instruction that computes it and does not call or jump there (x86:
        objdump's comment names the target; AArch64: an adrp and the add
        that completes it). {function: set of relocation sites}."""
        taken = collections.defaultdict(set)
        for at, address in self.relocated:
            if address in self.by_addr:
                taken[self.by_addr[address]].add(at)
        for name, insns in self.functions.items():
            pages = {}
            for i in insns:
                words = i.text.replace(",", " ").split()
                if not words:
                    continue
                mnem = words[0]
                if self.arch == "aarch64":
                    if mnem == "adrp" and len(words) >= 3:
                        pages[words[1]] = int(words[2], 16)
                    elif mnem == "add" and len(words) >= 4 and words[2] in pages and words[3].startswith("#"):
                        address = pages[words[2]] + int(words[3][1:], 0)
                        if address in self.by_addr:
                            taken[self.by_addr[address]]
                elif "#" in i.text and not mnem.startswith(("call", "jmp", "j", "loop")):
                    m = re.search(r"#\s*(?:0x)?([0-9a-f]+) <", i.text)
                    if m and int(m.group(1), 16) in self.by_addr:
                        taken[self.by_addr[int(m.group(1), 16)]]
        return taken

    def _contents(self, objdump, path):
        words = {}
        text = run(objdump, "-s", "-j", ".got", "-j", ".data.rel.ro", path)
        for line in text.splitlines():
            m = re.match(r"^ ([0-9a-f]+) ((?:[0-9a-f]{8} ?){1,4})", line)
            if m:
                base = int(m.group(1), 16)
                for i, word in enumerate(m.group(2).split()):
                    words[base + 4 * i] = int.from_bytes(bytes.fromhex(word), "little")
        return words

    def _functions(self, objdump, path):
        text = run(objdump, "-d", "-C", "-w", "--no-show-raw-insn", path)
        result, current = {}, None
        for line in text.splitlines():
            m = FUNCTION_LINE.match(line)
            if m and not m.group(2).startswith(".L"):
                current = result.setdefault(m.group(2), [])
                continue
            if m:
                continue  # an assembler's local label kept as a symbol: part of the function
            m = INSN_LINE.match(line)
            if m and current is not None and m.group(2).strip() and \
                    not m.group(2).startswith("(bad)"):
                insn = Insn(int(m.group(1), 16), m.group(2).strip())
                if current:
                    current[-1].next_addr = insn.addr
                current.append(insn)
        return result

    def _splice_veneers(self, objdump, path):
        """Code the linker places after a function, beyond the function's
        size (AArch64 erratum 843419 veneers: an instruction moved out of a
        function, then a branch back), belongs to the function that jumps
        to it, in whose state it runs: objdump lists it under the function
        it follows, so it is cut off there and spliced into each function
        that jumps to it. A veneer that nothing jumps to (the linker may
        relax the instruction in place instead, adrp to adr, and leave the
        veneer behind) is then in no function: like any code that no branch
        reaches, it cannot run without an indirect jump, which the check
        reports where it finds one."""
        sizes = {}
        for line in run(objdump, "-t", path).splitlines():
            m = re.match(r"^([0-9a-f]+) (.{7}) (\S+)\s+([0-9a-f]+)\s+(\S+)$", line)
            if m and "F" in m.group(2) and m.group(3) != "*UND*" and int(m.group(4), 16):
                sizes[int(m.group(1), 16)] = int(m.group(4), 16)
        runs = {}  # first address -> the instructions of one run past a function's end
        for name, insns in self.functions.items():
            if not insns or insns[0].addr not in sizes:
                continue
            end = insns[0].addr + sizes[insns[0].addr]
            inside = [i for i in insns if i.addr < end]
            current = None
            for i in insns[len(inside):]:
                if current is None or i.addr != current[-1].next_addr:
                    current = runs.setdefault(i.addr, [])
                current.append(i)
            self.functions[name] = inside
        if not runs:
            return
        for name, insns in self.functions.items():
            spliced, seen = [], set()
            work = [insn for insn in insns]
            while work:
                insn = work.pop()
                m = re.search(r"\bb(?:\.\w+)?\s+([0-9a-f]+) <", insn.text)
                target = int(m.group(1), 16) if m else None
                if target in runs and target not in seen:
                    seen.add(target)
                    spliced += runs[target]
                    work += runs[target]
            if spliced:
                self.functions[name] = insns + sorted(spliced, key=lambda i: i.addr)

    def in_library_data(self, address):
        return any(start <= address < start + size for _, start, size in self.sections)

    def in_sbox(self, address):
        sbox = self.objects.get("SBOX")
        return sbox is not None and sbox[0] <= address < sbox[0] + sbox[1]

    def copies_sbox(self, address, width):
        """Whether the constant data at address holds width bytes that also
        stand in a row of SBOX: a copy the compiler made of its contents
        (it knows them) is a second table as much as a copy on the stack.
        Eight bytes or more: no shorter run is compared."""
        if width < 8 or self.sbox_bytes is None or \
                any(address + k not in self.rodata for k in range(width)):
            return False
        return bytes(self.rodata[address + k] for k in range(width)) in self.sbox_bytes

    def _rodata(self, objdump, path):
        result = {}
        for line in run(objdump, "-s", "-j", ".rdata" if self.pe else ".rodata", path).splitlines():
            head = line[1:].split("  ", 1)[0].split()
            if len(head) >= 2 and re.match(r"^[0-9a-f]+$", head[0]) and line.startswith(" "):
                at = int(head[0], 16)
                for group in head[1:]:
                    for k in range(0, len(group), 2):
                        result[at] = int(group[k:k + 2], 16)
                        at += 1
        return result


# ---------------------------------------------------------------------------
# Per-function state
# ---------------------------------------------------------------------------
class Regs(dict):
    """A register map that logs every register written into Regs.log (the
    set of the function under analysis)."""
    log = set()

    def __setitem__(self, reg, value):
        Regs.log.add(reg)
        dict.__setitem__(self, reg, value)


class State:
    """Registers, flags and stack slots at one point of a function. Stack
    slots are bytes, keyed by (frame, offset); a frame's 'wild' value is what
    a store to an unknown place in it may have left in any of its bytes."""
    __slots__ = ("regs", "flags", "slots", "wild")

    def __init__(self, regs=None, flags=S, slots=None, wild=None):
        self.regs = Regs(regs if regs is not None else {})
        self.flags = flags
        self.slots = slots if slots is not None else {}
        self.wild = wild if wild is not None else {}

    def copy(self):
        return State(self.regs, self.flags, dict(self.slots), dict(self.wild))

    def key(self):
        return (tuple(sorted(self.regs.items())), self.flags,
                tuple(sorted(self.slots.items(), key=repr)), tuple(sorted(self.wild.items(), key=repr)))


def join_states(a, b, default_slot):
    if a is None:
        return b.copy()
    regs = {r: join(a.regs.get(r, S), b.regs.get(r, S)) for r in set(a.regs) | set(b.regs)}
    slots = {}
    for k in set(a.slots) | set(b.slots):
        d = None
        va = a.slots.get(k)
        vb = b.slots.get(k)
        if va is None or vb is None:
            d = default_slot(*k)
        slots[k] = join(va if va is not None else d, vb if vb is not None else d)
    wild = {f: join(a.wild.get(f, P), b.wild.get(f, P)) for f in set(a.wild) | set(b.wild)}
    return State(regs, join(a.flags, b.flags), slots, wild)


class Finding:
    def __init__(self, kind, function, insn, why):
        self.kind, self.function, self.insn, self.why = kind, function, insn, why

    def __str__(self):
        return "%s: %s: %x: %s   [%s]" % (self.kind, self.function, self.insn.addr, self.insn.text, self.why)


class Memory:
    """A memory operand: base and index registers, displacement, and for
    x86 a segment and rip-relative target."""
    __slots__ = ("base", "index", "scale", "disp", "segment", "absolute", "writeback", "post", "spread")

    def __init__(self, base=None, index=None, scale=1, disp=0):
        self.base, self.index, self.scale, self.disp = base, index, scale, disp
        self.segment = self.absolute = None
        self.writeback = self.post = None
        self.spread = False  # anywhere around the base (a string operation of unknown extent)

    def at(self, offset):
        """The same address plus offset (the next register of a multiple
        load or store)."""
        return Memory(self.base, self.index, self.scale, self.disp + offset)

    def index_value(self, state):
        """The index register's value times the scale: a constant index
        scaled, so that stack slots and table rows are found exactly."""
        if not self.index:
            return None
        v = state.regs.get(self.index, S)
        return ("K", v[1] * self.scale) if v[0] == "K" and v[1] is not None else v


# ---------------------------------------------------------------------------
# The analysis, common to both instruction sets
# ---------------------------------------------------------------------------
class Analysis:
    def __init__(self, binary, isa):
        self.b = binary
        self.isa = isa
        self.entry = {}        # function -> entry State
        self.incoming = {}     # function -> {offset: value} of its stack arguments
        self.rets = {}         # function -> {register: value} at its returns
        self.callers = collections.defaultdict(set)
        self.callees = collections.defaultdict(set)
        self.written = {}      # function -> registers its instructions write
        self.findings = {}
        self.leaves = collections.defaultdict(set)   # function -> PLT names called
        self.roots = set()
        self.secret_arg_roots = set()  # roots called with every argument secret
        self.code = {}         # a function examined as a root of its own -> the function
        # What the function under analysis stores into frames not its own
        # (through pointers its callers pass), joined: None, nothing.
        self.stored_out = None
        self.path_tables = [(at, at + size) for name, (at, size) in binary.objects.items()
                            if PATH_TABLES.match(name)]
        PATH_TABLE_STARTS.clear()
        PATH_TABLE_STARTS.update(lo for lo, _ in self.path_tables)
        FUNCTION_STARTS.clear()
        FUNCTION_STARTS.update(at for at in binary.by_addr if at not in binary.plt)
        choice = binary.objects.get(SELECTED_PATH)
        self.selected_at = choice[0] if choice else None
        self.unnamed_selection = {}  # stores to camellia_selected_path of anything else
        self.computed = set()  # functions' addresses that instructions compute

    def foreign(self, fn, address):
        """Whether a frame address may lie outside fn's own frames' bytes
        below its return address: in a caller's frame, in the arguments its
        caller passed on the stack, or in any frame."""
        frame = address[1]
        if frame is None or frame[0] != fn:
            return True
        return frame[1] == "entry" and address[0] != "FL" and (address[0] == "FX" or address[2] >= 0)

    def stored_by(self, fn, seen=None):
        """What fn and every function it calls may store into frames not
        their own (None: nothing)."""
        seen = set() if seen is None else seen
        if fn in seen:
            return None
        seen.add(fn)
        result = self.rets.get(fn, {}).get(STORED)
        for callee in self.callees.get(fn, ()):
            v = self.stored_by(callee, seen)
            if v is not None:
                result = v if result is None else join(result, v)
        return result

    # -- stack slots ------------------------------------------------------------
    def default_slot(self, frame, offset):
        """A byte of the stack this function has not written: its own
        arguments (above the return address) as its callers passed them, the
        roots' all public; anything below the stack pointer at entry, or in
        a frame of unknown origin, may hold anything."""
        function, kind = frame
        if kind == "entry" and offset >= 0:
            incoming = self.incoming.get(function)
            if incoming is not None and offset in incoming:
                return incoming[offset]
            if function in self.roots and function not in self.secret_arg_roots:
                return P
        return S

    def read_stack(self, state, frame, offset, width):
        value = None
        for o in range(offset, offset + width):
            v = state.slots.get((frame, o))
            if v is None and (frame, CALLED) in state.wild and (o < 0 or frame[1] != "entry"):
                # A byte of its own frame that the function did not write
                # but passed to a callee: what the callee stored. Reading it
                # where the callee did not write it would read an
                # uninitialised variable, which memcheck reports where it
                # reaches a branch or an address.
                v = state.wild[(frame, CALLED)]
            elif v is None:
                v = self.default_slot(frame, o)
            value = v if value is None else join(value, v)
        if value == CANARY:
            return value
        if offset < 0 and (frame, LOCALS) in state.wild:
            value = join(value, state.wild[(frame, LOCALS)])
        return join(value, state.wild.get(frame, value))

    def write_stack(self, state, frame, offset, width, value):
        for o in range(offset, offset + width):
            state.slots[(frame, o)] = value

    # -- memory operands ----------------------------------------------------------
    def access(self, fn, state, insn, mem, width, load, store=None, findings=None):
        """Checks a memory operand's address; returns the loaded value (when
        load) and stores store (when not None)."""
        base = state.regs.get(mem.base, S) if mem.base else None
        index = mem.index_value(state)
        for name, v in (("base", base), ("index", index)):
            if v == S:
                findings.append(Finding("address", fn, insn, "%s register %s carries a secret"
                                        % (name, mem.base if name == "base" else mem.index)))
        if mem.segment and self.isa.canary(mem):
            return CANARY
        if mem.segment and self.isa.thread_pointer(mem):
            return TP if load else None
        if mem.segment or TP in (base, index):
            # Thread-local memory: what any thread stored there, secrets
            # included, which the check does not follow between functions.
            if store == T:
                findings.append(Finding("table", fn, insn, "SBOX's content stored to thread-local memory"))
            return S if load else None
        if base == GUARD and index is None:
            return CANARY
        if base == PATH and index != S:
            # A member of a path's table of entry points, at a public offset
            # (the member chosen by the key length).
            return ENTRY if load else None
        if mem.spread:
            address = ("FX", base[1]) if base[0] in ("F", "FX") else ("KX", base[1]) if base[0] == "K" else base
        elif mem.absolute is not None:
            address = ("K", mem.absolute)
        elif base is None:
            address = P if index is not None else ("K", mem.disp)
        else:
            address = combine([base, ("K", mem.disp)] + ([index] if index is not None else []), "lea")
            if index is not None and base[0] == "K":
                address = ("KX", base[1] + mem.disp)
            elif index is not None and base == L and index != S:
                address = L  # a public offset into the library's data
            elif address[0] == "FX" and base[0] == "F" and base[1][1] == "entry" and index is not None and \
                    index[0] not in ("F", "FX", "K") and base[2] + mem.disp < 0:
                # A public index into an array of the frame (a loop counter):
                # its bytes stay below the return address, as an index that
                # reached the caller's arguments would overflow the array.
                address = ("FL", base[1])
        value = None
        if store == T:
            where = "the stack" if address[0] in ("F", "FX", "FL") else \
                "the library's data" if address[0] in ("K", "KX") or address == L else "a caller's buffer"
            findings.append(Finding("table", fn, insn, "SBOX's content stored to %s" % where))
        if store is not None and address[0] in ("F", "FX", "FL") and self.foreign(fn, address):
            self.stored_out = store if self.stored_out is None else join(self.stored_out, store)
        if address[0] == "FL":
            if store is not None:
                state.wild[(address[1], LOCALS)] = join(state.wild.get((address[1], LOCALS), P), store)
            value = S
        elif address[0] == "F":
            frame, offset = address[1], address[2]
            if store is not None:
                self.write_stack(state, frame, offset, width, store)
            if load:
                value = self.read_stack(state, frame, offset, width)
        elif address[0] == "FX":
            if store is not None:
                frames = [address[1]] if address[1] is not None else \
                    {k[0] for k in state.slots} | set(state.wild) | {(fn, "entry")}
                for f in frames:
                    state.wild[f] = join(state.wild.get(f, P), store)
            value = S
        elif address[0] in ("K", "KX"):
            at = address[1]
            if address[0] == "K" and at == self.selected_at:
                if store is not None and join(store, PATH) != PATH:
                    self.unnamed_selection[(fn, insn.addr)] = Finding(
                        "call", fn, insn, "a store to camellia_selected_path of no path table's address: "
                        "the calls through it cannot be named")
                value = PATH
            elif any(lo <= at < hi for lo, hi in self.path_tables) and index != S:
                value = ENTRY
            elif at in self.b.got and address[0] == "K":
                value = self.b.got[at]
            elif self.b.in_sbox(at) and address[0] == "KX" and width <= 4:
                # One element picked by an index register (the table path's
                # lookup): its result, secret if the index is, not the table.
                value = S if index == S else P
            elif self.b.in_sbox(at):
                value = T
            elif address[0] == "K" and self.b.copies_sbox(at, width):
                findings.append(Finding("table", fn, insn, "a copy of SBOX's bytes in the constant data"))
                value = T
            else:
                value = L
        elif address == L and store is None:
            value = L
        else:
            value = S  # a caller's buffer (or memory only a secret points to)
        return value if load else None

    # -- calls ----------------------------------------------------------------------
    def call_out(self, fn, insn, name, findings):
        """A call or jump out of the object (through the PLT): listed, and a
        finding unless it is the stack protector's failure handler, reached
        only on a corrupted canary."""
        self.leaves[fn].add(name)
        if name.split("@")[0] not in CALLS_OUT_ALLOWED:
            findings.append(Finding("call", fn, insn, "a call out of the library, to %s: code no check "
                                    "of this library sees" % name))

    def call_edge(self, fn, state, callee, sp_shift):
        """Records a call or tail call of callee with state; sp_shift is
        the callee's entry stack pointer relative to the caller's (minus a
        word for a call, which pushes the return address)."""
        self.callers[callee].add(fn)
        self.callees[fn].add(callee)
        entry = state.copy()
        entry.slots, entry.wild = {}, {}
        sp = state.regs.get(self.isa.SP, S)
        incoming = {}
        if sp[0] == "F":
            for o in range(0, 128):
                if o < -sp_shift:
                    incoming[o] = P  # the return address
                else:
                    incoming[o] = self.read_stack(state, sp[1], sp[2] + o + sp_shift, 1)
        else:
            incoming = {o: S for o in range(128)}
        entry.regs[self.isa.SP] = ("F", (callee, "entry"), 0)
        old = self.entry.get(callee)
        new = join_states(old, entry, lambda f, o: S)
        old_in = self.incoming.get(callee)
        new_in = incoming if old_in is None else {o: join(old_in[o], incoming[o]) for o in incoming}
        changed = old is None or new.key() != old.key() or new_in != old_in
        self.entry[callee], self.incoming[callee] = new, new_in
        return changed

    def after_call(self, state, callee):
        """The caller's state once callee returns: its stack pointer and the
        callee-saved registers kept; every register callee (or what it calls)
        writes holding what callee returns in it (secret, for a function
        outside the object, in every register the calling convention lets it
        change); its flags as callee returns them; and any of the caller's
        frames whose address it passes, in a register or on the stack,
        holding what callee (or what it calls) stores into frames not its
        own. (Compilers rely on what a local callee really changes, as GCC's
        -fipa-ra does.)"""
        passed = [v for r, v in state.regs.items() if r not in (self.isa.SP, self.isa.FP)]
        sp = state.regs.get(self.isa.SP, S)
        if sp[0] == "F":
            passed += [state.slots.get((sp[1], sp[2] + o), P) for o in range(128)]
        stored = S if callee is None else self.stored_by(callee)
        for v in passed:
            if v[0] in ("F", "FX") and stored is not None:
                frames = [v[1]] if v[1] is not None else list({k[0] for k in state.slots})
                for f in frames:
                    state.wild[f] = join(state.wild.get(f, P), stored)
                    state.wild[(f, CALLED)] = join(state.wild.get((f, CALLED), stored), stored)
                if callee is None:
                    self.stored_out = S  # code outside the library may have written anywhere
        if callee is None:
            changed = self.isa.clobbered(state.regs)
            rets = {}
        else:
            changed = self.written_by(callee) - self.isa.callee_saved - {self.isa.SP}
            rets = self.rets.get(callee, {})
        for reg in changed:
            v = rets.get(reg, S)
            if v[0] in ("F", "FX"):
                v = S
            state.regs[reg] = v
        state.flags = S if callee is None else rets.get(FLAGS, S)

    def written_by(self, fn, seen=None):
        seen = set() if seen is None else seen
        if fn in seen:
            return set()
        seen.add(fn)
        result = set(self.written.get(fn, ()))
        for callee in self.callees.get(fn, ()):
            result |= self.written_by(callee, seen)
        return result

    # -- one function -------------------------------------------------------------
    def analyse(self, fn):
        insns = self.b.functions[self.code.get(fn, fn)]
        decoded = [self.isa.decode(i) for i in insns]
        addrs = {i.addr: n for n, i in enumerate(insns)}
        starts = {0}
        for n, i in enumerate(decoded):
            if i.target is not None and i.target in addrs:
                starts.add(addrs[i.target])
            if self.isa.ends_block(i) and n + 1 < len(insns):
                starts.add(n + 1)
        starts = sorted(starts)
        block_of = {s: k for k, s in enumerate(starts)}
        ends = starts[1:] + [len(insns)]
        Regs.log = self.written.setdefault(fn, set())
        states = {0: self.entry[fn].copy()}
        work = [0]
        changed_calls = set()
        rets = {}
        self.stored_out = None
        while work:
            k = work.pop()
            # Findings wait for the fixpoint (below): a block's first states
            # are not yet all that can reach it.
            successors = self.run_block(fn, decoded, starts[k], ends[k], states[k].copy(), [],
                                        changed_calls, rets)
            for succ_index, succ_state in successors:
                s = block_of[succ_index]
                old = states.get(s)
                new = join_states(old, succ_state, self.default_slot)
                if old is None or new.key() != old.key():
                    states[s] = new
                    if s not in work:
                        work.append(s)
        # The fixpoint's states found; one more pass over every block
        # collects the findings from them.
        findings = []
        for k in range(len(starts)):
            if k in states:
                self.run_block(fn, decoded, starts[k], ends[k], states[k].copy(), findings,
                               changed_calls, rets)
                continue
            # Code that no followed branch reaches (a jump table's targets,
            # say) would go unexamined: only padding may be left over.
            code = [i for i in decoded[starts[k]:ends[k]] if not self.isa.padding(i)]
            if code:
                findings.append(Finding("unreadable", fn, code[0],
                                        "reached by no branch the check follows (%d instructions)"
                                        % len(code)))
        if self.stored_out is not None:
            rets[STORED] = self.stored_out
        seen = set()
        self.findings[fn] = [f for f in findings if not ((f.kind, f.insn.addr) in seen
                                                         or seen.add((f.kind, f.insn.addr)))]
        return changed_calls, rets

    def run_block(self, fn, decoded, start, end, state, findings, changed_calls, rets):
        for n in range(start, end):
            i = decoded[n]
            outcome = self.isa.step(self, fn, i, state, findings)
            kind = outcome[0]
            if kind == "next":
                continue
            if kind == "call":
                callee = outcome[1]
                if callee is not None:
                    if self.call_edge(fn, state, callee, -self.b.word):
                        changed_calls.add(callee)
                if self.isa.after_call_fixup(self, state, i, callee):
                    continue
                if callee is not None and callee not in self.rets:
                    # What follows waits until callee is examined: its
                    # callers are examined again then, so that no guess at
                    # what it returns reaches the states they pass on to
                    # other callees (which only ever grow).
                    return []
                self.after_call(state, callee)
                continue
            if kind == "ret":
                for reg in state.regs:
                    rets[reg] = join(rets.get(reg, state.regs[reg]), state.regs[reg])
                rets[FLAGS] = join(rets.get(FLAGS, state.flags), state.flags)
                return []
            if kind == "stop":
                return []
            if kind == "jump":  # (jump, target, conditional)
                target, conditional = outcome[1], outcome[2]
                succ = []
                if target is not None:
                    if target in self.b.by_addr and self.b.by_addr[target] != fn:
                        callee = self.b.by_addr[target]
                        if self.call_edge(fn, state, callee, 0):
                            changed_calls.add(callee)
                    elif target in self.b.plt:
                        self.call_out(fn, decoded[n], self.b.plt[target], findings)
                    else:
                        idx = next((m for m, d in enumerate(decoded) if d.addr == target), None)
                        if idx is None:
                            findings.append(Finding("unreadable", fn, decoded[n],
                                                    "jumps to no instruction start the check knows"))
                        else:
                            succ.append((idx, state.copy()))
                if conditional and n + 1 < len(decoded):
                    succ.append((n + 1, state.copy()))
                return succ
        return [(end, state)] if end < len(decoded) else []

    # -- the whole object ---------------------------------------------------------
    def run(self, exports, entry_points, others=()):
        """Examines what the exports reach, then each entry point that they
        do not reach directly: those are called through a function pointer,
        by the platform's calling convention, with public arguments (a path's
        entry points, with the arguments of the export they serve). Then any
        other function whose address is taken, with every argument secret.
        A function the earlier roots reach starts from what they pass it (a
        compiler may give a function whose callers it all sees a convention
        of its own, as GCC's regparm for i686). A function whose address is
        taken and which an earlier root reaches is examined a second time
        under a name of its own (ADDRESS_TAKEN), with every argument secret:
        the pointer may reach any caller."""
        done = set(exports) | set(entry_points)
        phases = [(exports, True), (entry_points, True), (others, False)]
        while phases:
            phase, public = phases.pop(0)
            done |= set(phase)
            roots = []
            for fn in phase:
                if fn in self.entry and public:
                    continue
                if fn in self.entry:
                    self.code[fn + ADDRESS_TAKEN] = fn
                    fn += ADDRESS_TAKEN
                roots.append(fn)
            self.roots |= set(roots)
            if not public:
                self.secret_arg_roots |= set(roots)
            Regs.log = set()
            for fn in roots:
                self.entry[fn] = self.isa.root_state(fn, public)
            self.fixpoint(roots)
            # Addresses that only the analysis finds computed (32-bit code
            # forms them from the GOT's address or as immediates, which
            # objdump does not name): more functions whose address is taken.
            late = sorted({self.b.by_addr[at] for at in self.computed} - done)
            if not phases and late:
                phases.append((late, False))
        return self.findings

    def reached_from(self, roots):
        """The functions each root reaches: {function: set of roots}."""
        reach = collections.defaultdict(set)
        for root in roots:
            work, seen = [root], {root}
            while work:
                fn = work.pop()
                reach[fn].add(root)
                for callee in self.callees.get(fn, ()):
                    if callee not in seen:
                        seen.add(callee)
                        work.append(callee)
        return reach

    def fixpoint(self, work):
        work = list(work)
        queued = set(work)
        while work:
            fn = work.pop()
            queued.discard(fn)
            before = set(self.written.get(fn, ()))
            changed, rets = self.analyse(fn)
            if rets != self.rets.get(fn) or self.written[fn] != before:
                self.rets[fn] = rets
                for caller in self.callers[fn]:
                    if caller not in queued:
                        work.append(caller)
                        queued.add(caller)
            for callee in changed:
                if callee not in queued and callee in self.b.functions:
                    work.append(callee)
                    queued.add(callee)


# ---------------------------------------------------------------------------
# x86 (AT&T syntax), 32 and 64 bits
# ---------------------------------------------------------------------------
X86_GPR = {}
for _n in ("ax", "bx", "cx", "dx"):
    for _r in ("r" + _n, "e" + _n, _n, _n[0] + "l", _n[0] + "h"):
        X86_GPR[_r] = "r" + _n
for _n in ("si", "di", "bp", "sp"):
    for _r in ("r" + _n, "e" + _n, _n, _n + "l"):
        X86_GPR[_r] = "r" + _n
for _k in range(8, 16):
    for _s in ("", "d", "w", "b"):
        X86_GPR["r%d%s" % (_k, _s)] = "r%d" % _k
X86_WIDTH = {}
for _r in X86_GPR:
    if _r.startswith("r") and not _r[-1] in "dwb" or _r in ("rsp", "rbp", "rsi", "rdi") or \
            re.match(r"^r\d+$", _r):
        X86_WIDTH[_r] = 8
    elif _r.startswith("e") or _r.endswith("d") and _r[1:-1].isdigit():
        X86_WIDTH[_r] = 4
    elif _r.endswith("l") or _r.endswith("h") and len(_r) == 2 or _r.endswith("b") and _r[0] == "r":
        X86_WIDTH[_r] = 1
    else:
        X86_WIDTH[_r] = 2
X86_PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "lock", "bnd", "notrack", "data16",
                "cs", "ds", "es", "ss", "addr32", "{vex}", "{evex}"}
# Instructions that leave the flags alone (the rest of the integer ones set
# them from their operands).
X86_NO_FLAGS = re.compile(r"^(mov|lea|push|pop|cmov|set|j|call|ret|nop|xchg|bswap|not|cltq|cltd|cqto|"
                          r"cwtl|cbtw|endbr|leave|cpuid|xgetbv|ud2|hlt|int3|prefetch|[lsm]fence|pause)")
X86_FLAGS_ONLY = re.compile(r"^(cmp|test|bt|v?u?comis|v?ptest|kortest|ktest)")
X86_MOVES = re.compile(r"^(mov|vmov|lddqu|vlddqu|vbroadcast|vpbroadcast|pmov[sz]x|vpmov[sz]x|cvt|vcvt|"
                       r"vextract|extract|pextr|vpextr|movbe|kmov)")
X86_VECTOR = re.compile(r"%(x|y|z)mm\d+|%mm\d|%k[0-7]")
X86_READS_DEST_3OP = re.compile(r"^(vpermi2|vpermt2|vpternlog|vfn?m(add|sub)|vpshldv|vpshrdv|vpdp|"
                                r"vpmadd52|vgf2p8|vpinsr|vinsert|vmovs[sd]$|vmovhp|vmovlp)")
X86_MERGE_MOVES = re.compile(r"^(movs[sd]|movlp|movhp|movlhps|movhlps|pinsr|insertps)$")
# Integer instructions that objdump may print with an operand-size suffix
# (always, for llvm-objdump): "xorl" is "xor" on 32 bits.
X86_SUFFIXED = {"mov", "add", "sub", "xor", "and", "or", "cmp", "test", "lea", "push", "pop", "xchg",
                "shl", "shr", "sar", "sal", "rol", "ror", "inc", "dec", "neg", "not", "imul", "mul",
                "div", "idiv", "adc", "sbb", "bt", "bts", "btr", "btc", "call", "jmp", "ret", "movabs",
                "bswap", "nop", "shld", "shrd", "leave", "pushf", "popf", "cmpxchg", "xadd", "rcl", "rcr",
                "movzb", "movzw", "movsb", "movsw", "movsl", "tzcnt", "lzcnt", "popcnt", "andn", "bsf", "bsr"}
X86_CONDJUMP = re.compile(r"^(j(?!mp)[a-z]+|loop\w*)$")
# Arithmetic whose time depends on its operands' values: the integer divide
# (below, with mul) and SSE/AVX divide and square root.
X86_VARIABLE_LATENCY = re.compile(r"^v?(div|sqrt)(ss|sd|ps|pd|sh|ph)$")
# The x87 unit: no constant-time code has any use for it, and its timing is
# not followed, so any x87 instruction is a finding.
X86_X87 = re.compile(r"^f[a-z0-9]+$")
# Bit scans: on some processors their time depends on the operand, and bsf
# and bsr leave the flags (and a zero operand's result) to its value; tzcnt
# and lzcnt run as bsf and bsr where the processor lacks BMI1 or LZCNT.
X86_BIT_SCANS = ("bsf", "bsr", "tzcnt", "lzcnt")
# Byte and word selections, and which operand (AT&T order) holds the indices.
X86_SELECTIONS = {"pshufb": 0, "vpshufb": 0, "vpermb": 1, "vpermw": 1, "vpermi2b": 2, "vpermi2w": 2,
                  "vpermt2b": 1, "vpermt2w": 1}
X86_ZEROING = re.compile(r"^(xor|sub|sbb|v?pxor[dq]?|v?xorp[sd]|v?psub[bwdq]|v?pcmpeq[bwdq]|kxor[bwdq])$")


def x86_reg(name):
    name = name.lstrip("%")
    if name in X86_GPR:
        return X86_GPR[name]
    m = re.match(r"^([xyz])mm(\d+)$", name)
    if m:
        return "v" + m.group(2)
    return name


def x86_width_of(op):
    name = op.lstrip("%")
    if name in X86_WIDTH:
        return X86_WIDTH[name]
    return {"x": 16, "y": 32, "z": 64}.get(name[0], 8) if "mm" in name else 8


def split_operands(text):
    ops, depth, cur = [], 0, ""
    for ch in text:
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        if ch == "," and depth == 0:
            ops.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        ops.append(cur.strip())
    return ops


class X86:
    def __init__(self, binary):
        self.b = binary
        self.bits = 64 if binary.arch == "x86-64" else 32
        self.SP, self.FP = "rsp", "rbp"
        # The calling conventions: System V's and, in a DLL, Windows' (whose
        # callees also keep rsi, rdi and xmm6 to xmm15); 32-bit arguments are
        # on the stack.
        win64 = binary.pe and self.bits == 64
        self.ARGS = ("rcx", "rdx", "r8", "r9") if win64 else \
            ("rdi", "rsi", "rdx", "rcx", "r8", "r9") if self.bits == 64 else ()
        self.RESULTS = ("rax", "rdx", "v0", "v1")
        gprs = ["rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp"] + \
            (["r%d" % k for k in range(8, 16)] if self.bits == 64 else [])
        self.gprs = gprs
        self.vectors = ["v%d" % k for k in range(32 if self.bits == 64 else 8)] + \
            ["mm%d" % k for k in range(8)] + ["k%d" % k for k in range(8)]
        self.callee_saved = {"rbx", "rbp", "rsp"} | ({"r12", "r13", "r14", "r15"} if self.bits == 64
                                                     else {"rsi", "rdi"})
        if win64:
            self.callee_saved |= {"rsi", "rdi"} | {"v%d" % k for k in range(6, 16)}
        self.thunks = {}
        for name, insns in binary.functions.items():
            if len(insns) >= 2 and insns[1].text.split()[0] == "ret":
                m = re.match(r"^mov\s+\(%esp\),%(e\w\w)$", insns[0].text)
                if m:
                    self.thunks[name] = x86_reg(m.group(1))

    def root_state(self, fn, public_args=True):
        # No calling convention passes anything in the flags: what a root
        # finds there is its caller's, left from code outside the library.
        state = State(flags=P)
        for r in self.gprs + self.vectors:
            state.regs[r] = S
        for r in self.ARGS:
            state.regs[r] = P if public_args else S
        state.regs["rsp"] = ("F", (fn, "entry"), 0)
        state.regs["df"] = ("K", 0)  # both calling conventions start a function with it clear
        return state

    def clobbered(self, regs):
        return [r for r in self.gprs + self.vectors if r not in self.callee_saved]

    def string_op(self, an, fn, i, state, findings):
        """movs, stos, lods, cmps and scas, repeated or not: rsi and rdi
        step by the element's width, down where the direction flag is set
        (both ways where the check cannot tell). What movs copies and stos
        fills is what the source holds, SBOX's content and secrets alike,
        over the bytes the count bounds where it is known, and anywhere in
        the destination's frame where not."""
        mn = i.mnem
        each = {"b": 1, "w": 2, "l": 4, "q": 8}.get(mn[4:5]) or \
            max([x86_width_of(o) for o in i.ops if o.startswith("%") and ":" not in o] or [8])
        reads, writes = mn.startswith(("movs", "lods", "cmps")), mn.startswith(("movs", "stos"))
        for reg, used in (("rsi", reads), ("rdi", writes or mn.startswith("scas"))):
            if used and state.regs.get(reg, S) == S:
                findings.append(Finding("address", fn, i, "string operation through a secret %s" % reg))
        count = state.regs.get("rcx", S) if i.rep else ("K", 1)
        if count == S:
            findings.append(Finding("branch", fn, i, "repeated a secret number of times"))
        n = count[1] if count[0] == "K" and count[1] is not None and 0 < count[1] <= 4096 else None
        df = state.regs.get("df", S)
        downs = [df[1] == 1] if df[0] == "K" and df[1] in (0, 1) else [False, True]
        # The bytes covered, relative to the register, for each direction.
        spans = [(-(n - 1) * each if down else 0, n * each) for down in downs] if n else None

        def read():
            if spans is None:
                first = an.access(fn, state, i, Memory("rsi"), each, True, findings=findings)
                return S if first[0] in ("F", "FX") or state.regs.get("rsi", S)[0] in ("F", "FX") else first
            values = [an.access(fn, state, i, Memory("rsi", disp=lo), size, True, findings=findings)
                      for lo, size in spans]
            return values[0] if len(values) == 1 else join(*values)

        value = read() if reads else state.regs.get("rax", S)
        if writes:
            if spans is not None and len(spans) == 1:
                an.access(fn, state, i, Memory("rdi", disp=spans[0][0]), spans[0][1], False, value, findings)
            else:  # an unknown extent or direction: anywhere the destination reaches
                spread = Memory("rdi")
                spread.spread = True
                an.access(fn, state, i, spread, each, False, value, findings)
        if mn.startswith("lods"):
            state.regs["rax"] = value
        if mn.startswith(("cmps", "scas")):
            state.flags = combine([value, state.regs.get("rax", S)])
        for reg, used in (("rsi", reads), ("rdi", writes or mn.startswith("scas"))):
            if used:
                step = ("K", (-n if downs == [True] else n) * each) if n and len(downs) == 1 else P
                state.regs[reg] = combine([state.regs.get(reg, S), step], "add")
        if i.rep:
            state.regs["rcx"] = ("K", 0)
        return ("next",)

    def canary(self, mem):
        """The stack protector's slot in the thread's control block, on
        Linux: %fs:0x28 (x86-64), %gs:0x14 (i686). Every other
        segment-relative operand, and any in a DLL (the TEB), is
        thread-local memory."""
        slot = ("fs", 0x28) if self.bits == 64 else ("gs", 0x14)
        at = mem.absolute if mem.absolute is not None else mem.disp
        return not self.b.pe and mem.base is None and mem.index is None and (mem.segment, at) == slot

    def thread_pointer(self, mem):
        """The word at the segment's base on Linux, %fs:0 or %gs:0: the
        thread pointer itself, from which the code forms addresses of
        thread-local memory."""
        at = mem.absolute if mem.absolute is not None else mem.disp
        return not self.b.pe and mem.base is None and mem.index is None and at == 0 and \
            mem.segment == ("fs" if self.bits == 64 else "gs")

    def named(self, target):
        """Whether an indirect call's or jump's target is one the check can
        name: a path's entry point, loaded from its table, or a function of
        the object at a constant address."""
        return target in (ENTRY, FUNCTION) or target[0] == "K" and target[1] in FUNCTION_STARTS

    def after_call_fixup(self, analysis, state, insn, callee):
        """The 32-bit PIC idiom: a call whose callee only copies its return
        address into a register (and changes nothing else)."""
        if callee in self.thunks:
            state.regs[self.thunks[callee]] = ("K", insn.next_addr)
            return True
        return False

    @staticmethod
    def padding(i):
        """Fill between functions and blocks: nops, and the forms of them
        that name a register twice ("xchg %ax,%ax", "lea 0x0(%esi,%eiz,1),%esi")."""
        if i.mnem.startswith("nop") or i.mnem in ("int3", "ud2", "hlt"):
            return True
        if i.mnem in ("xchg", "mov") and len(i.ops) == 2 and i.ops[0] == i.ops[1]:
            return True
        return i.mnem == "lea" and len(i.ops) == 2 and \
            re.match(r"^0x0\(%s(,%%[er]iz,1)?\)$" % re.escape(i.ops[1]), i.ops[0]) is not None

    def ends_block(self, i):
        return i.mnem.startswith("j") or i.mnem.startswith("ret") or i.mnem in ("ud2", "hlt") or \
            i.mnem.startswith("loop")

    def decode(self, insn):
        text = insn.text
        comment = None
        if "#" in text:
            text, comment = text.split("#", 1)
        words = text.split()
        # objdump spells out a REX prefix it finds redundant ("rex.W jmp").
        while words and (words[0] in X86_PREFIXES or words[0].startswith(("{", "rex"))):
            insn.rep = insn.rep or words[0].startswith("rep")
            words.pop(0)
        insn.mnem = words[0] if words else "nop"
        if insn.mnem[-1:] in ("b", "w", "l", "q") and insn.mnem[:-1] in X86_SUFFIXED and words[1:]:
            insn.suffix = insn.mnem[-1]
            insn.mnem = insn.mnem[:-1]
        elif insn.mnem in ("callq", "retq", "jmpq", "calll", "retl", "jmpl", "leaveq", "leavel"):
            insn.mnem = insn.mnem[:-1]
        rest = " ".join(words[1:])
        insn.target = None
        insn.comment = comment
        m = re.match(r"^(?:0x)?([0-9a-f]+) <", rest)
        if m:
            insn.target = int(m.group(1), 16)
            insn.ops = []
        else:
            insn.ops = split_operands(rest) if rest else []
        if comment:
            m = re.match(r"\s*(?:0x)?([0-9a-f]+)", comment)
            insn.comment = int(m.group(1), 16) if m else None
        return insn

    def memory(self, op, insn):
        op = re.sub(r"\{[^}]*\}", "", op)  # an EVEX broadcast, "{1to16}"
        m = re.match(r"^(?:%(fs|gs):)?(-?(?:0x)?[0-9a-f]*)\((%\w+)?(?:,(%\w+)(?:,(\d))?)?\)$", op)
        mem = Memory()
        if m:
            mem.segment = m.group(1)
            mem.disp = int(m.group(2), 0) if m.group(2) and m.group(2) != "-" else 0
            if m.group(3) == "%rip" or m.group(3) == "%eip":
                mem.absolute = insn.comment
            elif m.group(3):
                mem.base = x86_reg(m.group(3))
            if m.group(4) and m.group(4) not in ("%eiz", "%riz"):
                mem.index = x86_reg(m.group(4))
                mem.scale = int(m.group(5) or 1)
            return mem
        m = re.match(r"^(?:%(fs|gs):)?(0x[0-9a-f]+|\d+)$", op)
        if m:
            mem.segment = m.group(1)
            mem.absolute = int(m.group(2), 0)
            return mem
        return None

    def width(self, i, reg_ops):
        mn = i.mnem
        if mn in ("movzb", "movsb") and i.suffix or mn.startswith(("movzb", "movsb")) and len(mn) > 5:
            return 1
        if mn in ("movzw", "movsw") and i.suffix or mn.startswith(("movzw", "movsw")) and len(mn) > 5:
            return 2
        if mn == "movsl" and i.suffix:
            return 4
        if mn in ("movslq", "movd", "vmovd", "movss", "vmovss", "pinsrd", "vpinsrd", "pextrd", "vpextrd",
                  "vbroadcastss", "vpbroadcastd"):
            return 4
        if mn in ("movq", "vmovq", "movsd", "vmovsd", "movlps", "movhps", "movlpd", "movhpd", "vmovlps",
                  "vmovhps", "pinsrq", "vpinsrq", "pextrq", "vpextrq", "vbroadcastsd", "vpbroadcastq",
                  "movddup", "vmovddup"):
            return 8
        if mn in ("pinsrb", "vpinsrb", "pextrb", "vpextrb", "vpbroadcastb"):
            return 1
        if mn in ("pinsrw", "vpinsrw", "pextrw", "vpextrw", "vpbroadcastw"):
            return 2
        if mn.startswith(("vextracti128", "vextractf128", "vinserti128", "vinsertf128", "vbroadcasti128",
                          "vextracti32x4", "vextracti64x2", "vbroadcasti32x4")):
            return 16
        if mn.startswith(("vextracti64x4", "vextracti32x8", "vinserti64x4")):
            return 32
        if i.suffix and mn not in ("movzb", "movzw", "movsb", "movsw", "movsl"):
            return {"b": 1, "w": 2, "l": 4, "q": 8}[i.suffix]
        if reg_ops:
            return max(x86_width_of(r) for r in reg_ops)
        return 8

    def value(self, state, op, insn):
        op = op.split("{")[0]
        if op.startswith("$"):
            try:
                return ("K", int(op[1:], 0))
            except ValueError:
                return P
        if op.startswith("%"):
            return state.regs.get(x86_reg(op), S)
        return None

    def step(self, an, fn, i, state, findings):
        mn = i.mnem
        if mn.startswith("nop") or mn in ("endbr64", "endbr32", "pause", "lfence", "sfence", "mfence",
                                          "vzeroupper", "vzeroall", "emms", "int3"):
            return ("next",)
        if mn in ("ud2", "hlt"):
            return ("stop",)
        if mn in ("ret", "retq", "retl"):
            return ("ret",)
        if mn in ("cpuid", "xgetbv", "rdtsc"):
            for r in ("rax", "rbx", "rcx", "rdx"):
                if mn == "cpuid" or r in ("rax", "rdx"):
                    state.regs[r] = P
            return ("next",)
        ops = [o.lstrip("*") for o in i.ops]
        indirect = any(o.startswith("*") for o in i.ops)
        decorations = [o for o in i.ops if "{" in o]
        # Every memory operand's address is checked, whatever the instruction.
        mems = [(n, self.memory(o, i)) for n, o in enumerate(ops)]
        mems = [(n, m) for n, m in mems if m is not None]
        if mn in ("jmp", "jmpq", "jmpl", "call", "callq", "calll"):
            if indirect:
                if mems:
                    target = an.access(fn, state, i, mems[0][1], self.b.word, True, findings=findings)
                else:
                    target = self.value(state, ops[0], i)
                if target == S:
                    findings.append(Finding("branch", fn, i, "indirect jump through a secret target"))
                elif not self.named(target):
                    findings.append(Finding("call", fn, i, "an indirect call or jump to a target the check "
                                            "cannot name: code no check of this library may see"))
                if mn.startswith("call"):
                    return ("call", None)
                return ("stop",)
            if i.target is None:
                findings.append(Finding("unreadable", fn, i, "no target found: the check cannot follow it"))
                return ("stop",)
            if i.target in self.b.plt:
                an.call_out(fn, i, self.b.plt[i.target], findings)
                if mn.startswith("call"):
                    return ("call", None)
                return ("stop",)
            if mn.startswith("call") and i.target == i.next_addr:
                # clang's 32-bit PIC idiom: a call of the next instruction,
                # which pops its own address, a constant.
                state.regs["rsp"] = combine([state.regs.get("rsp", S), ("K", -self.b.word)], "add")
                an.access(fn, state, i, Memory("rsp"), self.b.word, False, ("K", i.next_addr), findings)
                return ("next",)
            if mn.startswith("call"):
                callee = self.b.by_addr.get(i.target)
                return ("call", callee)
            return ("jump", i.target, False)
        if X86_CONDJUMP.match(mn):
            cond = state.flags
            if mn.startswith("loop") or mn in ("jcxz", "jecxz", "jrcxz"):
                cond = state.regs.get("rcx", S)
            if cond == S:
                findings.append(Finding("branch", fn, i, "condition carries a secret"))
            if i.target is None:
                findings.append(Finding("unreadable", fn, i, "no target found: the check cannot follow it"))
            return ("jump", i.target, True)
        if mn in ("push", "pushq", "pushl", "pushf", "pushfq", "pushfl"):
            size = self.b.word
            v = state.flags if mn.startswith("pushf") else \
                (an.access(fn, state, i, mems[0][1], size, True, findings=findings) if mems
                 else self.value(state, ops[0], i))
            sp = combine([state.regs.get("rsp", S), ("K", -size)], "add")
            state.regs["rsp"] = sp
            an.access(fn, state, i, Memory("rsp"), size, False, v, findings)
            return ("next",)
        if mn in ("pop", "popq", "popl", "popf", "popfq", "popfl"):
            size = self.b.word
            v = an.access(fn, state, i, Memory("rsp"), size, True, findings=findings)
            state.regs["rsp"] = combine([state.regs.get("rsp", S), ("K", size)], "add")
            if mn.startswith("popf"):
                state.flags = v
            elif mems:
                an.access(fn, state, i, mems[0][1], size, False, v, findings)
            else:
                state.regs[x86_reg(ops[0])] = v
            return ("next",)
        if mn in ("leave", "leaveq", "leavel"):
            state.regs["rsp"] = state.regs.get("rbp", S)
            state.regs["rbp"] = an.access(fn, state, i, Memory("rsp"), self.b.word, True, findings=findings)
            state.regs["rsp"] = combine([state.regs.get("rsp", S), ("K", self.b.word)], "add")
            return ("next",)
        if mn in ("cltq", "cwtl", "cbtw"):
            return ("next",)
        if mn == "sahf":
            state.flags = state.regs.get("rax", S)
            return ("next",)
        if mn == "lahf":
            state.regs["rax"] = join(state.regs.get("rax", S), state.flags)
            return ("next",)
        if mn in ("cld", "std"):
            state.regs["df"] = ("K", int(mn == "std"))  # the direction of the string operations
            return ("next",)
        if mn in ("clc", "stc", "cmc"):
            return ("next",)  # the flags keep (at least) what they carried
        if mn in ("cltd", "cqto", "cwtd"):
            state.regs["rdx"] = state.regs.get("rax", S)
            return ("next",)
        if re.match(r"^(stos|movs|lods|cmps|scas)[bwlq]?$", mn) and \
                (not ops or any("%es:" in o or "%ds:" in o for o in ops)):
            return self.string_op(an, fn, i, state, findings)
        # mul, div and imul with one operand read and write rax and rdx; a
        # divide takes a time that depends on its operands.
        if mn.rstrip("bwlq") in ("mul", "div", "idiv", "imul") and len(ops) == 1:
            src = an.access(fn, state, i, mems[0][1], 8, True, findings=findings) if mems else \
                self.value(state, ops[0], i)
            operands = [src, state.regs.get("rax", S), state.regs.get("rdx", S)]
            if mn.rstrip("bwlq") in ("div", "idiv") and S in operands:
                findings.append(Finding("latency", fn, i, "a division of or by a secret"))
            v = combine(operands)
            state.regs["rax"] = state.regs["rdx"] = v
            state.flags = v
            return ("next",)

        if X86_X87.match(mn):
            findings.append(Finding("x87", fn, i, "x87 arithmetic, which the constant-time code never needs"))
            return ("next",)
        if not ops:
            findings.append(Finding("unreadable", fn, i, "an instruction the check does not model"))
            return ("next",)
        vector = bool(X86_VECTOR.search(i.text))
        # Zeroing idioms: the result does not depend on the operand.
        regs_only = [o.split("{")[0] for o in ops]
        if X86_ZEROING.match(mn) and not mems and len(regs_only) >= 2 and \
                len(set(regs_only[-2:] if len(regs_only) == 2 else regs_only[:2])) == 1:
            state.regs[x86_reg(regs_only[-1])] = ("K", 0)
            if not vector:
                state.flags = P
            return ("next",)

        unreadable = [o for o in ops if not o.startswith(("%", "$")) and self.memory(o, i) is None]
        if unreadable:
            findings.append(Finding("unreadable", fn, i, "operand %s not understood" % unreadable[0]))
        flags_only = bool(X86_FLAGS_ONLY.match(mn))
        dest = ops[-1] if ops and not flags_only else None
        move = bool(X86_MOVES.match(mn)) and not X86_MERGE_MOVES.match(mn) and \
            not (mn in ("movss", "movsd") and not mems)
        reads_dest = not flags_only and not move and not mn.startswith(("lea", "set")) and \
            not (mn.startswith("v") and len(ops) >= 3 and not X86_READS_DEST_3OP.match(mn)) and \
            not (mn.startswith("imul") and len(ops) == 3)
        masked = [d for d in decorations if "{%k" in d]
        if masked and "{z}" not in "".join(decorations):
            reads_dest = True
        reg_ops = [o.split("{")[0] for o in ops if o.startswith("%")]
        width = self.width(i, reg_ops)
        values = []
        dest_mem = None
        for n, o in enumerate(ops):
            is_mem = any(n == mn_ for mn_, _ in mems)
            if is_mem:
                mem = next(m for mn_, m in mems if mn_ == n)
                if mn.startswith("lea"):
                    base = state.regs.get(mem.base, S) if mem.base else None
                    index = mem.index_value(state)
                    if mem.absolute is not None:
                        values.append(("K", mem.absolute))
                    else:
                        values.append(combine([v for v in (base, index) if v is not None]
                                              + [("K", mem.disp)], "lea"))
                    continue
                if o is dest and not flags_only:
                    dest_mem = mem
                    if reads_dest:
                        values.append(an.access(fn, state, i, mem, width, True, findings=findings))
                    continue
                if n == len(ops) - 1 and mn.startswith("prefetch"):
                    an.access(fn, state, i, mem, width, False, findings=findings)
                    continue
                values.append(an.access(fn, state, i, mem, width, True, findings=findings))
            elif o is not dest or reads_dest or flags_only:
                v = self.value(state, o, i)
                if v is not None:
                    values.append(v)
        for d in masked:
            values.append(state.regs.get(x86_reg(d.split("{%")[1].split("}")[0]), S))
        if mn.startswith(("cmov", "set", "adc", "sbb", "rcl", "rcr")):
            values.append(state.flags)
        if X86_VARIABLE_LATENCY.match(mn) and S in values:
            findings.append(Finding("latency", fn, i, "a division or square root of a secret"))
        if mn in X86_BIT_SCANS and S in values:
            findings.append(Finding("latency", fn, i, "a bit scan of a secret"))
        op = "add" if mn.startswith(("add", "inc")) else "sub" if mn.startswith(("sub", "dec")) else \
            "lea" if mn.startswith("lea") else "and" if mn.startswith("and") else "other"
        if mn.startswith(("inc", "dec")):
            values.append(("K", 1))
        if mn in X86_SELECTIONS and len(ops) > X86_SELECTIONS[mn]:
            control = ops[X86_SELECTIONS[mn]]
            mem = self.memory(control, i)
            result = selected(values, an.access(fn, state, i, mem, width, True, findings=findings) if mem
                              else self.value(state, control, i))
        elif mn.startswith("cmov") and len(values) == 3:
            result = S if state.flags == S else join(values[0], values[1])
        elif move and len(values) == 1:
            result = values[0]
        elif mn.startswith("lea"):
            result = values[0] if values else P
        else:
            result = combine(values, op) if values else P
        if (mn.startswith(("lea", "add")) or move) and result[0] == "K" and result[1] in FUNCTION_STARTS:
            an.computed.add(result[1])
        if not vector and not X86_NO_FLAGS.match(mn):
            state.flags = combine(values) if values else P
        if flags_only or mn.startswith("prefetch"):
            return ("next",)
        if mn.startswith("xchg") and len(ops) == 2:
            a, b_ = ops
            va, vb = values[0], values[1] if len(values) > 1 else values[0]
            for o, v in ((a, vb), (b_, va)):
                m_ = self.memory(o, i)
                if m_:
                    an.access(fn, state, i, m_, width, False, v, findings)
                else:
                    state.regs[x86_reg(o)] = v
            return ("next",)
        if dest is None:
            return ("next",)
        if dest_mem is not None:
            an.access(fn, state, i, dest_mem, width, False, result, findings)
            return ("next",)
        if dest.startswith("%"):
            reg = x86_reg(dest.split("{")[0])
            if reg == "rsp" and op == "and":
                result = ("F", (fn, i.addr), 0) if state.regs.get("rsp", S)[0] in ("F", "FX") else S
            partial = x86_width_of(dest.split("{")[0]) < 4 and not vector
            if partial:
                result = join(result, state.regs.get(reg, S))
            state.regs[reg] = result
        return ("next",)


# ---------------------------------------------------------------------------
# AArch64
# ---------------------------------------------------------------------------
A64_STORE = re.compile(r"^(st[rpul]|stn|stx|stlx|st[1-4])")
A64_LOAD = re.compile(r"^(ld[rpu]|ldn|ldx|ldax|ld[1-4]|prfm)")
# Divides and square roots take a time that depends on their operands.
A64_VARIABLE_LATENCY = ("udiv", "sdiv", "fdiv", "fsqrt", "frsqrte", "frecpe")
A64_FLAGS_ONLY = ("cmp", "cmn", "tst", "ccmp", "ccmn", "fcmp", "fcmpe", "fccmp", "fccmpe")
A64_SETS_FLAGS = ("adds", "subs", "ands", "bics", "negs", "adcs", "sbcs", "ngcs")
A64_READS_FLAGS = ("csel", "csinc", "csinv", "csneg", "cset", "csetm", "cinc", "cinv", "cneg", "fcsel",
                   "adc", "sbc", "ngc", "adcs", "sbcs", "ngcs", "ccmp", "ccmn", "fccmp", "fccmpe")
A64_READS_DEST = ("movk", "bfi", "bfxil", "bfm", "ins", "tbx", "sli", "sri", "usra", "ssra", "ursra",
                  "srsra", "bsl", "bit", "bif", "mla", "mls", "fmla", "fmls", "sdot", "udot",
                  "umlal", "smlal", "umlal2", "smlal2", "uadalp", "sadalp", "uaba", "saba")


def a64_reg(name):
    name = name.strip()
    if name in ("sp", "wsp"):
        return "sp"
    m = re.match(r"^[xw](\d+)$", name)
    if m:
        return "x" + m.group(1)
    if name in ("xzr", "wzr"):
        return "zr"
    m = re.match(r"^[vqdshb](\d+)(\.\w+)?(\[\d+\])?$", name)
    if m:
        return "v" + m.group(1)
    return None


def a64_width(name):
    name = name.strip()
    if name.startswith("v"):
        m = re.match(r"^v\d+\.(\d*)([bhsdq])", name)
        if m:
            count = int(m.group(1)) if m.group(1) else 1
            return count * {"b": 1, "h": 2, "s": 4, "d": 8, "q": 16}[m.group(2)]
        return 16
    return {"x": 8, "w": 4, "q": 16, "d": 8, "s": 4, "h": 2, "b": 1}.get(name[:1], 8)


def a64_imm(text):
    text = text.strip().lstrip("#")
    try:
        return int(text, 0)
    except ValueError:
        return None


def a64_list(text):
    """The registers of "{v0.16b-v3.16b}" or "{v0.16b, v1.16b}" or "{v0.b}[3]"."""
    inner = text[text.index("{") + 1:text.index("}")]
    lane = "[" in text[text.index("}"):]
    if "-" in inner:
        a, b = inner.split("-")
        ma, mb = re.match(r"v(\d+)(\.\w+)?", a.strip()), re.match(r"v(\d+)", b.strip())
        regs = ["v%d" % (k % 32) for k in range(int(ma.group(1)), int(mb.group(1)) + 1
                                                 + (32 if int(mb.group(1)) < int(ma.group(1)) else 0))]
        shape = ma.group(2) or ".16b"
    else:
        parts = [p.strip() for p in inner.split(",")]
        regs = [a64_reg(p) for p in parts]
        shape = ("." + parts[0].split(".")[1]) if "." in parts[0] else ".16b"
    each = 1 if lane else a64_width("v0" + shape)
    return regs, each, lane


class A64:
    SP, FP = "sp", "x29"
    RESULTS = ("x0", "x1", "v0", "v1", "v2", "v3")

    def __init__(self, binary):
        self.b = binary
        self.gprs = ["x%d" % k for k in range(31)]
        self.vectors = ["v%d" % k for k in range(32)]
        self.callee_saved = {"x%d" % k for k in range(19, 30)} | {"sp"}

    def root_state(self, fn, public_args=True):
        # No calling convention passes anything in the flags: what a root
        # finds there is its caller's, left from code outside the library.
        state = State(flags=P)
        for r in self.gprs + self.vectors:
            state.regs[r] = S
        for k in range(8):
            state.regs["x%d" % k] = P if public_args else S
        state.regs["x29"] = P
        state.regs["x30"] = P
        state.regs["sp"] = ("F", (fn, "entry"), 0)
        return state

    def clobbered(self, regs):
        return [r for r in self.gprs + self.vectors if r not in self.callee_saved]

    @staticmethod
    def canary(mem):
        return False  # no segments: the guard is a global (GUARD)

    @staticmethod
    def thread_pointer(mem):
        return False  # tpidr_el0, read by mrs

    named = X86.named

    def after_call_fixup(self, analysis, state, insn, callee):
        return False

    @staticmethod
    def padding(i):
        return i.mnem in ("nop", "udf", "brk")

    def ends_block(self, i):
        return i.mnem in ("b", "br", "ret", "brk", "udf") or i.mnem.startswith("b.") or \
            i.mnem in ("cbz", "cbnz", "tbz", "tbnz")

    def decode(self, insn):
        text = insn.text.split("//")[0].strip()
        parts = text.split(None, 1)
        insn.mnem = parts[0]
        rest = parts[1] if len(parts) > 1 else ""
        insn.target = None
        insn.comment = None
        m = re.search(r"(?:^|,\s*)(?:0x)?([0-9a-f]+) <.*>$", rest)  # names hold "<3>" too
        if m and (insn.mnem in ("b", "bl", "cbz", "cbnz", "tbz", "tbnz", "adrp", "adr", "ldr", "ldrsw")
                  or insn.mnem.startswith("b.") or insn.mnem.startswith("prfm")):
            insn.target = int(m.group(1), 16)
            rest = rest[:m.start()] + ("," if m.group(0).startswith(",") else "")
            rest = rest.rstrip(", ")
        insn.ops = split_operands(rest) if rest else []
        return insn

    def memory(self, ops, insn):
        """Finds the memory operand among ops: returns (index of its first
        part, Memory, number of parts consumed)."""
        for n, o in enumerate(ops):
            if o.startswith("["):
                mem = Memory()
                inner = o[1:o.index("]")]
                parts = [p.strip() for p in inner.split(",")]
                mem.base = a64_reg(parts[0])
                if len(parts) > 1:
                    if parts[1].startswith("#"):
                        mem.disp = a64_imm(parts[1]) or 0
                    else:
                        mem.index = a64_reg(parts[1])
                        shift = re.search(r"#(\d+)", parts[2]) if len(parts) > 2 else None
                        mem.scale = 1 << int(shift.group(1)) if shift else 1
                if o.endswith("!"):
                    mem.writeback = ("pre", mem.disp)
                if n + 1 < len(ops):  # post-index: "[x0], #64" or "[x0], x2"
                    post = ops[n + 1]
                    mem.post = ("K", a64_imm(post)) if post.startswith("#") else ("R", a64_reg(post))
                return n, mem
        return None, None

    def value(self, state, op):
        op = op.strip()
        if op.startswith("#"):
            v = a64_imm(op.split(",")[0])
            return ("K", v) if v is not None else P
        r = a64_reg(op)
        if r == "zr":
            return ("K", 0)
        if r:
            return state.regs.get(r, S)
        if re.match(r"^(lsl|lsr|asr|ror|uxt[bhwx]|sxt[bhwx]|msl)\b", op):
            return None
        return None

    def set_reg(self, state, op, value):
        r = a64_reg(op)
        if r and r != "zr":
            state.regs[r] = value

    def step(self, an, fn, i, state, findings):
        mn = i.mnem
        ops = i.ops
        if mn in ("nop", "bti", "hint", "paciasp", "autiasp", "yield", "dmb", "dsb", "isb", "csdb"):
            return ("next",)
        if mn in ("brk", "udf", "hlt"):
            return ("stop",)
        if mn in ("ret", "retaa", "retab"):
            return ("ret",)
        if (mn in ("b", "bl", "cbz", "cbnz", "tbz", "tbnz") or mn.startswith("b.")) and i.target is None:
            findings.append(Finding("unreadable", fn, i, "no target found: the check cannot follow it"))
            return ("stop",)
        if mn in ("br", "blr", "braa", "blraa"):
            target = state.regs.get(a64_reg(ops[0]), S)
            if target == S:
                findings.append(Finding("branch", fn, i, "indirect jump through a secret target"))
            elif not self.named(target):
                findings.append(Finding("call", fn, i, "an indirect call or jump to a target the check "
                                        "cannot name: code no check of this library may see"))
            return ("call", None) if mn.startswith("bl") else ("stop",)
        if mn == "bl":
            if i.target in self.b.plt:
                an.call_out(fn, i, self.b.plt[i.target], findings)
                return ("call", None)
            return ("call", self.b.by_addr.get(i.target))
        if mn == "b":
            if i.target in self.b.plt:
                an.call_out(fn, i, self.b.plt[i.target], findings)
                return ("stop",)
            return ("jump", i.target, False)
        if mn.startswith("b."):
            if state.flags == S:
                findings.append(Finding("branch", fn, i, "condition carries a secret"))
            return ("jump", i.target, True)
        if mn in ("cbz", "cbnz", "tbz", "tbnz"):
            if state.regs.get(a64_reg(ops[0]), S) == S:
                findings.append(Finding("branch", fn, i, "condition carries a secret"))
            return ("jump", i.target, True)
        if mn in ("adrp", "adr"):
            self.set_reg(state, ops[0], ("K", i.target))
            return ("next",)
        if mn == "mrs":
            self.set_reg(state, ops[0], TP if ops[1:] and ops[1].lower() in ("tpidr_el0", "tpidrro_el0") else P)
            return ("next",)

        n, mem = self.memory(ops, i)
        if A64_STORE.match(mn) or A64_LOAD.match(mn):
            if mem is None:  # a literal load: the library's constant data
                if i.target is not None and ops:
                    value = L
                    if self.b.copies_sbox(i.target, a64_width(ops[0])):
                        findings.append(Finding("table", fn, i, "a copy of SBOX's bytes in the constant data"))
                        value = T
                    self.set_reg(state, ops[0], value)
                return ("next",)
            regs_text = ops[:n]
            if regs_text and regs_text[0].startswith("{"):
                regs, each, lane = a64_list(",".join(regs_text))
            else:
                regs = [a64_reg(r) for r in regs_text]
                lane = False
                each = a64_width(regs_text[0]) if regs_text else 8
                if mn in ("strb", "ldrb", "ldrsb", "sturb", "ldurb", "ldursb", "stlrb", "ldarb"):
                    each = 1
                elif mn in ("strh", "ldrh", "ldrsh", "sturh", "ldurh", "ldursh"):
                    each = 2
                elif mn in ("ldrsw", "ldursw"):
                    each = 4
            if mn.startswith(("stxr", "stlxr", "stxp", "stlxp")):
                status, regs = regs[0], regs[1:]
                self.set_reg(state, "x" + status[1:], P)
            if mn.startswith("prfm"):
                an.access(fn, state, i, mem, 8, False, findings=findings)
                return ("next",)
            # A post-indexed access uses the base as it is; the writeback follows.
            first = Memory(mem.base, mem.index, mem.scale, mem.disp if mem.post is None else 0)
            if A64_STORE.match(mn):
                for k, r in enumerate(regs):
                    v = ("K", 0) if r == "zr" else state.regs.get(r, S)
                    an.access(fn, state, i, first.at(k * each), each, False, v, findings)
            else:  # every load's address is read before any destination is written
                loaded = []
                for k, r in enumerate(regs):
                    v = an.access(fn, state, i, first.at(k * each), each, True, findings=findings)
                    loaded.append((r, join(v, state.regs.get(r, S)) if lane else v))
                for r, v in loaded:
                    if r and r != "zr":
                        state.regs[r] = v
            if mem.writeback or mem.post:
                base = state.regs.get(mem.base, S)
                step = ("K", mem.disp) if mem.writeback else \
                    (mem.post if mem.post[0] == "K" else state.regs.get(mem.post[1], S))
                state.regs[mem.base] = combine([base, step], "add")
            return ("next",)

        values = []
        dest = None if mn in A64_FLAGS_ONLY else (ops[0] if ops else None)
        srcs = ops if dest is None else ops[1:]
        if dest is not None and dest.startswith("{"):
            dest = None
        for o in srcs:
            if o.startswith("{"):
                regs, _, _ = a64_list(o)
                values.extend(state.regs.get(r, S) for r in regs)
                continue
            v = self.value(state, o)
            if v is not None:
                values.append(v)
        # Instructions that keep part of the destination: accumulations,
        # inserts, a lane written ("v0.s[1]"), the upper half of a narrowing.
        if dest is not None and (mn in A64_READS_DEST or "[" in dest or mn.endswith("2") and mn[:-1] in
                                 ("xtn", "sqxtn", "uqxtn", "sqxtun", "shrn", "rshrn", "fcvtn")):
            values.append(state.regs.get(a64_reg(dest), S))
        if mn in A64_READS_FLAGS:
            values.append(state.flags)
        if mn in A64_VARIABLE_LATENCY and S in values:
            findings.append(Finding("latency", fn, i, "a division or square root of a secret"))
        regs_src = [o for o in srcs if a64_reg(o)]
        if mn in ("eor", "sub", "subs") and len(regs_src) == 2 and regs_src[0] == regs_src[1] and \
                not any(o.startswith(("lsl", "lsr", "asr", "ror")) for o in srcs):
            values = [("K", 0)]
        op = "add" if mn in ("add", "adds") else "sub" if mn in ("sub", "subs") else "other"
        if mn in ("tbl", "tbx") and srcs:
            result = selected(values, self.value(state, srcs[-1]) or S)
        elif op == "sub" and len(values) == 2 and values[1][0] == "K" and values[1][1] is not None:
            result = combine([values[0], ("K", -values[1][1])], "add")
        elif mn in ("csel", "fcsel") and len(values) == 3:
            result = S if state.flags == S else join(values[0], values[1])
        elif mn in ("mov", "movz") and len(values) == 1 or mn == "movi" and values:
            result = values[0]
        elif mn == "mov" and len(values) == 2:  # an element insert reads the rest of dest
            result = join(values[0], values[1])
        else:
            result = combine(values, op) if values else P
        if mn in A64_FLAGS_ONLY or mn in A64_SETS_FLAGS:
            state.flags = combine(values) if values else P
        if dest is not None:
            self.set_reg(state, dest, result)
        return ("next",)


# ---------------------------------------------------------------------------
# Driver
# ---------------------------------------------------------------------------
PATH_MEMBER = re.compile(r"\b(\w+)Path::")
TABLE_PATH = "Table"
ENTRY_POINTS = 6
# The paths' tables of entry points: the functions they point to are the
# paths' entry points, called with the arguments of the export they serve.
PATH_TABLES = re.compile(r"^camellia_path_\w+$")
# Code in the object that is not compiled from the library's source: the C
# runtime's start-up and shut-down, and the PLT.
RUNTIME = {"_init", "_fini", "deregister_tm_clones", "register_tm_clones", "__do_global_dtors_aux",
           "frame_dummy", "call_weak_fn", ".plt", ".plt.got", ".plt.sec", ".init", ".fini"}
# The library's functions that are not examined, and why; any other that no
# root reaches fails the check.
NOT_EXAMINED = {
    "DllMain": "the DLL's entry hook: the loader calls it with no secret, and it returns 1",
    "DllMain@12": "the same hook in a 32-bit DLL (its stdcall name)",
}
# The one call out of the library that code reachable from an export may
# make: the stack protector's failure handler, reached only on a corrupted
# canary (i686 reaches it through a local stub of the same name).
CALLS_OUT_ALLOWED = {"__stack_chk_fail", "__stack_chk_fail_local"}
# In the controls, functions named so stand for the table path.
TABLE_CONTROL = "planted_tablepath_"
# The name under which a function whose address is taken is examined again.
ADDRESS_TAKEN = " [address taken]"
# The planted controls and the finding each must produce; the clean ones
# (public branches, fixed-offset loads; the table path's own lookups) must
# produce none.
CONTROLS = {
    "planted_indexed_lookup": "address",
    "planted_add_lookup": "address",
    "planted_asm_pointer_lookup": "address",
    "planted_stack_lookup": "address",
    "planted_secret_branch": "branch",
    "planted_table_spill": "table",
    "planted_static_table_copy": "table",
    "planted_jump_table": "unreadable",
    "planted_division": "latency",
    "planted_call_out": "call",
    "planted_pointer_callee": "branch",
    "planted_unreferenced": "unexamined",
    "planted_tablepath_branch": "branch",
    "planted_tablepath_lookup": None,
    "planted_clean": None,
    "planted_shared_callee": "branch",
    "planted_extern_pointer_call": "call",
    "planted_tls_dynamic_lookup": "call",
    "planted_reversed_table_copy": "table",
    "planted_s4_order_table_copy": "table",
    "planted_path_call": None,
    "planted_path_select": "call",
}
# Those of one architecture or object format only, or flagged otherwise
# there: i686 does its floating-point arithmetic on the x87 unit; AArch64's
# clz is no finding. A (kind, words) pair needs those words in the finding's
# reason: a control that another rule would catch for the same kind.
X86_CONTROLS = {"planted_bit_scan": "latency", "planted_bit_count": "latency",
                "planted_segment_lookup": "address", "planted_movs_table_copy": "table",
                "planted_movs_backward_table_copy": "table", "planted_stos_table_fill": "table",
                "planted_movs_secret_index": "address"}
ELF_CONTROLS = {"planted_tls_keep": None, "planted_tls_lookup": "address",
                "planted_tls_table_copy": ("table", "thread-local memory")}
ARCH_CONTROLS = {"x86-64": dict(X86_CONTROLS, planted_zmm_table_spill="table", planted_x87="x87",
                                planted_float_division="latency"),
                 "i686": dict(X86_CONTROLS, planted_x87="x87", planted_float_division="x87"),
                 "aarch64": {"planted_float_division": "latency", "planted_bit_scan": None}}


def is_table_path(name, stand_ins):
    """Whether name is the table path's code: a member of TablePath, or in
    the controls alone (stand_ins), one of the table path's stand-ins."""
    m = PATH_MEMBER.search(name)
    return bool(m and m.group(1) == TABLE_PATH) or stand_ins and name.startswith(TABLE_CONTROL)


def own_functions(binary):
    if binary.own is not None:
        return {n for n in binary.own if n in binary.functions}
    return {n for n in binary.functions if n not in RUNTIME and "@plt" not in n}


def roots_of(binary):
    """The exports; the paths' entry points (functions a camellia_path_*
    table points to); every other function of the object whose address is
    taken."""
    exports = {name for name in binary.exports if name in binary.functions}
    tables = [(at, at + size) for name, (at, size) in binary.objects.items() if PATH_TABLES.match(name)]
    taken = binary.address_taken()
    entries = {fn for fn, sites in taken.items()
               if any(lo <= site < hi for site in sites for lo, hi in tables)}
    others = {fn for fn in taken if fn in own_functions(binary)} - entries - exports
    return exports, entries, others


class Result:
    """One object examined: its findings by function, with the table path's
    secret addresses set apart (its lookups are secret-indexed by design)
    and the functions no root reaches."""

    def __init__(self, objdump, path, source, stand_ins=False):
        self.binary = Binary(objdump, path, source)
        isa = A64(self.binary) if self.binary.arch == "aarch64" else X86(self.binary)
        self.exports, self.entries, self.others = roots_of(self.binary)
        self.analysis = Analysis(self.binary, isa)
        self.analysis.run(sorted(self.exports), sorted(self.entries), sorted(self.others))
        reach = self.analysis.reached_from(self.analysis.roots)
        self.table_only = {fn for fn, roots in reach.items()
                           if roots and all(is_table_path(r, stand_ins) for r in roots)}
        self.findings, self.table_lookups = {}, collections.Counter()
        for fn, found in self.analysis.findings.items():
            name = self.analysis.code.get(fn, fn)  # one function examined twice: one list
            kept = self.findings.setdefault(name, [])
            for f in found:
                if f.kind == "address" and fn in self.table_only:
                    self.table_lookups[name] += 1
                else:
                    kept.append(f)
        for f in self.analysis.unnamed_selection.values():
            self.findings.setdefault(self.analysis.code.get(f.function, f.function), []).append(f)
        self.unexamined = sorted(own_functions(self.binary) - set(self.findings) - set(NOT_EXAMINED))
        for fn in self.unexamined:
            self.findings[fn] = [Finding("unexamined", fn, self.binary.functions[fn][0],
                                         "no root reaches it and it is not listed as left out")]


def main(objdump, library, controls):
    started = time.monotonic()
    failures = []

    result = Result(objdump, library, "camellia.cpp")
    binary, analysis = result.binary, result.analysis
    paths = collections.Counter(PATH_MEMBER.search(n).group(1) + "Path" for n in result.entries
                                if PATH_MEMBER.search(n))
    print("%s (%s): %d export(s), path entry points %s, %d other function(s) whose address is taken"
          % (library, binary.arch, len(result.exports),
             ", ".join("%s: %d" % p for p in sorted(paths.items())) or "none", len(result.others)))
    if not result.exports:
        failures.append("no exported function found in %s: nothing was checked" % library)
    if not any(count >= ENTRY_POINTS for name, count in paths.items() if name != TABLE_PATH + "Path"):
        failures.append("no vector path with all %d entry points in %s: nothing was checked"
                        % (ENTRY_POINTS, library))
    for name in sorted(result.findings):
        if name in result.unexamined:
            continue
        extra = "" if name in analysis.roots or name + ADDRESS_TAKEN in analysis.roots else \
            " (reached from the above)"
        if name in result.table_only:
            extra += ", table path: every rule but the address rule"
        print("  examined: %s, %d instructions%s" % (name, len(binary.functions[name]), extra))
    for name in sorted(n for n in NOT_EXAMINED if n in binary.functions):
        print("  not examined: %s: %s" % (name, NOT_EXAMINED[name]))
    for name, leaves in sorted(analysis.leaves.items()):
        print("  %s calls outside the library: %s" % (name, ", ".join(sorted(leaves))))
    for fn, n in sorted(result.table_lookups.items()):
        print("  expected on the table path: %d secret-indexed address(es) in %s" % (n, fn))
    if "TablePath" in paths and not result.table_lookups:
        failures.append("the table path is held but none of its secret-indexed lookups was seen: "
                        "the check is blind")
    library_findings = [f for name in sorted(result.findings) for f in result.findings[name]]
    for f in library_findings:
        failures.append(str(f))
    examined = [n for n in result.findings if n not in result.unexamined]
    print("%d function(s) examined, %d instruction(s), %d finding(s)" % (
        len(examined), sum(len(binary.functions[n]) for n in examined), len(library_findings)))

    planted = Result(objdump, controls, "planted_controls.c", stand_ins=True)
    if planted.binary.arch != binary.arch:
        failures.append("the controls are built for %s, the library for %s" % (planted.binary.arch, binary.arch))
    expectations = list(CONTROLS.items()) + list(ARCH_CONTROLS.get(binary.arch, {}).items()) + \
        ([] if planted.binary.pe else list(ELF_CONTROLS.items()))
    for name, expected in expectations:
        if name not in planted.findings:
            failures.append("control %s missing from %s: the check is untested" % (name, controls))
            continue
        kinds = sorted({f.kind for f in planted.findings[name]})
        if expected is None:
            verdict = "passes, as it must" if not kinds else "FLAGGED (%s): the check is broken" % kinds
            ok = not kinds
        else:
            kind, words = expected if isinstance(expected, tuple) else (expected, "")
            ok = any(f.kind == kind and words in f.why for f in planted.findings[name])
            verdict = ("caught (%s)" % ", ".join(kinds)) if ok else \
                "NOT caught for %s%s (%s): the check is blind" % (
                    kind, " (%s)" % words if words else "", ", ".join(kinds) or "nothing")
        print("control %s: %s" % (name, verdict))
        for f in planted.findings[name]:
            print("    " + str(f))
        if not ok:
            failures.append("control %s %s" % (name, verdict))
    if not planted.table_lookups.get("planted_tablepath_lookup"):
        failures.append("control planted_tablepath_lookup: its secret-indexed lookup was not seen as "
                        "the table path's: the check is blind to it")
    # The stand-ins' names are the table path's in the controls alone: in a
    # library, a function so named keeps every rule.
    as_library = Result(objdump, controls, "planted_controls.c")
    if "address" not in {f.kind for f in as_library.findings.get("planted_tablepath_lookup", [])}:
        failures.append("control planted_tablepath_lookup: examined as a library's function, its lookup "
                        "was not flagged: a library could pass a secret-indexed lookup under that name")
    else:
        print("control planted_tablepath_lookup examined as a library's function: caught (address)")

    for failure in failures:
        print("FAILED: " + failure)
    print("time: %.1f s" % (time.monotonic() - started))
    if failures:
        return 1
    print("OK: no secret address (but the table path's lookups), no secret branch, no division of a "
          "secret, no call out of the library and no copy of SBOX in writable memory in the library's code")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
