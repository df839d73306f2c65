// The 3x3 and 4x4 dense solvers against Gaussian elimination with full row pivoting.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/dense_solve.h"

namespace {

// Solves an augmented system (n rows of n coefficients plus a right-hand side) by forward
// elimination and back substitution; the matrix is taken by value, so the caller's rows stay as
// they were.
std::vector<double> eliminate(std::vector<std::vector<double>> a) {
  const int n = static_cast<int>(a.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    // Picks the row from c down with the largest absolute entry in column c; the strict > keeps
    // the earlier row on a tie.
    for (int r = c + 1; r < n; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    }
    std::swap(a[c], a[p]);
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      // Columns left of c are already zero in both rows; j runs through n so the right-hand side
      // is reduced too.
      for (int j = c; j <= n; ++j) a[r][j] -= f * a[c][j];
    }
  }
  std::vector<double> x(n);
  // Back substitution from the last row: each x[r] takes the right side minus the known terms,
  // divided by the diagonal.
  for (int r = n - 1; r >= 0; --r) {
    double s = a[r][n];
    for (int j = r + 1; j < n; ++j) s -= a[r][j] * x[j];
    x[r] = s / a[r][r];
  }
  return x;
}

TEST(DenseSolve, ThreeAndFourUnknownsEqualElimination) {
  std::mt19937 rng(8140);
  std::uniform_real_distribution<double> uni(-10.0, 10.0);
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<std::vector<double>> a3(3, std::vector<double>(4));
    for (auto& row : a3) {
      for (double& v : row) v = uni(rng);
    }
    // Zeroes the first coefficient of row trial % 3, so row 0 gets it at trial 0, row 2 at trial 5
    // and row 1 at trial 10.
    if (trial % 5 == 0) a3[trial % 3][0] = 0.0;  // a zero pivot candidate
    const std::vector<double> want3 = eliminate(a3);
    double x, y, z;
    ASSERT_EQ(geoSolve3x3(a3[0][0], a3[0][1], a3[0][2], a3[0][3], a3[1][0], a3[1][1], a3[1][2],
                          a3[1][3], a3[2][0], a3[2][1], a3[2][2], a3[2][3], &x, &y, &z),
              1);
    // The tolerance grows with the solution: for (1, 2, -3) it is 1e-9 * 7.
    const double s3 =
        1e-9 * (1.0 + std::fabs(want3[0]) + std::fabs(want3[1]) + std::fabs(want3[2]));
    EXPECT_NEAR(x, want3[0], s3);
    EXPECT_NEAR(y, want3[1], s3);
    EXPECT_NEAR(z, want3[2], s3);

    double rows[4][5];
    std::vector<std::vector<double>> a4(4, std::vector<double>(5));
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 5; ++c) rows[r][c] = a4[r][c] = uni(rng);
    }
    const std::vector<double> want4 = eliminate(a4);
    double out[4];
    ASSERT_EQ(geoSolve4x4(rows, out), 1);
    double scale = 1.0;
    for (double v : want4) scale += std::fabs(v);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], want4[i], 1e-8 * scale) << trial;
  }
}

TEST(DenseSolve, SingularSystemsGiveZeroAndLeaveTheOutputs) {
  double x = 5, y = 6, z = 7;
  // The first row half the second: it reduces to zero exactly.
  EXPECT_EQ(geoSolve3x3(1, 2, 3, 1, 2, 4, 6, 2, 0, 1, 1, 3, &x, &y, &z), 0);
  // Every first coefficient is zero, so column 0 has no pivot; the checks below cover both calls.
  EXPECT_EQ(geoSolve3x3(0, 2, 3, 1, 0, 5, 6, 2, 0, 7, 9, 3, &x, &y, &z), 0);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(z, 7);
  // Row 1 is twice row 0.
  double rows[4][5] = {{1, 2, 3, 4, 1}, {2, 4, 6, 8, 2}, {0, 1, 0, 0, 3}, {0, 0, 1, 0, 4}};
  double out[4] = {9, 9, 9, 9};
  EXPECT_EQ(geoSolve4x4(rows, out), 0);
  EXPECT_EQ(out[0], 9);
}

}  // namespace
