#!/usr/bin/env python3
# Generator of the tables in dsp/fast_math_tables.inc (run once; output is committed):
#   python3 dsp/make_fast_math_tables.py > dsp/fast_math_tables.inc
# Double-double values are hi = the double nearest to the value, lo = the double nearest to the
# rest; 60 decimal digits are far beyond the 106 bits needed.
from decimal import Decimal, getcontext, ROUND_HALF_EVEN

getcontext().prec = 60

LOG_BINS = 256  # bins of the log10 table over [1, 2)
EXP_STEPS = 256  # table steps of 2^(j/256)


def dd(value):
    hi = float(value)
    lo = float(value - Decimal(hi))
    return hi, lo


def lit(x):
    return x.hex() if x != 0.0 else "0.0"


def rounded_to(value, quantum):
    """value rounded to a multiple of quantum (a power of two), as an exact Decimal."""
    return (value / quantum).quantize(Decimal(1), rounding=ROUND_HALF_EVEN) * quantum


ln2 = Decimal(2).ln()
ln10 = Decimal(10).ln()
log10of2 = ln2 / ln10

out = []
out.append("// Tables for fast_math.cpp, written by make_fast_math_tables.py.")
out.append("// clang-format off")

# 20 log10(2) (dB per octave) split so that e * hi is exact for every |e| < 2^9 (hi has 44
# significant bits).
db2 = 20 * log10of2
db2hi = rounded_to(db2, Decimal(2) ** -41)
out.append(f"constexpr double kDbOf2Hi = {lit(float(db2hi))};")
out.append(f"constexpr double kDbOf2Lo = {lit(float(db2 - db2hi))};")

# log10(2)/256 split so that k * hi is exact for every |k| < 2^16 (hi has 37 significant bits).
step = log10of2 / EXP_STEPS
shi = rounded_to(step, Decimal(2) ** -46)
out.append(f"constexpr double kPow10StepHi = {lit(float(shi))};")
out.append(f"constexpr double kPow10StepLo = {lit(float(step - shi))};")
out.append(f"constexpr double kStepsPerUnit = {lit(float(1 / step))};  // {EXP_STEPS} / log10(2)")
out.append(f"constexpr double kLn10 = {lit(float(ln10))};")
out.append(f"constexpr double kDbPerNeper = {lit(float(20 / ln10))};  // 20 / ln10")

out.append("")
out.append(f"// Bin j is centred on c = 1 + j/{LOG_BINS}; r is 1/c rounded to 24 bits (exactly 1 for")
out.append("// j = 0), so a float significand times r is exact; minusDbOfR = -20 log10(r) for that r.")
out.append("struct LogBin {")
out.append("    double r;")
out.append("    double minusDbOfRHi;")
out.append("    double minusDbOfRLo;")
out.append("};")
out.append(f"constexpr LogBin kLogTable[{LOG_BINS}] = {{")
for j in range(LOG_BINS):
    centre = 1 + Decimal(j) / LOG_BINS
    r = rounded_to(1 / centre, Decimal(2) ** -24)
    v = -20 * (r.ln() / ln10)
    hi, lo = dd(v)
    out.append(f"    {{{lit(float(r))}, {lit(hi)}, {lit(lo)}}},")
out.append("};")

out.append("")
out.append(f"// 2^(j/{EXP_STEPS}) for j = 0..{EXP_STEPS - 1}.")
out.append("struct Exp2Entry {")
out.append("    double hi;")
out.append("    double lo;")
out.append("};")
out.append(f"constexpr Exp2Entry kExp2Table[{EXP_STEPS}] = {{")
for j in range(EXP_STEPS):
    hi, lo = dd((Decimal(j) / EXP_STEPS * ln2).exp())
    out.append(f"    {{{lit(hi)}, {lit(lo)}}},")
out.append("};")
out.append("// clang-format on")
print("\n".join(out))
