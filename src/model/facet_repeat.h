// facet_repeat.h - repeated facets: a facet whose corners are those of an earlier facet of the same
// part, in any order (a broken export may write one triangle a million times). A copy adds no
// surface for a tool to rest on, yet every drop over its place would test it again: the loaders
// remove the copies as they finish a file, beside the facets without area (facet_area.h), and tell
// how many they removed.
//
// Corners are compared bit for bit, as the open-edge count compares them, except that -0 is 0
// (facetCornerCoord: a writer may put "-0" where its neighbours put "0"). A triangle's three
// corners in any order are one facet (its turn and its side). A four-corner facet repeats another
// when its corners run the same cycle, from any corner and either way round (the same corners in
// another cycle bound another surface); a four-corner record that holds a triangle (its last
// corner repeats the third) is compared as that triangle.
//
// Near-coincident facets are counted, not removed: a facet whose corners fall, in some order, into
// the cells of an earlier facet's corners in a grid of cells kFacetNearFraction of the part's
// largest extent wide (a broken export may write one triangle a million times, each copy a float
// step from the last: all distinct, all within microns). They are a surface drawn over itself, and
// every drop over their place tests each; the loaders tell how many there are. Corners that differ
// by less than a cell but lie on two sides of a cell's border count as apart.
//
// Found in one pass over the facets that hashes each one's corner cells (in any order the same
// hash) and parts the facets by their hashes, in place, into runs searched with tables that stay
// in the caches: a facet of a new cell key (every facet of a clean part) repeats nothing, and no
// key of it is made; a copy of the only facet of its cell key (each copy of a triangle written a
// million times) is told by comparing corners; only facets of cell keys that hold two kinds of
// facet make their exact keys, in a second table of the run. Linear in the facets, with one word
// per facet beside them (bench_model_load sets a load with it beside one without it).
#pragma once

#include <cstdint>

#include "geometry/lists.h"
#include "geometry/vec.h"
#include "model/surface_model.h"

// A coordinate as corners are matched: -0 is 0, any other number is itself. The
// readers store the corners they read through it, so that a corner written "-0" (or -0.0 in a
// binary file) is the corner its neighbours write "0".
inline double facetCornerCoord(double v) { return v + 0.0; }

// What facetDropRepeated* answers when a stop request (msgReadPoll) ended the search: nothing
// was removed.
inline constexpr long long kFacetRepeatStopped = -2;
// The cell of the near-coincidence grid, as a fraction of the largest extent of the facets' box:
// 1 um on a part 100 mm wide, far below any facet a tool can follow.
inline constexpr double kFacetNearFraction = 1e-5;

// Removes from the list every triangle whose corners are those of a triangle before it, keeping
// the others (the first of each kind) in their order, together with their entries in the box
// arrays facetMin and facetMax when given (the list's own box is left as it is). With near, counts
// there the triangles kept that are near-coincident with an earlier one (0 on any failure).
// Returns how many were removed (0 for null); -1 when memory runs out, kFacetRepeatStopped on a
// stop request (the list unchanged either way).
long long facetDropRepeatedTris(Tri3List* list, Point3D* facetMin, Point3D* facetMax,
                                long long* near = nullptr);
// The same for count four-corner facets; *count becomes the number kept.
long long facetDropRepeatedQuads(QuadFacet* quads, std::int32_t* count, Point3D* facetMin,
                                 Point3D* facetMax, long long* near = nullptr);
