// path_lift.h - lifting five-axis link and approach paths off the part: every point moves back
// along its tool axis by the distance by which the cutter, coming down that axis, would
// penetrate the model; where the lifted curve bends sharply, midpoints are inserted and lifted
// too, until it is smooth. Triangle and four-corner models differ in the options they honour.
//
// Run state: the module settings that a negative option keeps (contactLiftResetState puts them
// back to the defaults).
#pragma once

#include <cstdint>

#include "model/surface_model.h"

struct PathList;

// Options of one lift. Every i32 option that is negative keeps the module's setting for the
// call; a non-negative one replaces it for the call. Defaults in parentheses.
struct PathLiftOptions {
  std::int32_t limitLift;     // (0) points that need more than maxLift are not moved
  double maxLift;             // (10.0) limit of the lift
  std::int32_t fixedAxis;     // (0) lift along (0, 0, 1) whatever the path's axes
  std::int32_t pullToChord;   // (0) inserted points pulled back toward their neighbours
  std::int32_t skipLast;      // (0) the last point is not lifted (four-corner models)
  std::int32_t noRefine;      // (0) no midpoints are inserted
  std::int32_t refineBreaks;  // (1) segments next to breaks are refined too
  std::int32_t finerSpacing;  // (0) smallest split gap a tenth of the tolerance (four-corner)
  std::int32_t splitLong;     // (0) segments longer than the model's step are split (four-corner)
  std::int32_t markLifted;    // (1) only segments at lifted points are refined (four-corner)
  std::int32_t markRest;      // (0) at the end points not lifted get class 3 (four-corner)
};

// Fills the record with the defaults.
void contactLiftOptionsInit(PathLiftOptions* out);
// Lifts the path off the model along length L of each axis (the candidates of the sweeps from
// the index list, or all facets when it is null). Returns 1 on success (triangle models: 1 when
// any point met the model, else 0); -1 when an insertion fails or an argument is null (the path
// may be partly lifted); -2 on a user break. options null: the module settings.
int contactLiftPath(const SurfaceModel* model, PathList* path, double length,
                    const std::int32_t* facets, int count, const PathLiftOptions* options);
int contactLiftPathTris(const SurfaceModel* model, PathList* path, double length,
                        const std::int32_t* facets, int count);
int contactLiftPathQuads(const SurfaceModel* model, PathList* path, double length,
                         const std::int32_t* facets, int count);
int contactLiftPathTrisWith(const SurfaceModel* model, PathList* path, double length,
                            const std::int32_t* facets, int count, const PathLiftOptions* options);
int contactLiftPathQuadsWith(const SurfaceModel* model, PathList* path, double length,
                             const std::int32_t* facets, int count, const PathLiftOptions* options);
// Moves point i back along its axis toward the lower of its neighbours' heights along it (paths
// with axes, not along the fixed axis).
void contactPullToChord(PathList* path, int index);

// Run-start reset and test seam.
void contactLiftResetState();
