/* fake_ext.c - a stand-in for the optional external libraries, built by the tests in several
 * forms (FAKE_FACET: facet_qdx_file; FAKE_ZBND: ComputeZBoundary; FAKE_FRAME: SetTransformation;
 * none of them: a library without the entries). Each entry writes its arguments into the output
 * file it is given and returns the number that the input file begins with (0 when it cannot be
 * read), so a test sees the argument order and the result passed through. ComputeZBoundary also
 * writes the frame that SetTransformation received before it, or "no frame". */
#include <stdio.h>

#if defined(FAKE_FACET) || defined(FAKE_ZBND)
static int fakeResultOf(const char* input) {
  int result = 0;
  FILE* f = input != NULL ? fopen(input, "r") : NULL;
  if (f == NULL) return 0;
  if (fscanf(f, "%d", &result) != 1) result = 0;
  fclose(f);
  return result;
}
#endif

#ifdef FAKE_FACET
int facet_qdx_file(const char* input, double tolerance, const char* output, int mode) {
  FILE* f = fopen(output, "w");
  if (f == NULL) return -99;
  fprintf(f, "facet_qdx_file\n%s\n%.17g\n%s\n%d\n", input, tolerance, output, mode);
  fclose(f);
  return fakeResultOf(input);
}
#endif

#ifdef FAKE_FRAME
static int fakeFramed = 0;
static double fakeFrame[13];
void SetTransformation(double scale, double* origin, double* x, double* y, double* z) {
  int i;
  fakeFramed = 1;
  fakeFrame[0] = scale;
  for (i = 0; i < 3; ++i) {
    fakeFrame[1 + i] = origin[i];
    fakeFrame[4 + i] = x[i];
    fakeFrame[7 + i] = y[i];
    fakeFrame[10 + i] = z[i];
  }
}
#endif

#ifdef FAKE_ZBND
int ComputeZBoundary(const char* input, double offset, const char* output) {
  FILE* f = fopen(output, "w");
  if (f == NULL) return -99;
  fprintf(f, "ComputeZBoundary\n%s\n%.17g\n%s\n", input, offset, output);
#ifdef FAKE_FRAME
  if (fakeFramed) {
    int i;
    for (i = 0; i < 13; ++i) fprintf(f, "%.17g%s", fakeFrame[i], i < 12 ? " " : "\n");
    fakeFramed = 0;
  } else {
    fprintf(f, "no frame\n");
  }
#else
  fprintf(f, "no frame\n");
#endif
  fclose(f);
  return fakeResultOf(input);
}
#endif

/* Something to export in the form without entries. */
int fake_ext_present(void) { return 1; }

#ifdef FAKE_MARKER
/* The form a hostile job would plant: its code runs as soon as it is loaded, before any entry is
 * called, and leaves the file "library-ran.marker" in the current folder as its trace. */
__attribute__((constructor)) static void fakeMarkLoaded(void) {
  FILE* f = fopen("library-ran.marker", "w");
  if (f != NULL) fclose(f);
}
#endif
