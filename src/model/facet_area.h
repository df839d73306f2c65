// facet_area.h - facets without area: three corners on one line (or two of them equal) bound no
// surface. A surface file may hold millions of them (an exporter's leftovers): they add nothing
// for a tool to rest on, yet every query over the part would visit them. The loaders pass them
// over as they read, and tell how many they passed over.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/lists.h"
#include "geometry/vec.h"
#include "model/surface_model.h"

// Whether the triangle a b c has an area: its height over its longest edge is at least a millionth
// of that edge (corners on one line, also as single precision or six digits round them, or two
// corners equal, have none), at any scale.
bool facetTriHasArea(const Point3D& a, const Point3D& b, const Point3D& c);
// Whether either half of the four-corner facet, (c0, c1, c2) or (c0, c2, c3), has an area.
bool facetQuadHasArea(const QuadFacet& q);
// Whether any facet has an area: the triangles of a facet type 3, or the four-corner facets.
bool facetsHaveArea(std::int32_t facetType, const QuadFacet* quads, std::int32_t quadCount,
                    const Tri3List* triangles);
// The facets of flat (facets without area) whose three corners are all corners of facets of
// surface, compared bit for bit: where facets meet with a corner inside another's edge, such a
// facet lies along that edge and closes the edges on both sides (modelOpenEdgeCount). A facet
// without area elsewhere closes nothing. Empty for null lists. Throws std::bad_alloc.
std::vector<Tri3D> facetFlatOnSurface(const Tri3List* surface, const Tri3List* flat);
// Removes from the model's own facets (triangles or four-corner facets, with their box arrays
// facetMin and facetMax when it has them) every facet without an area, keeping the others in
// their order, and makes the model box that of the facets kept (the triangle list's box too).
// Sub-models are not touched. Returns how many were removed; 0 for null.
long long facetDropFlatFromModel(SurfaceModel* model);
