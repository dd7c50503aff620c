#!/usr/bin/env python3
"""Writes orbits/apophis-jpl218-cov.orbit: JPL 218's state with an
illustrative covariance (not JPL's), built in the radial-transverse-normal
frame of the epoch state and rotated to the equatorial axes.  It stands in
for the orbit fit's covariance until that exists."""
import math
import sys

AU = 149597870.7
r = [-4.098530837957945e-01, 9.070198867765817e-01, 3.267919471926086e-01]
v = [-1.507552412223498e-02, -3.713559924880165e-03, -1.761867984500986e-03]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(a):
    n = math.sqrt(sum(x * x for x in a))
    return [x / n for x in a]


R = unit(r)
N = unit(cross(r, v))
T = cross(N, R)
# 1 sigma: position R, T, N [km]; velocity R, T, N [km/s]; A2 [au/day^2]
sigma_km = [0.3, 2.0, 0.5]
sigma_km_s = [2e-8, 4e-9, 2e-8]
sigma_a2 = 2.5e-16
s = [x / AU for x in sigma_km] + [x * 86400.0 / AU for x in sigma_km_s] + [sigma_a2]
rho = [[1.0 if i == j else 0.0 for j in range(7)] for i in range(7)]
for (i, j, c) in [(1, 3, -0.8), (0, 4, -0.5), (4, 6, 0.3)]:
    rho[i][j] = rho[j][i] = c
C = [[s[i] * s[j] * rho[i][j] for j in range(7)] for i in range(7)]
B = [[0.0] * 7 for _ in range(7)]
for k, axis in enumerate([R, T, N]):
    for i in range(3):
        B[i][k] = axis[i]
        B[i + 3][k + 3] = axis[i]
B[6][6] = 1.0
BC = [[sum(B[i][k] * C[k][j] for k in range(7)) for j in range(7)] for i in range(7)]
E = [[sum(BC[i][k] * B[j][k] for k in range(7)) for j in range(7)] for i in range(7)]
# Cholesky, as a check that it is positive definite.
L = [[0.0] * 7 for _ in range(7)]
for j in range(7):
    d = E[j][j] - sum(L[j][k] ** 2 for k in range(j))
    assert d > 0.0, "not positive definite"
    L[j][j] = math.sqrt(d)
    for i in range(j + 1, 7):
        L[i][j] = (E[i][j] - sum(L[i][k] * L[j][k] for k in range(j))) / L[j][j]
rows = [" ".join("%.9e" % E[i][j] for j in range(i + 1)) for i in range(7)]

text = """# JPL 218's state and non-gravitational parameters (apophis-jpl218.orbit)
# with an ILLUSTRATIVE covariance: not JPL's.  It stands in for the orbit
# fit's own until that exists, so that the uncertainties can be shown
# (tools/illustrative_covariance.py wrote it).  Built in the radial,
# transverse, normal frame of the epoch state from 1-sigma values of the
# size a well-observed, radar-ranged orbit has:
#   position  R 0.3 km, T 2.0 km, N 0.5 km
#   velocity  R 0.02 mm/s, T 0.004 mm/s, N 0.02 mm/s
#   A2        2.5e-16 au/day^2 (about 1 % of A2)
# correlations T-vR -0.8, R-vT -0.5, vT-A2 0.3, the others 0; then turned
# to the equatorial ICRF axes (au, au/day, au/day^2).
name  = 99942 Apophis (JPL 218, illustrative covariance)
epoch = 2459215.5              # TDB Julian Date, 2021-01-01 0h TDB

x  = -4.098530837957945e-01
y  =  9.070198867765817e-01
z  =  3.267919471926086e-01
vx = -1.507552412223498e-02
vy = -3.713559924880165e-03
vz = -1.761867984500986e-03

A1 = 4.999999873689e-13
A2 = -2.901092102547e-14

H = 19.09
G = 0.24

covariance_parameters = x y z vx vy vz A2
# the lower triangle, row by row
covariance = """ + " ".join(rows) + "\n"
path = sys.argv[1] if len(sys.argv) > 1 else "orbits/apophis-jpl218-cov.orbit"
with open(path, "w") as f:
    f.write(text)
