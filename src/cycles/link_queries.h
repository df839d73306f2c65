// link_queries.h - the collision questions that the macro tests and the link and retract moves
// put to the holder model, behind one set of pointers: the real queries by default, a test's fake
// obstacle where a test installs one. The run-start reset puts the real queries back.
#pragma once

#include "geometry/vec.h"

struct MachiningParams;
struct PathList;

struct LinkQueries {
  // As holderQueryCollision: 1 free, a negative kHolder... result for a collision.
  int (*collision)(const Point3D& p, const Point3D& a, int* index);
  // As holderCheckPath: the path checked (and with avoid, changed) against the holder; its result.
  int (*checkPath)(MachiningParams* params, PathList* path, int avoid);
};

// The queries in force.
const LinkQueries& linkQueries();
// Installs queries (null: the real ones again). A null member of q stands for the real query.
void linkSetQueries(const LinkQueries* q);
// Run-start reset: the real queries.
void linkQueriesResetState();
