// Tests of the polyline offset with step halving: output vertices against a brute-force distance
// to the input, closed squares by their area, the caller's room under the sanitizer, and the
// problem dump of the 29th call read back as a boundary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cycles/run_reset.h"
#include "fiveaxis/tilt_offset.h"
#include "geometry/boundary.h"
#include "geometry/geo_error.h"
#include "geometry/seg_offset.h"
#include "geometry/vec.h"
#include "support/debug_switch.h"
#include "support/temp_dir.h"

namespace {

using Chain = std::vector<Seg2D>;

Chain chainOf(const std::vector<Point2D>& pts) {
  Chain c;
  for (std::size_t i = 1; i < pts.size(); ++i)
    c.push_back({pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y});
  return c;
}

// Counter-clockwise square of side s with its lower left corner at the origin.
Chain square(double s) { return chainOf({{0, 0}, {s, 0}, {s, s}, {0, s}, {0, 0}}); }

double area(const Chain& c) {
  double a = 0;
  for (const Seg2D& s : c) a += s.x1 * s.y2 - s.x2 * s.y1;
  return a / 2;
}

bool closedChain(const Chain& c) {
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Seg2D& s = c[i];
    const Seg2D& t = c[(i + 1) % c.size()];
    if (std::fabs(s.x2 - t.x1) > 1e-6 || std::fabs(s.y2 - t.y1) > 1e-6) return false;
  }
  return true;
}

// Brute force: the distance of p to the nearest point of any input segment, and the side (+1
// left, -1 right) of that segment on which p lies. Where p is nearest to a corner, both edges
// there are nearest: the one whose line p lies farther from tells the side.
double distanceToChain(const Chain& c, Point2D p, int* side) {
  double best = 1e300;
  double bestAcross = -1.0;
  for (const Seg2D& s : c) {
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const double l2 = dx * dx + dy * dy;
    if (l2 == 0.0) continue;
    double t = ((p.x - s.x1) * dx + (p.y - s.y1) * dy) / l2;
    t = std::fmin(1.0, std::fmax(0.0, t));
    const double fx = s.x1 + t * dx, fy = s.y1 + t * dy;
    const double d = std::hypot(p.x - fx, p.y - fy);
    const double across = (dx * (p.y - s.y1) - dy * (p.x - s.x1)) / std::sqrt(l2);
    if (d < best - 1e-9 || (d < best + 1e-9 && std::fabs(across) > bestAcross)) {
      best = std::fmin(best, d);
      bestAcross = std::fabs(across);
      *side = across > 0 ? 1 : -1;
    }
  }
  return best;
}

Chain offset(const Chain& in, double d, int side, int* result) {
  Chain out(4 * in.size() + 16);
  *result = tiltOffsetPolyline(in.data(), static_cast<int>(in.size()), d, out.data(),
                               static_cast<int>(out.size()), side);
  out.resize(*result > 0 ? static_cast<std::size_t>(*result) : 0);
  return out;
}

class TiltOffsetTest : public qdtest::TempDirTest {
 protected:
  void SetUp() override { tiltOffsetResetState(); }
  void TearDown() override {
    tiltOffsetResetState();
    geoResetState();
  }
};

// No output vertex lies nearer to the input than the distance (less the 0.01 of a result made
// again closer), each lies on the requested side, and every output segment touches the offset
// curve: a point of it lies at the distance, by a brute-force nearest-point search. (Outside
// corners may be cut by a chamfer tangent to that curve, whose ends lie farther out.)
void expectAtDistance(const Chain& in, const Chain& out, double d, int side) {
  ASSERT_FALSE(out.empty());
  const double low = d - 0.01 - 1e-6;
  for (std::size_t k = 0; k < out.size(); ++k) {
    const Seg2D& s = out[k];
    int sd = 0;
    EXPECT_GE(distanceToChain(in, {s.x1, s.y1}, &sd), low) << "vertex " << k;
    EXPECT_EQ(sd, side) << "vertex " << k;
    double touch = 1e300;
    for (int j = 0; j <= 400; ++j) {
      const double t = j / 400.0;
      const double dist =
          distanceToChain(in, {s.x1 + t * (s.x2 - s.x1), s.y1 + t * (s.y2 - s.y1)}, &sd);
      EXPECT_EQ(sd, side) << "segment " << k << " at " << t;
      touch = std::fmin(touch, std::fabs(dist - d));
    }
    EXPECT_LE(touch, 0.01 + 1e-4) << "segment " << k << " does not touch the offset curve";
  }
}

