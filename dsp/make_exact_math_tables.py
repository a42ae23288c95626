#!/usr/bin/env python3
# Generator of the constant tables in dsp/exact_math_tables.inc (run once; output is committed).
# Every constant is a double-double: hi is the double nearest to the value, lo the double nearest
# to the rest. Python's decimal arithmetic at 60 digits is far beyond the 106 bits needed.
from decimal import Decimal, getcontext

getcontext().prec = 60


def dd(value):
    hi = float(value)
    lo = float(value - Decimal(hi))
    return hi, lo


def lit(x):
    return x.hex() if x != 0.0 else "0.0"


ln2 = Decimal(2).ln()
ln10 = Decimal(10).ln()
out = []
out.append("// Double-double constants for exact_math.cpp, written by make_exact_math_tables.py.")
out.append("// clang-format off")
for name, v in [("kLn2", ln2), ("kLog2Of10", ln10 / ln2), ("kLog10OfE", 1 / ln10)]:
    hi, lo = dd(v)
    out.append(f"constexpr DoubleDouble {name} = {{{lit(hi)}, {lit(lo)}}};")

out.append("")
out.append("// 2^(j/64) for j = 0..63.")
out.append("constexpr DoubleDouble kExp2Table[64] = {")
for j in range(64):
    hi, lo = dd((Decimal(j) / 64 * ln2).exp())
    out.append(f"    {{{lit(hi)}, {lit(lo)}}},")
out.append("};")

out.append("")
out.append("// Bin j of [1, 2) is [1 + j/128, 1 + (j+1)/128): r = the double nearest 1 / bin centre,")
out.append("// and -ln(r) for exactly that double.")
out.append("struct LogBin {")
out.append("    double r;")
out.append("    DoubleDouble minusLogR;")
out.append("};")
out.append("constexpr LogBin kLogTable[128] = {")
for j in range(128):
    centre = 1 + (Decimal(j) + Decimal("0.5")) / 128
    r = float(1 / centre)
    hi, lo = dd(-Decimal(r).ln())
    out.append(f"    {{{lit(r)}, {{{lit(hi)}, {lit(lo)}}}}},")
out.append("};")
out.append("// clang-format on")
print("\n".join(out))
