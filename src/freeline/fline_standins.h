// fline_standins.h - stand-ins of the corridor-fitting folder for parts not built yet. Each
// answers with a documented failure so that its caller shows it reached a stand-in.
#pragma once

#include "freeline/fline_corridor.h"

// Stands in for the spline corridor fit that mode 1 of FreeLineFillet2 runs on more than two
// entries. Returns 0 (no fit) and changes nothing; the entry then reports 0, never 510.
int flineSplineFitStandin(FreeLineCorridor* corridor, double ys, const double* svec, double ye,
                          const double* evec, int first, int last, double eps, double mindist);