// The spikes of a star offset toward their inside, the teeth of an open zig-zag offset to both
// sides, and a square's inside and outside: every output segment runs at the distance, on its side.
TEST_F(TiltOffsetTest, OutputRunsAtTheDistanceOnTheRequestedSide) {
  std::vector<Point2D> star;
  for (int i = 0; i <= 10; ++i) {
    const double a = 2 * 3.14159265358979 * (i % 10) / 10;
    const double r = i % 2 == 0 ? 10.0 : 4.0;
    star.push_back({r * std::cos(a), r * std::sin(a)});
  }
  std::vector<Point2D> zig;
  for (int i = 0; i <= 12; ++i) zig.push_back({2.0 * i, i % 2 == 0 ? 0.0 : 3.0});
  struct Case {
    const char* name;
    Chain in;
    double d;
    int side;
  };
  const Case cases[] = {
      {"star inside", chainOf(star), 0.5, 1},
      {"star outside", chainOf(star), 1.5, -1},
      {"zig-zag left", chainOf(zig), 0.4, 1},
      {"zig-zag right", chainOf(zig), 0.4, -1},
      {"square inside", square(10), 3.0, 1},
      {"square outside", square(10), 2.0, -1},
      {"open L right", chainOf({{0, 0}, {8, 0}, {8, 8}}), 1.0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int r = 0;
    const Chain out = offset(c.in, c.d, c.side, &r);
    ASSERT_GT(r, 0);
    expectAtDistance(c.in, out, c.d, c.side);
  }
}

// A closed square stays closed: outward with chamfered corners it loses four corner triangles of
// the mitred square of side s + 2d, with mitred corners it is that square; inward it is the square
// of side s - 2d, and past half its width there is none.
TEST_F(TiltOffsetTest, ClosedSquareKeepsItsClosureAndArea) {
  const double s = 10.0;
  const double cut = (std::sqrt(2.0) - 1) * (std::sqrt(2.0) - 1);  // per d^2 and corner
  for (double d : {0.5, 1.0, 2.5}) {
    SCOPED_TRACE(d);
    int r = 0;
    Chain out = offset(square(s), d, -1, &r);
    ASSERT_GT(r, 0);
    EXPECT_TRUE(closedChain(out));
    EXPECT_NEAR(area(out), (s + 2 * d) * (s + 2 * d) - 4 * cut * d * d, 1e-9);
    pathSetParallelTol(1);  // mitre the right angles
    out = offset(square(s), d, -1, &r);
    segOffsetResetState();
    ASSERT_GT(r, 0);
    EXPECT_TRUE(closedChain(out));
    EXPECT_NEAR(area(out), (s + 2 * d) * (s + 2 * d), 1e-9);
    out = offset(square(s), d, 1, &r);
    ASSERT_GT(r, 0);
    EXPECT_TRUE(closedChain(out));
    EXPECT_NEAR(area(out), (s - 2 * d) * (s - 2 * d), 1e-9);
  }
  for (double d : {5.5, 8.0}) {
    int r = 0;
    offset(square(s), d, 1, &r);
    EXPECT_LT(r, 1) << d;
  }
}

// Sharp spikes round a small hub, shrunk by more than the hub: the offset corners of two spikes
// crossed into a loop in the gap between them, outside the polygon, and that loop came back as the
// offset. Whatever comes back now lies inside and keeps nine tenths of the distance.
TEST_F(TiltOffsetTest, NoLoopOutsideTheSpikedPolygon) {
  const Chain star = chainOf({{9.664854, 0},
                              {0.433013, 0.25},
                              {4.805914, 8.324088},
                              {0, 0.5},
                              {-0.560965, 0.971620},
                              {-0.433013, 0.25},
                              {-5.994255, 0},
                              {-0.433013, -0.25},
                              {-3.847617, -6.664269},
                              {0, -0.5},
                              {1.185935, -2.054100},
                              {0.433013, -0.25},
                              {9.664854, 0}});
  for (double d : {0.5, 1.0, 2.0}) {
    int r = 0;
    const Chain out = offset(star, d, 1, &r);
    for (const Seg2D& s : out) {
      int side = 0;
      EXPECT_NE(g2dWinding(star.data(), static_cast<int>(star.size()), {s.x1, s.y1}), 0) << d;
      EXPECT_GE(distanceToChain(star, {s.x1, s.y1}, &side), 0.9 * d) << d;
    }
  }
}

// Bad input is refused with -1 and leaves the output as it was.
TEST_F(TiltOffsetTest, BadInputGivesMinusOneAndLeavesTheOutput) {
  const Chain one = chainOf({{0, 0}, {5, 0}});
  const Chain sq = square(10);
  const Seg2D mark{7, 7, 7, 7};
  struct Case {
    const char* name;
    const Chain* in;
    int count;
    double d;
    int side;
  };
  const Case cases[] = {
      {"one segment", &one, 1, 1.0, 1},
      {"no segment", &sq, 0, 1.0, 1},
      {"zero distance", &sq, 4, 0.0, 1},
      {"negative distance", &sq, 4, -1.0, 1},
      {"distance not finite", &sq, 4, std::nan(""), 1},
      {"side 0", &sq, 4, 1.0, 0},
  };
  for (const Case& c : cases) {
    std::vector<Seg2D> out(64, mark);
    EXPECT_EQ(tiltOffsetPolyline(c.in->data(), c.count, c.d, out.data(), 64, c.side), -1) << c.name;
    for (const Seg2D& s : out) EXPECT_EQ(s.x1, 7.0) << c.name;
  }
  std::vector<Seg2D> out(8);
  EXPECT_EQ(tiltOffsetPolyline(nullptr, 4, 1.0, out.data(), 8, 1), -1);
  EXPECT_EQ(tiltOffsetPolyline(sq.data(), 4, 1.0, nullptr, 8, 1), -1);
}

// A 1,500-segment zig-zag gives far more segments than a small room holds: the result is refused
// whole and the exact-size heap array (the sanitizer watches its end) is never written; with room
// enough the result fills it exactly.
TEST_F(TiltOffsetTest, ZigZagNeverWritesPastTheRoom) {
  std::vector<Point2D> pts;
  for (int i = 0; i <= 1500; ++i) pts.push_back({1.0 * i, i % 2 == 0 ? 0.0 : 2.0});
  const Chain in = chainOf(pts);
  int r = 0;
  const Chain full = offset(in, 0.2, -1, &r);
  ASSERT_GT(r, 1500);
  for (int room : {1, 2000, r - 1}) {
    std::unique_ptr<Seg2D[]> out(new Seg2D[static_cast<std::size_t>(room)]);
    for (int i = 0; i < room; ++i) out[static_cast<std::size_t>(i)] = {-1, -1, -1, -1};
    EXPECT_EQ(tiltOffsetPolyline(in.data(), 1500, 0.2, out.get(), room, -1), -1) << room;
    for (int i = 0; i < room; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)].x1, -1.0);
  }
  std::unique_ptr<Seg2D[]> exact(new Seg2D[static_cast<std::size_t>(r)]);
  ASSERT_EQ(tiltOffsetPolyline(in.data(), 1500, 0.2, exact.get(), r, -1), r);
  for (int i = 0; i < r; ++i)
    EXPECT_EQ(exact[static_cast<std::size_t>(i)].x2, full[static_cast<std::size_t>(i)].x2);
}

