// fline_standins.cpp - stand-ins of the corridor-fitting folder: each answers with its
// documented failure.
#include "freeline/fline_standins.h"

int flineSplineFitStandin(FreeLineCorridor* /*corridor*/, double /*ys*/, const double* /*svec*/,
                          double /*ye*/, const double* /*evec*/, int /*first*/, int /*last*/,
                          double /*eps*/, double /*mindist*/) {
  return 0;
}
