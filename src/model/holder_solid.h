// holder_solid.h - the tool-side bodies of the holder collision model as what they are: solids of
// revolution about the tool axis, one band per revolved profile segment. A query walks the
// obstacle's box tree, which never moves, with the tool's frame and tests each obstacle triangle
// against the bands exactly: no tool-side tree is placed or refitted.
//
// A band is the surface of the segment revolved in m sectors, as its facets lie: at height z the
// regular m-gon with its corners on the circle of radius r(z) (linear in z) at the angles 2 pi k /
// m. The test takes the float rounding of the facets and of the obstacle triangles as a margin on
// both sides of that surface: it never finds a body free that its facets hit, and what it finds
// beyond them lies within the margin of a facet.
#pragma once

#include <cstdint>

#include "geometry/vec.h"
#include "model/coll_object.h"

// One revolved segment from (r1, z1) to (r2, z2) in the body's frame (z along the tool axis, 0 at
// the tip), its sector count and the cosine of half its sector angle.
struct HolderBand {
  double r1, z1, r2, z2;
  double chordCos;
  std::int32_t sectors;
};

// The bands of one body with its bounding cylinder and rounding margin.
struct HolderSolid {
  std::int32_t count;
  HolderBand* bands;
  double zmin, zmax;  // over all bands
  double rmax;        // largest radius of all bands
  double margin;      // covers the float rounding of the facets and of the obstacle triangles
};

// A solid with room for count bands, all zero. Null when memory runs out (error record -1).
HolderSolid* holderSolidNew(int count);
// Fills band i and widens the bounds. Call holderSolidFinish after the last band.
void holderSolidSetBand(HolderSolid* solid, int i, const HolderBand& band);
// Sets the margin from the solid's size. Null is ignored.
void holderSolidFinish(HolderSolid* solid);
// Null is ignored.
void holderSolidFree(HolderSolid* solid);

// The tool's pose: the tip (as the tool-side objects are placed: rounded to f32) and the frame
// rows x, y and z = the unit axis.
struct HolderPose {
  Point3D tip;
  Point3D x, y, z;
};

// 1 when the triangle, given in the solid's frame, meets a band (touching counts), else 0.
int holderSolidMeetsTriangle(const HolderSolid* solid, const Point3D v[3]);

// Whether the obstacle object (never moved: identity placement, position 0) has a triangle that
// meets the solid placed by the pose. The tree is walked first child first; the first triangle
// found is written to *triangle. With triangle null, the triangle this solid met last in the
// obstacle is tested before the walk (the answer is the same, found sooner where the poses asked
// in turn lie close). An obstacle without its tree whose box is noted
// (holderSolidNoteObstacle) and which the solid misses whole is free without a tree. Returns 1
// hit, 0 free; -1 when the obstacle's tree, needed for the walk, cannot get its memory (the caller
// counts that as a collision); -2 when the obstacle is moved, which this walk does not handle.
int holderSolidMeetsObject(const HolderSolid* solid, const HolderPose& pose,
                           CollisionObject* obstacle, int* triangle);

// Notes the root box of an obstacle whose tree is deferred (collObjectNewDeferred), so that a walk
// whose solid misses the whole obstacle answers 0 from it, as the tree's root would, without
// building the tree. The box is taken from the obstacle's triangles as they are now: the caller
// forgets it (holderSolidForgetObstacles) before the object or its list is freed or changed.
// Returns 1 noted; 0 for null or an empty list, a list with a corner that is not finite, an
// obstacle noted already, or when the few entries are taken (the walk then builds the tree).
int holderSolidNoteObstacle(const CollisionObject* obstacle);
// Forgets every noted root box.
void holderSolidForgetObstacles();
// Test seam: 1 with the noted root box (min x, y, z, max x, y, z) in box, 0 when none is noted.
int holderSolidNotedBox(const CollisionObject* obstacle, float box[6]);
// Run-start reset: forgets every noted root box.
void holderSolidResetState();