// Leading pieces count while their summed length stays below 0.3 of the step.
TEST_F(TiltOffsetTest, SkipLeadingPiecesCountsTinyStartPieces) {
  const Chain c = chainOf({{0, 0}, {0.1, 0}, {0.2, 0}, {0.25, 0}, {5, 0}, {5, 5}});
  EXPECT_EQ(tiltSkipLeadingPieces(5, c.data(), 1.0), 3);  // 0.1, 0.2, 0.25 < 0.3
  EXPECT_EQ(tiltSkipLeadingPieces(5, c.data(), 0.5), 1);  // 0.1 < 0.15 <= 0.2
  EXPECT_EQ(tiltSkipLeadingPieces(5, c.data(), 0.2), 0);
}

// The 29th offset of a run writes its input into the run's folder, never the working one nor the
// work directory, and only once; the next run writes it again. The file reads back as the same
// closed boundary.
TEST_F(TiltOffsetTest, ProblemDumpOncePerRunInTheRunFolder) {
  const std::string work = tempPath() + "/work";
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  const Chain sq = square(10);
  std::vector<Seg2D> out(64);
  for (int run = 0; run < 2; ++run) {
    cyc3dResetRunState(nullptr);  // what every top-level run starts with
    ASSERT_EQ(geoSetWorkDir(work.c_str()), 1);
    qdtest::RunFolder folder;
    const std::string dump = folder.file(kTiltProblemFile);
    for (int call = 1; call <= 40; ++call) {
      tiltOffsetPolyline(sq.data(), 4, 1.0, out.data(), 64, 1);
      EXPECT_EQ(qdtest::fileExists(dump), call == kTiltProblemCall) << "call " << call;
      if (call != kTiltProblemCall) continue;
      EXPECT_EQ(qdtest::readFile(dump).rfind("**BND 1 1.000000\n", 0), 0u);
      Boundary* b = bndRead(dump.c_str(), 0, 0);
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(b->segCount, 4);
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(b->segs[i].x1, sq[static_cast<std::size_t>(i)].x1, 1e-6);
        EXPECT_NEAR(b->segs[i].y1, sq[static_cast<std::size_t>(i)].y1, 1e-6);
      }
      bndFree(b);
      std::remove(dump.c_str());
    }
    EXPECT_FALSE(qdtest::fileExists(tempPath() + "/" + kTiltProblemFile));
    EXPECT_TRUE(qdtest::folderNames(work.c_str()).empty());
  }
}

}  // namespace
