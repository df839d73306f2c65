// tilted_scene_job.h - the cutters, the holder and the job file of the small five-axis scenes
// (tests/cycles/test_rough5x_*): a cutter of radius 1 (free length 4) in a holder of diameter 4
// from 4 to 20 above the tip, clearances 0.05 and 0.1, allowance 0.2, automatic tilt up to 30
// degrees avoiding the holder, over a rectangular boundary of the tool centre.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "rough_job.h"

namespace qdtest::scene5x {

// The holder of the jobs: diameter 4 from 4 above the tip to 20 (without clearance).
inline const std::vector<tpc::Band> kHolder{{2, 4, 20}};

struct Cutter {
  const char* name;
  int type;          // "*FRTYP"
  const char* keys;  // further cutter keys
  tpc::Tool tool;
};
inline const Cutter kCutters[] = {
    {"flat", 2, "", tpc::Tool::flat(1)},
    {"ball", 1, "", tpc::Tool::ball(1)},
    {"torus", 3, "*FRBOGEN 0.4\n", tpc::Tool::torus(1, 0.4)},
};

// A job's boundary (the tool centre's rectangle) and levels (from top down to bottom in steps).
struct Frame {
  double x0, y0, x1, y1;
  double top, bottom, step;
};

inline std::string sceneNumber(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Writes <name>.bnd and <name>.CFG for cutter c over frame f; `more` adds keys.
inline void writeSceneJob(const std::string& name, const Cutter& c, const Frame& f,
                          const std::string& more = "") {
  const std::string x0 = sceneNumber(f.x0), y0 = sceneNumber(f.y0);
  const std::string x1 = sceneNumber(f.x1), y1 = sceneNumber(f.y1);
  writeFile(name + ".bnd", "**BND 1\nX" + x0 + " Y" + y0 + " Z0\nX" + x1 + " Y" + y0 + " Z0\nX" +
                               x1 + " Y" + y1 + " Z0\nX" + x0 + " Y" + y1 + " Z0\nX" + x0 + " Y" +
                               y0 + " Z0\n**END\n");
  writeFile(name + ".CFG",
            "*APT " + name + ".pof\n*APPROX part.stl\n*BOUNDARY " + name +
                ".bnd\n*BOUND_MODE 0\n*FRTYP " + std::to_string(c.type) + "\n*FRRADIUS 1\n" +
                c.keys +
                "*TOTAL_TOOL_LENGTH 4\n*DIAMETER2 2\n*LENGTH2 0\n*DIAMETER1 2\n*LENGTH1 0\n"
                "*DIAMETER3 4\n*LENGTH3 0\n*DIAMETER4 4\n*LENGTH4 16\n*HOLDER_CLEARANCE 0.05\n"
                "*HEAD_CLEARANCE 0.1\n*AUFMASS 0.2\n*OBERFL " +
                sceneNumber(f.top) + "\n*TIEF " + sceneNumber(f.bottom) + "\n*VERTZUSTEL " +
                sceneNumber(f.step) +
                "\n*HORIZUSTEL 1.5\n*STEP_MAX 0.5\n*SICHEBENE 25\n*SICHDIST 1\n*BEARBEITRICHT 3\n"
                "*TOOL_TIP 1\n*TILT_MODE 0\n*AVOID_STRATEGY 3\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n"
                "*TILT_MAX 30\n" +
                more);
}

}  // namespace qdtest::scene5x
