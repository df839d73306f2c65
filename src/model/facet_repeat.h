// facet_repeat.h - repeated facets: a facet whose corners are those of an earlier facet of the same
// part, in any order (a broken export may write one triangle a million times). A copy adds no
// surface for a tool to rest on, yet every drop over its place would test it again: the loaders
// remove the copies as they finish a file, beside the facets without area (facet_area.h), and tell
// how many they removed.
//
// Corners are compared bit for bit, as the open-edge count compares them. A triangle's three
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
// Found by hashing each facet's corner cells (in any order the same hash), parting the facets by
// their hashes into runs in their order, and searching each run with an open table of facet
// indices that keeps each entry's hash tag and stays in the caches: a facet of a new cell key
// (every facet of a clean part) repeats nothing, and only facets of cell keys seen before compare
// their exact corners. Linear in the facets (bench_model_load sets a load with it beside one
// without it).
#pragma once

#include <cstdint>

#include "geometry/lists.h"
#include "geometry/vec.h"
#include "model/surface_model.h"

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
