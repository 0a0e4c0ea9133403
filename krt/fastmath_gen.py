#!/usr/bin/env python3
# Prints the tables of krt/fastmath.hpp (needs mpmath, Debian python3-mpmath):
# EXP_TAB, LOG_TAB and LSP_TAB, each entry rounded to the nearest double.
import struct

from mpmath import chebyfit, log, log1p, exp, mp, mpf

mp.prec = 160
N = 128


def bits(f):
    return struct.unpack('<Q', struct.pack('<d', f))[0]


print('EXP_TAB')
row = []
for j in range(N):
    row.append('0x%016x' % ((bits(float(mpf(2) ** (mpf(j) / N))) - (j << 45)) % 2**64))
for k in range(0, N, 4):
    print('    ' + ', '.join(row[k:k + 4]) + ',')

print('LOG_TAB')
for i in range(N):
    # Interval i of z in [0.6875, 1.375), as the bit pattern of x - 0.6875 indexes it.
    lo = mpf(0.5) * (1 + mpf(i + 48) / 128) if i < 80 else 1 + mpf(i - 80) / 128
    width = mpf(1) / 256 if i < 80 else mpf(1) / 128
    c = mpf(1) if i in (79, 80) else lo + width / 2
    assert mpf(float(c)) == c
    print('    {%s, %s, %s},' % (float(c).hex(), float(1 / c).hex(), float(log(c)).hex()))

print('LSP_TAB')
worst = 0
for c in range(-50, 141):
    centre = mpf(c) / 4
    poly, err = chebyfit(lambda t: log(log1p(exp(centre + t))), [-mpf(1) / 8, mpf(1) / 8], 10, error=True)
    worst = max(worst, err)
    print('    {' + ', '.join(float(a).hex() for a in reversed(poly)) + '},')
print('// worst fit error', float(worst))
