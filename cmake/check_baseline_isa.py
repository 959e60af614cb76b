#!/usr/bin/python3
"""Fails when a binary holds an instruction past the baseline x86-64 processor (SSE2)
outside the functions a run-time dispatcher alone reaches.

Usage: check_baseline_isa.py ALLOWED_LIST BINARY...

ALLOWED_LIST names, a line each, the starts of the demangled names of the functions allowed
wider instructions. The binaries are disassembled with objdump and need their symbol table
(an unstripped build), so that every instruction is attributed to its function.
"""

import re
import subprocess
import sys

# Mnemonics past the baseline, without AT&T's operand-size suffix. VEX and EVEX encodings
# (AVX, AVX2, AVX-512, FMA, F16C) all start with "v" and are caught by that; these are the
# legacy-encoded extensions. TZCNT is left out: its encoding runs as BSF on older processors,
# and compilers emit it for the baseline where the two agree.
WIDER = set("""
addsubpd addsubps haddpd haddps hsubpd hsubps lddqu movddup movshdup movsldup monitor mwait
pabsb pabsw pabsd palignr phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw pmulhrsw pshufb
psignb psignw psignd
blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw packusdw pblendvb
pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb pmaxsd pmaxud pmaxuw
pminsb pminsd pminud pminuw pmovsxbw pmovsxbd pmovsxbq pmovsxwd pmovsxwq pmovsxdq pmovzxbw pmovzxbd
pmovzxbq pmovzxwd pmovzxwq pmovzxdq pmuldq pmulld ptest roundpd roundps roundsd roundss
pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq crc32
popcnt lzcnt movbe cmpxchg16b
andn bextr blsi blsmsk blsr bzhi mulx pdep pext rorx sarx shlx shrx adcx adox
aesenc aesenclast aesdec aesdeclast aesimc aeskeygenassist
sha1rnds4 sha1nexte sha1msg1 sha1msg2 sha256rnds2 sha256msg1 sha256msg2
gf2p8affineqb gf2p8affineinvqb gf2p8mulb extrq insertq movntsd movntss prefetchw prefetchwt1
rdrand rdseed
""".split())

# Families objdump spells with their immediates or operand sizes folded into the name
# (pclmullqhqdq, fisttpll).
WIDER_FAMILIES = ("pclmul", "fisttp")

# Mnemonics starting with "v" that are not vector extensions (virtualisation, segment checks).
NOT_VECTOR = {"verr", "verw", "vmcall", "vmlaunch", "vmresume", "vmxoff", "vmxon", "vmread", "vmwrite",
              "vmptrld", "vmptrst", "vmclear", "vmfunc", "vmrun", "vmload", "vmsave", "vmmcall"}

WIDE_REGISTER = re.compile(r"%(ymm|zmm)\d+|%k[0-7]\b")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
ADDRESS = re.compile(r"^\s+[0-9a-f]+:\s")
PREFIXES = r"(?:(?:rex\.\w*|rex|data16|addr32|lock|rep[a-z]*|notrack|bnd|[cdefgs]s|\{\w+\})\s+)*"
INSTRUCTION = re.compile(r"^\s+[0-9a-f]+:\s+" + PREFIXES + r"([a-z][a-z0-9.]*)\s*(.*)$")


def wider(mnemonic, operands):
    if WIDE_REGISTER.search(operands):
        return True
    if mnemonic.startswith("v") and mnemonic not in NOT_VECTOR:
        return True
    if mnemonic in WIDER or mnemonic.startswith(WIDER_FAMILIES):
        return True
    # PEXTRW to memory came with SSE4.1; to a register it is SSE2.
    if mnemonic == "pextrw" and "(" in operands:
        return True
    return mnemonic[-1:] in "bwlq" and mnemonic[:-1] in WIDER


def allowed_prefixes(path):
    with open(path, encoding="utf-8") as f:
        lines = (line.strip() for line in f)
        return [line for line in lines if line and not line.startswith("#")]


def has_symbol_table(binary):
    sections = subprocess.run(["readelf", "-S", "-W", binary], capture_output=True, text=True, check=True).stdout
    return ".symtab" in sections


def offenders(binary, prefixes):
    """Functions holding wider instructions: (allowed, name, count, first instruction)."""
    listing = subprocess.run(["objdump", "-d", "-C", "-w", "--no-show-raw-insn", binary],
                             capture_output=True, text=True, check=True).stdout
    found = {}
    function = "?"
    for line in listing.splitlines():
        m = FUNCTION.match(line)
        if m:
            function = m.group(1)
            continue
        if not ADDRESS.match(line):
            continue
        m = INSTRUCTION.match(line)
        # A line that does not read as an instruction counts as wider: the check must not
        # pass on what it cannot read. (objdump prints "(bad)" for bytes it cannot decode.)
        if m is None or wider(m.group(1), m.group(2)):
            entry = found.setdefault(function, [0, line.strip()])
            entry[0] += 1
    return [(any(name.startswith(p) for p in prefixes), name, count, first)
            for name, (count, first) in sorted(found.items())]


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    prefixes = allowed_prefixes(argv[1])
    failed = False
    for binary in argv[2:]:
        if not has_symbol_table(binary):
            print(f"{binary}: no symbol table, so its instructions cannot be attributed to functions")
            failed = True
            continue
        found = offenders(binary, prefixes)
        allowed = [f for f in found if f[0]]
        stray = [f for f in found if not f[0]]
        print(f"{binary}: {sum(f[2] for f in allowed)} wider instructions in {len(allowed)} dispatched "
              f"functions, {sum(f[2] for f in stray)} elsewhere")
        for _, name, count, first in stray:
            print(f"  not dispatched: {name}: {count} wider instructions, first: {first}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
