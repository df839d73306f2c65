// dense_solve.h - small dense linear systems of 3 and 4 unknowns by one pivoted elimination step
// down to the 2x2 system of the height grid, for the facet and cone contact geometry.
#pragma once

// Solves the rows (a b c | m), (d e f | o), (g h l | r) for x, y, z: the row with the largest
// |first entry| eliminates x from the other two (the first row only when it beats both), the 2x2
// rest goes to geoSolve2x2 and x is back-substituted. Returns 1; 0 when the 2x2 determinant is
// exactly 0 or the pivot is 0 (outputs unchanged).
int geoSolve3x3(double a, double b, double c, double m, double d, double e, double f, double o,
                double g, double h, double l, double r, double* x, double* y, double* z);
// Solves the 4x4 system of rows[i] = (a_i0 a_i1 a_i2 a_i3 | b_i) into out[0..3] with the same one
// pivoted step down to geoSolve3x3. Returns 1; 0 when the reduced system fails.
int geoSolve4x4(const double rows[4][5], double out[4]);
