// fline_band.h - band matrices and their solvers for the corridor fits: the bending energy of a
// value sequence as a symmetric pentadiagonal matrix, its L D L^T factorisation, tridiagonal
// solves for the shortest path, and the interior-point step helpers (step fraction, clamps).
//
// A band matrix of order n is one array of 3n doubles: band 0 (entries 0..n-1) the diagonal,
// band 1 (n..2n-1) and band 2 (2n..3n-1) the off-diagonals.
// - Symmetric pentadiagonal form: band-1 entry i couples rows i and i+1, band-2 entry i rows i
//   and i+2.
// - General tridiagonal form (flineTridiagSolve): band-1 entry i is row i, column i-1; band-2
//   entry i is row i, column i+1.
// - Symmetric tridiagonal form (flineTridiagSolveSym): band-1 entry i couples rows i-1 and i.
#pragma once

// Result codes of the pentadiagonal factorisation and solve.
inline constexpr int kFlinePentaOk = 0;
inline constexpr int kFlinePentaNothing = 1;    // fewer than 3 unknowns, or an array missing
inline constexpr int kFlinePentaTinyPivot = 2;  // a pivot below 1e-15 of its row's size
inline constexpr int kFlinePentaZeroRow = 3;    // the first row is all 0 (solve: bad mode)

// Bending energy E(y) = sum over i = 1..n-2 of (w_{i+1} (y_{i+1} - y_i) - w_i (y_i - y_{i-1}))^2
// with h_i = x[i] - x[i-1], w_i = max h / h_i, written as y^T A y into bands (3n doubles). y0 is
// not read. Returns 1; -1 when some h_i is below 1e-12: bands then hold the unit-weight matrix of
// plain second differences. Below 3 values the energy is 0 and so are the bands; 3 values get
// their exact matrix.
int flineBendingBands(const double* x, const double* y0, double* bands, int n);
// out = A v for the symmetric pentadiagonal bands A of order n (any n >= 1).
void flinePentaMatVec(int n, const double* bands, const double* v, double* out);
// Factors the symmetric pentadiagonal matrix (diag a, first off-diagonal b, second c) in place as
// L D L^T: diag gets D, off1 the first and off2 the second multipliers. Returns kFlinePentaOk,
// kFlinePentaNothing (count <= 2 or a null array), kFlinePentaZeroRow or kFlinePentaTinyPivot.
int flinePentaFactor(int count, double* diag, double* off1, double* off2);
// Solves with a factorisation of flinePentaFactor, z overwritten by the solution. Returns
// kFlinePentaOk, kFlinePentaNothing or kFlinePentaTinyPivot (some |D_i| < 1e-15).
int flinePentaBackSolve(int count, const double* diag, const double* off1, const double* off2,
                        double* z);
// mode 0 factor and solve, 1 factor only, 2 solve only; count < 3: kFlinePentaNothing; another
// mode: 3.
int flinePentaSolve(int mode, int count, double* diag, double* off1, double* off2, double* z);
// dy = g, then solves M dy = g on rows and columns 1..n-2 (interior != 0) or on all of M; M is
// not changed. One or two unknowns are solved directly. work: 3n doubles of scratch, or null to
// allocate them. Returns the solver's code, -1 without memory (dy = g then).
int flineBandSolveInterior(int n, const double* m, const double* g, double* dy, int interior,
                           double* work = nullptr);
// m = h with its diagonal increased by rL[i] lambda[i] + rU[i] mu[i] (3n doubles each).
void flineNewtonDiagonal(int n, const double* h, const double* rL, const double* lambda,
                         const double* rU, const double* mu, double* m);
// g -= 2 r.
void flineProximityGradient(double* g, const double* r, int n);
// General tridiagonal elimination. Returns 0; -1 when a pivot is below 1e-16 in magnitude or
// without memory.
int flineTridiagSolve(int n, const double* bands, const double* rhs, double* out);
// Dense inverse of a tridiagonal matrix (general form) into out (n x n, row j = the solution for
// unit vector j). Returns 0; -1 as flineTridiagSolve.
int flineInverseByColumns(int n, const double* bands, double* out);
// Symmetric tridiagonal L D L^T solve; rhs and out may be the same array. work: 2n doubles of
// scratch, or null to allocate them. Returns 0; -1 when a pivot is below 1e-16 in magnitude or
// without memory.
int flineTridiagSolveSym(int n, const double* bands, const double* rhs, double* out,
                         double* work = nullptr);
// out[i] = 1 / a[i], a value below 1e-16 in magnitude taken as 1e-16. Never fails; returns 0.
int flineReciprocalSafe(int n, const double* a, double* out);
// Fraction alpha of the step (dy, dlambda, dmu) that keeps every slack and multiplier above
// 1 - tau of its value; scratch1 and scratch2 (n doubles) get the reciprocals of lambda and mu.
// n < 2: 0 with alpha unchanged; tau <= 0.1: alpha = 1. Returns 0; -1 when a multiplier is below
// 1e-16 in magnitude.
int flineStepFraction(const double* rL, const double* rU, const double* lambda, const double* mu,
                      double* scratch1, double* scratch2, const double* dy, const double* dlambda,
                      const double* dmu, int n, double tau, double* alpha);
// As flineStepFraction with the multipliers inverted by flineReciprocalSafe; never returns -1.
int flineStepFractionSafe(const double* rL, const double* rU, const double* lambda,
                          const double* mu, double* scratch1, double* scratch2, const double* dy,
                          const double* dlambda, const double* dmu, int n, double tau,
                          double* alpha);
// Moves every y[i] outside [L[i], U[i]] back inside by margin (U[i] - L[i]) from the violated
// bound (onto it for margin 0). Returns the number of moved values.
int flineClampIntoCorridor(int n, double margin, double* y, const double* lo, const double* up);
