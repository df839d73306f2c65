// dense_solve.cpp - 3x3 and 4x4 dense systems by one pivoted elimination step each.
#include "geometry/dense_solve.h"

#include <cmath>

#include "geometry/height_grid.h"

int geoSolve3x3(double a, double b, double c, double m, double d, double e, double f, double o,
                double g, double h, double l, double r, double* x, double* y, double* z) {
  double row[3][4] = {{a, b, c, m}, {d, e, f, o}, {g, h, l, r}};
  int p = 2;
  // Strict comparisons send ties to the later row: with a = d = 2 and g = 1, row 1 pivots because
  // |a| > |d| fails.
  if (std::fabs(a) > std::fabs(d) && std::fabs(a) > std::fabs(g)) {
    p = 0;
  } else if (std::fabs(d) > std::fabs(g)) {
    p = 1;
  }
  const double* piv = row[p];
  // The pivot holds the largest magnitude in the column, so 0 here means every first entry is 0.
  if (piv[0] == 0.0) return 0;
  double red[2][3];
  int k = 0;
  for (int i = 0; i < 3; ++i) {
    if (i == p) continue;
    // Subtracting f0 times the pivot row clears x; e.g. pivot (2 1 0 | 4) and row (4 3 1 | 10)
    // give f0 = 2 and the reduced row (1 1 | 2).
    const double f0 = row[i][0] / piv[0];
    for (int j = 0; j < 3; ++j) red[k][j] = row[i][j + 1] - f0 * piv[j + 1];
    ++k;
  }
  double yy = 0.0;
  double zz = 0.0;
  if (geoSolve2x2(red[0][0], red[0][1], red[1][0], red[1][1], red[0][2], red[1][2], &yy, &zz) !=
      1) {
    return 0;
  }
  *x = (piv[3] - piv[1] * yy - piv[2] * zz) / piv[0];
  *y = yy;
  *z = zz;
  return 1;
}

int geoSolve4x4(const double rows[4][5], double out[4]) {
  // A two-round pick: the winners of rows 0/1 and 2/3 meet, with ties going to row 1, row 3, then
  // the second pair.
  const int p12 = std::fabs(rows[0][0]) > std::fabs(rows[1][0]) ? 0 : 1;
  const int p34 = std::fabs(rows[2][0]) > std::fabs(rows[3][0]) ? 2 : 3;
  const int p = std::fabs(rows[p12][0]) > std::fabs(rows[p34][0]) ? p12 : p34;
  const double* piv = rows[p];
  if (piv[0] == 0.0) return 0;
  double red[3][4];
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == p) continue;
    const double f0 = rows[i][0] / piv[0];
    for (int j = 0; j < 4; ++j) red[k][j] = rows[i][j + 1] - f0 * piv[j + 1];
    ++k;
  }
  double v[3];
  if (geoSolve3x3(red[0][0], red[0][1], red[0][2], red[0][3], red[1][0], red[1][1], red[1][2],
                  red[1][3], red[2][0], red[2][1], red[2][2], red[2][3], &v[0], &v[1],
                  &v[2]) != 1) {
    return 0;
  }
  // Back-substitutes x from the untouched pivot row once the other three are known.
  out[0] = (piv[4] - piv[1] * v[0] - piv[2] * v[1] - piv[3] * v[2]) / piv[0];
  out[1] = v[0];
  out[2] = v[1];
  out[3] = v[2];
  return 1;
}
