#!/usr/bin/env python3
"""Checks number texts against Python's repr (64-bit) and NumPy's float32
repr (32-bit), both shortest round-trip, after laying their digits out the
way our writer does.

Input lines: "d" or "f", the value's bits in hex, the text we wrote.
Exit status 0 when every line matches; mismatches are printed (first 20).
"""
import math
import struct
import sys
from decimal import Decimal

import numpy as np

RANGES = {"d": (-5, 15), "f": (-6, 12)}


def digits_and_exponent(text):
    """Digits without trailing zeros and the decimal exponent of the first."""
    _, digits, exp = Decimal(text).as_tuple()
    all_digits = "".join(map(str, digits))
    # Decimal's exponent belongs to the last digit; move it to the first.
    return all_digits.rstrip("0"), exp + len(all_digits) - 1


def lay_out(negative, text, lo, hi):
    d, k = digits_and_exponent(text)
    n = len(d)
    s = "-" if negative else ""
    if lo <= k <= hi:
        if k >= n - 1:
            return s + d + "0" * (k - n + 1) + ".0"
        if k >= 0:
            return s + d[: k + 1] + "." + d[k + 1 :]
        return s + "0." + "0" * (-k - 1) + d
    mantissa = d[0] + ("." + d[1:] if n >= 2 else "")
    return s + mantissa + "e" + ("-" if k < 0 else "+") + str(abs(k))


def expected(kind, bits):
    if kind == "d":
        value = struct.unpack("<d", struct.pack("<Q", bits))[0]
        outside = repr(abs(value))
    else:
        value = float(struct.unpack("<f", struct.pack("<I", bits))[0])
        outside = str(np.float32(abs(value)))
    if not math.isfinite(value):
        return "null"
    negative = math.copysign(1.0, value) < 0
    if value == 0.0:
        return "-0.0" if negative else "0.0"
    lo, hi = RANGES[kind]
    return lay_out(negative, outside, lo, hi)


def main(path):
    bad = 0
    total = 0
    with open(path) as f:
        for line in f:
            kind, bits, ours = line.split()
            total += 1
            want = expected(kind, int(bits, 16))
            if want != ours:
                bad += 1
                if bad <= 20:
                    print(f"{kind} {bits}: ours {ours}, expected {want}")
    print(f"{total} numbers checked, {bad} mismatches")
    return 1 if bad or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
