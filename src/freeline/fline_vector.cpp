// fline_vector.cpp - vector operations and the heap-backed scratch buffer of the corridor fits.
#include "freeline/fline_vector.h"

#include <cmath>

#include "framework/memory.h"

// Asks for zeroed memory, with the byte count worked out in size_t. For n < 1 nothing is asked
// for, p_ stays null and ok() reports false.
FlineBuffer::FlineBuffer(long n) {
  if (n >= 1) p_ = static_cast<double*>(memAllocZero(static_cast<std::size_t>(n) * sizeof(double)));
}

// Releases p_ even when it is null, as memFree does for flineVectorFree.
FlineBuffer::~FlineBuffer() { memFree(p_); }

int flineReciprocal(int n, const double* a, double* out) {
  for (int i = 0; i < n; ++i) {
    // Stops at the first value too small to invert, leaving the earlier entries written. For a =
    // {2, 1e-17}, out[0] becomes 0.5 and the call returns -1.
    if (std::fabs(a[i]) < kFlineTinyValue) return -1;
    out[i] = 1.0 / a[i];
  }
  return 0;
}

void flineMatVec(int n, const double* m, const double* v, double* out) {
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    // The row-major offset i*n + j is formed in long, so large n does not overflow int.
    for (int j = 0; j < n; ++j) s += m[static_cast<long>(i) * n + j] * v[j];
    out[i] = s;
  }
}

void flineAxpy(int n, double s, const double* x, double* y) {
  for (int i = 0; i < n; ++i) y[i] += s * x[i];
}

void flineAddScaledProduct(int n, double s, const double* a, const double* b, double* c) {
  for (int i = 0; i < n; ++i) c[i] += s * a[i] * b[i];
}

void flineScaledProduct(int n, double s, const double* a, const double* b, double* c) {
  for (int i = 0; i < n; ++i) c[i] = s * a[i] * b[i];
}

double flineDot(int n, const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

void flineFillValue(int n, double* v, double value) {
  for (int i = 0; i < n; ++i) v[i] = value;
}

void flineIdentityFill(int n, double* m) {
  // Clears all n*n entries before setting the diagonal, so any earlier contents are overwritten.
  for (long i = 0; i < static_cast<long>(n) * n; ++i) m[i] = 0.0;
  for (int i = 0; i < n; ++i) m[static_cast<long>(i) * n + i] = 1.0;
}

namespace {
double* flineAlloc(long count) {
  // A count below 1 gives null, so each *New function reports -1 for n < 1, and flineIdentityNew
  // does so for n = 0.
  if (count < 1) return nullptr;
  return static_cast<double*>(memAllocZero(static_cast<std::size_t>(count) * sizeof(double)));
}
}  // namespace

int flineIdentityNew(int n, double** m) {
  *m = flineAlloc(static_cast<long>(n) * n);
  if (*m == nullptr) return -1;
  flineIdentityFill(n, *m);
  return 0;
}

int flineVectorNew(int n, double** v, double value) {
  *v = flineAlloc(n);
  if (*v == nullptr) return -1;
  flineFillValue(n, *v, value);
  return 0;
}

int flineBandNew(int n, double** b, const double values[3]) {
  *b = flineAlloc(3L * n);
  if (*b == nullptr) return -1;
  // Band k fills b[k*n] to b[k*n + n - 1]. For n = 4, band 2 starts at offset 8.
  for (int k = 0; k < 3; ++k) flineFillValue(n, *b + static_cast<long>(k) * n, values[k]);
  return 0;
}

void flineVectorFree(double* v) { memFree(v); }

void flineScale(int n, double s, double* v) {
  for (int i = 0; i < n; ++i) v[i] *= s;
}

void flineShift(int n, double s, double* v) {
  for (int i = 0; i < n; ++i) v[i] += s;
}

void flineCopy(int n, const double* src, double* dst) {
  for (int i = 0; i < n; ++i) dst[i] = src[i];
}

double flineMinProduct(int n, const double* a, const double* b) {
  // Products of 1000 or more never replace the start value. For a = {40} and b = {30} the result
  // is 1000, and n = 0 also gives 1000.
  double m = 1000.0;
  for (int i = 0; i < n; ++i) {
    if (a[i] * b[i] < m) m = a[i] * b[i];
  }
  return m;
}

double flineMaxProduct(int n, const double* a, const double* b) {
  double m = -1000.0;
  for (int i = 0; i < n; ++i) {
    if (a[i] * b[i] > m) m = a[i] * b[i];
  }
  return m;
}

int flineArgMin(const double* a, int n, double* value) {
  int k = 0;
  // Reads a[0] before the loop, so n must be at least 1. The strict comparison keeps the first
  // index on ties.
  for (int i = 1; i < n; ++i) {
    if (a[i] < a[k]) k = i;
  }
  *value = a[k];
  return k;
}

int flineArgMax(const double* a, int n, double* value) {
  int k = 0;
  for (int i = 1; i < n; ++i) {
    if (a[i] > a[k]) k = i;
  }
  *value = a[k];
  return k;
}

void flineTraceHook(const char* /*what*/, int /*n*/, const double* /*v*/) {}
