// Thinning a run before emission keeps a spur that goes out and comes back the same way (the
// corner spur of a contour-parallel level): its tip is no point on a chord between neighbours,
// however the neighbours coincide. The plain filter (the oracle of the fast one) agrees.
#include <gtest/gtest.h>

#include <vector>

#include "cycles/emit_path.h"
#include "geometry/path_list.h"

namespace {

PathList* runOf(const std::vector<Point3D>& pts) {
  PathList* l = pathListNew(static_cast<int>(pts.size()), 0);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    l->positions[i] = pts[i];
    l->codes[i] = 1;
    l->params[i] = static_cast<double>(i);
  }
  l->count = static_cast<int>(pts.size());
  l->sense = 1;
  return l;
}

// A run along y = 0 that turns at the corner (10, 0) up to (10, 10), with a spur out of the
// corner along its bisector to `tip` and back: the corner, the tip, the corner again.
std::vector<Point3D> runWithSpur(const Point3D& tip) {
  return {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, tip, {10, 0, 0}, {10, 5, 0}, {10, 10, 0}};
}

TEST(EmitSpur, ThinningKeepsATipThatStandsOff) {
  struct Case {
    const char* name;
    Point3D tip;
    bool kept;
  };
  const Case cases[] = {
      {"spur of 3", {12.1, -2.1, 0}, true},
      {"spur of a tenth", {10.07, -0.07, 0}, true},
      {"spur within the deviation", {10.0005, -0.0005, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool plain : {false, true}) {
      PathList* run = runOf(runWithSpur(c.tip));
      if (plain) {
        emitFilterPointsPlain(run, 20.0, 0.005);
      } else {
        emitFilterPoints(run, 20.0, 0.005);
      }
      EXPECT_EQ(pathListClass(run, 3) != kPathClassMarked, c.kept) << plain;
      // The straight points between stay removable: the first stretch's middle goes.
      EXPECT_EQ(pathListClass(run, 1), kPathClassMarked) << plain;
      pathListFree(run);
    }
  }
}

}  // namespace
