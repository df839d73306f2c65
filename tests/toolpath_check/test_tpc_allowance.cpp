// test_tpc_allowance.cpp - the gouge check with the job's allowance: a negative one is a cutter
// meant to run its size into the part and no deeper, a positive one a cutter that keeps that far
// off. For each cutter (flat, ball, a torus whose corner the allowance passes and one it does
// not) a path that runs exactly the allowance's size into a floor or a wall passes, and the same
// path moved 2 tol deeper fails, naming its penetration; a positive allowance passes the path
// that keeps its distance and fails the one 2 tol nearer. The drop reported beside it and the
// tilted cutter's frame take the same shrunken cutter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "toolpath_check_gtest.h"
#include "tpc_internal.h"

namespace {

// A path of one pass with `tool` through the given moves (their lines numbered from 1).
tpc::Path pathOf(const tpc::Tool& tool, std::vector<tpc::Move> moves) {
  tpc::Path p;
  tpc::Pass pass;
  pass.source = "synthetic";
  pass.tool = tool;
  pass.endsWithCycleEnd = true;
  p.passes.push_back(pass);
  long line = 0;
  for (tpc::Move& m : moves) m.line = ++line;
  p.moves = std::move(moves);
  return p;
}

tpc::Move feed(tpc::Vec3 from, tpc::Vec3 to) {
  tpc::Move m;
  m.from = from;
  m.to = to;
  return m;
}

// A block x in [-20, 0], y in [-20, 20], z in [-10, 0]: its top z = 0 is the floor the cutter
// runs over, its side x = 0 the wall it runs along.
tpc::Mesh block() {
  const tpc::Vec3 a{-20, -20, 0}, b{0, -20, 0}, c{0, 20, 0}, d{-20, 20, 0};
  const tpc::Vec3 e{0, -20, -10}, f{0, 20, -10};
  return tpc::makeMesh({tpc::Triangle{{a, b, c}}, tpc::Triangle{{a, c, d}},
                        tpc::Triangle{{b, e, f}}, tpc::Triangle{{b, f, c}}});
}

struct Cutter {
  const char* name;
  tpc::Tool tool;
};
const Cutter kCutters[] = {{"flat", tpc::Tool::flat(2)},
                           {"ball", tpc::Tool::ball(2)},
                           {"torus_past_corner", tpc::Tool::torus(2, 0.5)},
                           {"torus_within_corner", tpc::Tool::torus(2, 1.5)}};

// A line along y over the floor with the tip `depth` below it (well inside the block's top), or
// along the wall with the cutter's axis `depth` less than its radius from it (the tip at -5, the
// flank on the wall).
tpc::Path floorPath(const tpc::Tool& tool, double depth) {
  return pathOf(tool, {feed({-10, -5, -depth}, {-10, 5, -depth})});
}
tpc::Path wallPath(const tpc::Tool& tool, double depth) {
  const double x = tool.radius - depth;
  return pathOf(tool, {feed({x, -5, -5}, {x, 5, -5})});
}

// The planted fault: the allowance's own depth passes, 2 tol deeper fails (and the worst names
// about those 2 tol); a positive allowance: its own distance passes, 2 tol nearer fails.
TEST(TpcAllowance, ThePathGoesTheAllowanceIntoThePartAndNoDeeper) {
  const double tol = 0.01;
  const tpc::Mesh part = block();
  for (const Cutter& c : kCutters) {
    for (const double allowance : {-1.0, -0.25, 0.0, 0.5}) {
      for (const bool wall : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (wall ? " wall " : " floor ") +
                     std::to_string(allowance));
        // A ball's floor contact is its lowest point, a flat or torus bottom's its flat disc:
        // either way the depth of the tip below the floor is the cutter's depth in the part.
        const double depth = -allowance;
        const tpc::Gouge3DOptions options{.allowance = allowance, .tol = tol};
        auto path = [&](double d) { return wall ? wallPath(c.tool, d) : floorPath(c.tool, d); };
        const tpc::Result exact = tpc::checkNoGouge3D(path(depth), part, options);
        EXPECT_TRUE(tpc::passes(exact));
        EXPECT_NEAR(exact.worst, 0, 1e-6) << exact.message;
        const tpc::Result deeper = tpc::checkNoGouge3D(path(depth + 2 * tol), part, options);
        EXPECT_FALSE(deeper.ok) << deeper.message;
        EXPECT_NEAR(deeper.worst, 2 * tol, 1e-6) << deeper.message;
        // and half a tolerance deeper is within it
        EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path(depth + 0.5 * tol), part, options)));
        if (!wall) {
          // the drop of the shrunken cutter puts the real tip at the allowance's depth
          EXPECT_NEAR(tpc::dropPlain(part, c.tool, allowance, -10, 0), -depth, 1e-9);
        }
      }
    }
  }
}

// The tilted cutter is judged in its own frame with the same shrunken cutter: a ball tilted 30
// degrees about y that runs 1 into the floor passes with the allowance -1 and fails 2 tol deeper.
TEST(TpcAllowance, TiltedCutterShrinksAsTheUprightOne) {
  const double tol = 0.01, R = 2, a = -1;
  const double t = 30 * tpc::kPi / 180;
  const tpc::Vec3 axis{std::sin(t), 0, std::cos(t)};
  // The ball's centre lies R up the axis from the tip, its lowest point R below the centre.
  auto path = [&](double depth) {
    const tpc::Vec3 from{-10 - R * axis.x, -5, R - depth - R * axis.z};
    tpc::Vec3 to = from;
    to.y = 5;
    tpc::Move m = feed(from, to);
    m.axisFrom = axis;
    m.axisTo = axis;
    m.axisGiven = true;
    return pathOf(tpc::Tool::ball(R), {m});
  };
  const tpc::Mesh part = block();
  const tpc::Gouge3DOptions options{.allowance = a, .tol = tol};
  const tpc::Result exact = tpc::checkNoGouge3D(path(-a), part, options);
  EXPECT_TRUE(tpc::passes(exact));
  const tpc::Result deeper = tpc::checkNoGouge3D(path(-a + 2 * tol), part, options);
  EXPECT_FALSE(deeper.ok) << deeper.message;
  EXPECT_NEAR(deeper.worst, 2 * tol, 1e-6) << deeper.message;
}

// A negative allowance as large as the radius leaves no cutter to judge: not run, with a word.
TEST(TpcAllowance, AnAllowanceThatEatsTheCutterIsNotRun) {
  const tpc::Tool tool = tpc::Tool::flat(2);
  const tpc::Result r =
      tpc::checkNoGouge3D(floorPath(tool, 0), block(), {.allowance = -2, .tol = 0.01});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("smaller in size than the tool's radius"), std::string::npos)
      << r.message;
}

}  // namespace
