// fline_vector.h - the vector operations of the corridor fits on caller-owned arrays of n doubles,
// and the scratch buffer through which every fit of this folder obtains its working memory.
#pragma once

#include <cstddef>

// A work array of doubles from the framework heap, released when it goes out of scope. data()
// is null when the memory could not be obtained (or n < 1); the fits then return -1.
class FlineBuffer {
 public:
  explicit FlineBuffer(long n);
  ~FlineBuffer();
  FlineBuffer(const FlineBuffer&) = delete;
  FlineBuffer& operator=(const FlineBuffer&) = delete;
  double* data() const { return p_; }
  bool ok() const { return p_ != nullptr; }

 private:
  double* p_ = nullptr;
};

// Smallest magnitude a value may have to be inverted.
inline constexpr double kFlineTinyValue = 1e-16;

// out[i] = 1 / a[i]. Returns 0; -1 as soon as some |a[i]| < kFlineTinyValue (out written up to
// there).
int flineReciprocal(int n, const double* a, double* out);
// out = M v for the dense row-major n x n matrix M.
void flineMatVec(int n, const double* m, const double* v, double* out);
// y += s x.
void flineAxpy(int n, double s, const double* x, double* y);
// c[i] += s a[i] b[i].
void flineAddScaledProduct(int n, double s, const double* a, const double* b, double* c);
// c[i] = s a[i] b[i].
void flineScaledProduct(int n, double s, const double* a, const double* b, double* c);
// Sum of a[i] b[i].
double flineDot(int n, const double* a, const double* b);
// Every entry = value.
void flineFillValue(int n, double* v, double value);
// M = the n x n identity (row-major).
void flineIdentityFill(int n, double* m);
// A new n x n identity in *m (free with flineVectorFree). Returns 0; -1 without memory (*m null).
int flineIdentityNew(int n, double** m);
// A new vector of n values, each = value, in *v (free with flineVectorFree). Returns 0; -1
// without memory or n < 1 (*v null).
int flineVectorNew(int n, double** v, double value);
// A new band matrix of order n (3n doubles) whose band k holds values[k], in *b (free with
// flineVectorFree). Returns 0; -1 without memory or n < 1 (*b null).
int flineBandNew(int n, double** b, const double values[3]);
// Releases an array of the three functions above; null is accepted.
void flineVectorFree(double* v);
// v *= s.
void flineScale(int n, double s, double* v);
// v += s.
void flineShift(int n, double s, double* v);
// dst = src.
void flineCopy(int n, const double* src, double* dst);
// The smallest a[i] b[i], starting from 1000; the largest, starting from -1000.
double flineMinProduct(int n, const double* a, const double* b);
double flineMaxProduct(int n, const double* a, const double* b);
// Index and value (*value) of the smallest / largest entry, the first on ties. n >= 1.
int flineArgMin(const double* a, int n, double* value);
int flineArgMax(const double* a, int n, double* value);
// Debug hook of the fits; does nothing.
void flineTraceHook(const char* what, int n, const double* v);
