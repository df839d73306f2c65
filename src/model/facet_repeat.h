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
// corner repeats the third) is compared as that triangle. Found by hashing each facet's corners in
// a canonical order: one pass, a table of one index per facet.
#pragma once

#include <cstdint>

#include "geometry/lists.h"
#include "geometry/vec.h"
#include "model/surface_model.h"

// What facetDropRepeated* answers when a stop request (msgReadPoll) ended the search: nothing
// was removed.
inline constexpr long long kFacetRepeatStopped = -2;

// Removes from the list every triangle whose corners are those of a triangle before it, keeping
// the others (the first of each kind) in their order, together with their entries in the box
// arrays facetMin and facetMax when given (the list's own box is left as it is). Returns how many
// were removed (0 for null); -1 when memory runs out, kFacetRepeatStopped on a stop request (the
// list unchanged either way).
long long facetDropRepeatedTris(Tri3List* list, Point3D* facetMin, Point3D* facetMax);
// The same for count four-corner facets; *count becomes the number kept.
long long facetDropRepeatedQuads(QuadFacet* quads, std::int32_t* count, Point3D* facetMin,
                                 Point3D* facetMax);
