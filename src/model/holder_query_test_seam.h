// holder_query_test_seam.h - for tests only: an answer of the holder queries by a predicate of
// the tool position and axis, so that the searches built on the queries can be tested against a
// collision rule the test chooses. No configuration reaches it; the run-start reset removes it.
#pragma once

#include "geometry/vec.h"

// Answers holderQueryCollision and holderQueryContact for (P, A): a kHolder... result, and for a
// collision the point hit in *contact.
using HolderQueryTestFn = int (*)(const Point3D& p, const Point3D& a, Point3D* contact);
// Installs the answer (null removes it).
void holderQuerySetTestFn(HolderQueryTestFn fn);

// 1: every tool-side body is tested facet against facet (its box tree placed and refitted), as
// the bodies are specified; 0 (the default, and after the run-start reset): a body with its solid
// of revolution is tested as that solid. The facet test is the oracle of the solid one.
void holderQuerySetExactFacets(int on);
