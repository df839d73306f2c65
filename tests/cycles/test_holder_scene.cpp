// Five-axis roughing jobs whose cut stays clear of a part feature while the moves between the
// cuts carry the holder into it, each run with and without "*COLL_CHECK_5AX" and judged by the
// independent checker reading the POF, with the holder along the written axis:
// - approach and retract macros (tangent arcs leaving a strip toward a post): with the check the
//   dropped macros' holder check finds the post and the run is refused with 6007 naming the level,
//   the macro's place and the holder;
// - a near link with the tool staying down, dropped along the part across the gap of a U past a
//   post: with the check the guide path's holder check finds it and the link goes over the
//   clearance plane instead;
// - the connect macros of fixed-axis segments, lifted along the axis past a wall: with the check
//   no macro is found free and the run is refused.
// Without the check each job ends well and the checker finds the holder in the part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "rough_job.h"

using CycleJobTest = qdtest::TempDirTest;

namespace {

namespace gen = qdtest::gen;

// The holder of the job below: diameter 24 from 15 above the tip, 60 long (without clearance).
const std::vector<tpc::Band> kHolder{{12, 15, 75}};

// The fields of a refusal's argument "<level>,<x>,<y>,<z>,<part>,<keys>,<tilt>,<c>".
std::vector<std::string> refusalFields(const std::string& message) {
  std::vector<std::string> out;
  std::size_t from = message.find(',') + 1;  // after "6007,"
  while (true) {
    const std::size_t comma = message.find(',', from);
    out.push_back(message.substr(from, comma == std::string::npos ? comma : comma - from));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

constexpr double kPi = 3.14159265358979323846;

// The tip and the axis that a refusal names (false when it names no place or no axis).
bool refusedPose(const std::string& message, tpc::Vec3* tip, tpc::Vec3* axis) {
  const std::vector<std::string> f = refusalFields(message);
  if (f.size() != 8 || f[1].empty() || f[6].empty() || f[7].empty()) return false;
  *tip = {std::stod(f[1]), std::stod(f[2]), std::stod(f[3])};
  const double t = std::stod(f[6]) * kPi / 180, c = std::stod(f[7]) * kPi / 180;
  *axis = {std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
  return true;
}

// How deep the flat cutter of radius 5 (free length 15) in the given holder bands stands in the
// part at the tip and axis (positive: in the part), and which piece is deepest.
double poseDepth(const tpc::Mesh& part, const std::vector<tpc::Band>& bands, const tpc::Vec3& tip,
                 const tpc::Vec3& axis, std::string* piece) {
  tpc::ToolBody body;
  body.cutter = tpc::Tool::flat(5);
  body.freeLength = 15;
  body.bands = bands;
  return tpc::bodyPenetration(part, body, tip, axis, piece);
}

// The start of every job of these scenes, up to the clearance distance: the part, the boundary
// file, the cutter of the type given (radius 5, free length 15) in the holder kHolder gives, the
// allowance 0.5, from the top 0 down to depth in steps of 2, stepover 6.
std::string sceneJobStart(const std::string& name, const std::string& boundary, int depth,
                          int cutterType = 2) {
  return "*APT " + name + ".pof\n*APPROX part.stl\n*BOUNDARY " + boundary +
         "\n*BOUND_MODE 0\n*FRTYP " + std::to_string(cutterType) +
         "\n*FRRADIUS 5\n*TOTAL_TOOL_LENGTH 15\n*DIAMETER2 10\n*LENGTH2 0\n*DIAMETER1 10\n"
         "*LENGTH1 0\n*DIAMETER3 24\n*LENGTH3 0\n*DIAMETER4 24\n*LENGTH4 60\n*AUFMASS 0.5\n"
         "*OBERFL 0\n*TIEF " +
         std::to_string(depth) + "\n*VERTZUSTEL 2\n*HORIZUSTEL 6\n*SICHEBENE 45\n*SICHDIST 2\n";
}

// The square boundary of the wall scene.
void writeSquareBoundary() {
  qdtest::writeFile("square.bnd",
                    "**BND 1\nX-14.7 Y-14.6 Z0\nX15.3 Y-14.6 Z0\nX15.3 Y15.4 Z0\nX-14.7 Y15.4 Z0\n"
                    "X-14.7 Y-14.6 Z0\n**END\n");
}

// A plate 80 x 60 with its top at -6, and a post 2 x 2 up to 40 standing beside it: 15.6 from the
// nearest point of the cut (the strip's corner at (10, 28)), 10 from the end of its macros.
void writePlateAndPost() {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, -20}, {80, 60, -6});
  gen::detail::box(m, {-0.7, 13, -7}, {1.3, 15, 40});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

// The strip 10 <= x <= 50, 28 <= y <= 32 that the tool centre keeps to, roughed from 0 down to the
// plate in steps of 2 (levels -2 and -4): a flat end mill of radius 5 in the holder above, the
// runs entered from outside the stock by tangent arcs of radius 8 and left likewise.
void writeStripJob(const std::string& name, int check, int cutterType = 2) {
  qdtest::writeFile("strip.bnd",
                    "**BND 1\nX10 Y28 Z0\nX50 Y28 Z0\nX50 Y32 Z0\nX10 Y32 Z0\nX10 Y28 Z0\n**END\n");
  qdtest::writeFile(
      name + ".CFG",
      sceneJobStart(name, "strip.bnd", -6, cutterType) +
          "*BEARBEITRICHT 3\n*STOCK_MODE 1\n*MACRO_START 2\n*MACRO_END 2\n*MACRO_SRAD 8\n"
          "*MACRO_SLENGTH 4\n*MACRO_ERAD 8\n*MACRO_ELENGTH 4\n*TILT_MODE 0\n"
          "*AVOID_COLL 1\n*TILT_MAX 30\n*COLL_CHECK_5AX " +
          std::to_string(check) + "\n");
}

}  // namespace

TEST_F(CycleJobTest, HolderCheckOfTheMacrosRefusesTheRunWhoseMacrosHitAPost) {
  writePlateAndPost();
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));

  // Without the check: the job ends well, the cut is clear, and the macros' holder meets the post.
  writeStripJob("unchecked", 0);
  ASSERT_EQ(qdtest::runRoughJob("unchecked"), 0);
  const tpc::Path unchecked = qdtest::readRoughPof("unchecked");
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(unchecked)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(unchecked, part, {.allowance = 0.5, .tol = 0.01})));
  const tpc::Result hit = tpc::checkHolder(unchecked, part, kHolder);
  EXPECT_FALSE(hit.ok) << "the scene puts the holder into the post";
  EXPECT_GT(hit.worst, 1.0);
  // The cut (the feed moves within the strip) is clear: only the macros carry the holder in.
  tpc::Path cut = unchecked;
  cut.moves.clear();
  const auto inStrip = [](const tpc::Vec3& p) {
    return p.x >= 10 - 1e-3 && p.x <= 50 + 1e-3 && p.y >= 28 - 1e-3 && p.y <= 32 + 1e-3;
  };
  for (const tpc::Move& m : unchecked.moves) {
    if (m.kind == tpc::MoveKind::Feed && inStrip(m.from) && inStrip(m.to)) cut.moves.push_back(m);
  }
  EXPECT_GT(cut.moves.size(), 10u);
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(cut, part, kHolder)));

  // With the check: the run is refused, naming the level, the holder, and the tip and the axis of
  // the macro's point where the holder (with the head clearance the check keeps, 2 by default)
  // reaches the post: the independent checker finds it there. It named the point the macro's
  // check stored, and no axis. What was written keeps the holder out of the part.
  writeStripJob("checked", 1);
  EXPECT_NE(qdtest::runRoughJob("checked"), 0);
  const tpc::Path checked = qdtest::readRoughPof("checked");
  const std::vector<std::string> refusal = qdtest::messagesOf(checked, 6007);
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(refusal[0].rfind("6007,-1.9975,", 0), 0u) << refusal[0];
  EXPECT_EQ(refusalFields(refusal[0])[4], "holder") << refusal[0];
  tpc::Vec3 tip{}, axis{};
  ASSERT_TRUE(refusedPose(refusal[0], &tip, &axis)) << refusal[0];
  std::string piece;
  EXPECT_GT(poseDepth(part, {{14, 15, 75}}, tip, axis, &piece), 0.0) << refusal[0];
  EXPECT_EQ(piece, "holder") << refusal[0];
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(checked, part, kHolder)));

  // A ball's refusal names the same level, the tip's height: it was named one radius times the
  // run's scale less one radius too low (-6.9975 here), the run's scaled radius taken for the
  // job's.
  writeStripJob("ball", 1, 1);
  EXPECT_NE(qdtest::runRoughJob("ball"), 0);
  const std::vector<std::string> ballRefusal =
      qdtest::messagesOf(qdtest::readRoughPof("ball"), 6007);
  ASSERT_FALSE(ballRefusal.empty());
  EXPECT_EQ(ballRefusal[0].rfind("6007,-1.9975,", 0), 0u) << ballRefusal[0];
}

namespace {

// A plate 70 x 60 with its top at -6, and a post 2 x 2 up to 40 standing in the gap between the
// two arms of the U below, 16 from either arm and 29.9 above its bottom.
void writePlateAndPostInTheGap() {
  gen::Mesh m;
  gen::detail::box(m, {-10, -10, -20}, {60, 50, -6});
  gen::detail::box(m, {24, 37.9, -7}, {26, 39.9, 40});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

// The U the tool centre keeps to: two arms 0 <= x <= 8 and 42 <= x <= 50 up to y = 40, joined by
// the strip 0 <= y <= 8, roughed at the levels -2 and -4 by axis-parallel lines with the tool
// staying down between runs that start within 45 of the last point ("*FINISH_PASS" 2 with
// "*MACRO_RETURN" 1). The first level ends at the top of the right arm, (42, 40), and the next run
// starts at (8, 14) on the left arm: the near link between them, dropped along the part, crosses
// the gap 8.0 from the post, clear of the cutter, not of the holder.
void writeStayDownJob(const std::string& name, int check, int avoid = 0) {
  qdtest::writeFile("u.bnd",
                    "**BND 1\nX0 Y0 Z0\nX50 Y0 Z0\nX50 Y40 Z0\nX42 Y40 Z0\nX42 Y8 Z0\nX8 Y8 Z0\n"
                    "X8 Y40 Z0\nX0 Y40 Z0\nX0 Y0 Z0\n**END\n");
  qdtest::writeFile(name + ".CFG", sceneJobStart(name, "u.bnd", -4) +
                                       "*FINISH_PASS 2\n"
                                       "*MACRO_RETURN 1\n*RUPP_MAXDIST 45\n*SKIP_SMALL_POCKETS 0\n"
                                       "*STOCK_MODE 1\n*MACRO_START 1\n*MACRO_END 1\n*TILT_MODE 0\n"
                                       "*TILT_MAX 30\n*AVOID_COLL " +
                                       std::to_string(avoid) + "\n*COLL_CHECK_5AX " +
                                       std::to_string(check) + "\n");
}

// Whether p lies over the gap between the arms of the U, off the region the tool centre keeps to.
bool overTheGap(const tpc::Vec3& p) { return p.x > 8.001 && p.x < 41.999 && p.y > 8.001; }

// The moves that cross the gap: feeds, and rapids at the clearance plane.
struct GapMoves {
  int feeds = 0, planeRapids = 0, otherRapids = 0;
};
GapMoves gapMoves(const tpc::Path& path) {
  GapMoves g;
  for (const tpc::Move& m : path.moves) {
    const tpc::Vec3 mid{(m.from.x + m.to.x) / 2, (m.from.y + m.to.y) / 2, (m.from.z + m.to.z) / 2};
    if (!overTheGap(m.from) && !overTheGap(m.to) && !overTheGap(mid)) continue;
    if (m.kind == tpc::MoveKind::Feed) {
      ++g.feeds;
    } else if (std::fabs(m.from.z - 45) < 1e-3 && std::fabs(m.to.z - 45) < 1e-3) {
      ++g.planeRapids;
    } else {
      ++g.otherRapids;
    }
  }
  return g;
}

}  // namespace

// The near link with the tool down (a guide path dropped along the part): its cutter clears the
// post, its holder does not. With the check the guide path's holder check finds the post and the
// link falls back to the link move, up to the clearance plane, across and down: the job ends well
// and keeps the holder out of the part. Without it the link goes across the gap at the level and
// the independent checker finds the holder in the post.
TEST_F(CycleJobTest, HolderCheckOfTheStayDownLinkLiftsItOverAPost) {
  writePlateAndPostInTheGap();
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));

  writeStayDownJob("unchecked", 0);
  ASSERT_EQ(qdtest::runRoughJob("unchecked"), 0);
  const tpc::Path unchecked = qdtest::readRoughPof("unchecked");
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(unchecked)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(unchecked, part, {.allowance = 0.5, .tol = 0.01})));
  const tpc::Result hit = tpc::checkHolder(unchecked, part, kHolder);
  EXPECT_FALSE(hit.ok) << "the scene puts the holder into the post";
  EXPECT_GT(hit.worst, 1.0);
  EXPECT_TRUE(overTheGap(hit.where)) << hit.message;
  EXPECT_GT(gapMoves(unchecked).feeds, 0) << "the link stays down across the gap";
  // Everything but the link keeps the holder out of the post.
  tpc::Path rest = unchecked;
  rest.moves.clear();
  for (const tpc::Move& m : unchecked.moves) {
    if (!overTheGap(m.from) && !overTheGap(m.to)) rest.moves.push_back(m);
  }
  EXPECT_GT(rest.moves.size(), 100u);
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(rest, part, kHolder)));

  writeStayDownJob("checked", 1);
  ASSERT_EQ(qdtest::runRoughJob("checked"), 0);
  const tpc::Path checked = qdtest::readRoughPof("checked");
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(checked)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(checked, part, {.allowance = 0.5, .tol = 0.01})));
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(checked, part, kHolder)));
  const GapMoves crossing = gapMoves(checked);
  EXPECT_EQ(crossing.feeds, 0);
  EXPECT_GT(crossing.planeRapids, 0);
  EXPECT_EQ(crossing.otherRapids, 0);
  EXPECT_EQ(qdtest::cutLevels(checked), qdtest::cutLevels(unchecked));

  // Allowed to tilt the link away ("*AVOID_COLL" 1), the check still keeps the holder out.
  writeStayDownJob("avoiding", 1, 1);
  ASSERT_EQ(qdtest::runRoughJob("avoiding"), 0);
  const tpc::Path avoiding = qdtest::readRoughPof("avoiding");
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(avoiding)));
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(avoiding, part, kHolder)));
  EXPECT_TRUE(tpc::passes(tpc::checkTiltLimit(avoiding, 30)));
}

namespace {

// A plate 110 x 60 with its top at -6 and a wall 2 thick, 40 long and 110 high standing 36 beyond
// the +x side of the square the tool centre keeps to.
void writePlateAndWall() {
  gen::Mesh m;
  gen::detail::box(m, {-30, -30, -20}, {80, 30, -6});
  gen::detail::box(m, {51, -20, -7}, {53, 20, 110});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

// The square -14.7 <= x <= 15.3, -14.6 <= y <= 15.4 (off the origin, so that no point lies on the
// vertical axis of the radial tilt) roughed at the level -2 by contour-parallel loops, every axis
// tilted 15 degrees away from the origin (the holder leans outward, toward the wall); the loops
// are cut into fixed-axis segments of at most 45 degrees of azimuth, joined by connect macros that
// lift the tool 200 along the axis and come back down. The lift and the drop are single straight
// moves: at their ends the holder is over the wall or inside the square, on the way it sweeps
// through the wall.
void writeSegmentJob(const std::string& name, int check) {
  writeSquareBoundary();
  qdtest::writeFile(name + ".CFG",
                    sceneJobStart(name, "square.bnd", -2) +
                        "*BEARBEITRICHT 3\n"
                        "*STOCK_MODE 1\n*MACRO_START 1\n*MACRO_END 1\n*TILT_MODE 10\n"
                        "*TILT_ANGLE 15\n*TILT_MAX 30\n*SEG_OPT 1\n*SEG_ANGLE 45\n*SEG_RADIUS 1\n"
                        "*SEG_HEIGHT 200\n*AVOID_COLL 0\n*COLL_CHECK_5AX " +
                        std::to_string(check) + "\n");
}

}  // namespace

// The connect macros of fixed-axis segments: checked at their points only, every macro passes,
// since the holder is in the wall only between the ends of the lift and the drop. The check along
// the macro's moves finds it: no macro can be placed (6103), and the run is refused with 6007.
// Without the check the job ends well, its cut is clear, and its macros carry the holder through
// the wall.
TEST_F(CycleJobTest, HolderCheckOfTheConnectMacrosRefusesALiftThroughAWall) {
  writePlateAndWall();
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));

  writeSegmentJob("unchecked", 0);
  ASSERT_EQ(qdtest::runRoughJob("unchecked"), 0);
  const tpc::Path unchecked = qdtest::readRoughPof("unchecked");
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(unchecked)));
  EXPECT_TRUE(tpc::passes(tpc::checkTiltLimit(unchecked, 30)));
  EXPECT_FALSE(qdtest::messagesOf(unchecked, 6100).empty()) << "the loops are segmented";
  EXPECT_TRUE(qdtest::messagesOf(unchecked, 6103).empty());
  const tpc::Result hit = tpc::checkHolder(unchecked, part, kHolder);
  EXPECT_FALSE(hit.ok) << "the scene puts the holder into the wall";
  EXPECT_GT(hit.worst, 1.0);
  // The cut (the feed moves at the level) is clear, tilted; only the lifted macros reach the wall.
  tpc::Path cut = unchecked;
  cut.moves.clear();
  double highest = -1e9;
  for (const tpc::Move& m : unchecked.moves) {
    highest = std::max({highest, m.from.z, m.to.z});
    if (m.kind == tpc::MoveKind::Feed && std::fabs(m.from.z + 2) < 0.01 &&
        std::fabs(m.to.z + 2) < 0.01) {
      cut.moves.push_back(m);
    }
  }
  EXPECT_GT(cut.moves.size(), 30u);
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(cut, part, kHolder)));
  // (The gouge check of the cut alone: the lifted macros are far from the part but long, and
  // sampling them would take most of the test's time.)
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(cut, part, {.allowance = 0.5, .tol = 0.01})));
  EXPECT_GT(highest, 150.0) << "the macros lift the tool";

  // With the check no macro is found free: 6103, and the run is refused; what was written keeps
  // the holder out of the part.
  writeSegmentJob("checked", 1);
  EXPECT_NE(qdtest::runRoughJob("checked"), 0);
  const tpc::Path checked = qdtest::readRoughPof("checked");
  EXPECT_EQ(qdtest::messagesOf(checked, 6103).size(), 1u);
  const std::vector<std::string> refusal = qdtest::messagesOf(checked, 6007);
  ASSERT_EQ(refusal.size(), 1u);
  // The macro that collides was never part of the run: no pose of the run or of its moves puts
  // the holder into the wall, so the refusal names the point the segmentation's check stored (on
  // the wall) and no axis, rather than a pose where nothing collides.
  const std::vector<std::string> f = refusalFields(refusal[0]);
  ASSERT_EQ(f.size(), 8u) << refusal[0];
  EXPECT_EQ(f[4], "holder") << refusal[0];
  EXPECT_TRUE(f[6].empty() && f[7].empty()) << refusal[0];
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(checked, part, kHolder)));
}

namespace {

// The square job of the wall scene, every run forced to tilt 25 degrees away from the origin
// (radial): the holder's upper part leans over the wall at the +x side. No fixed-axis segments.
void writeLeaningJob(const std::string& name, int avoid, int cutterType = 2) {
  writeSquareBoundary();
  qdtest::writeFile(name + ".CFG",
                    sceneJobStart(name, "square.bnd", -2, cutterType) +
                        (cutterType == 3 ? "*FRBOGEN 2\n" : "") +
                        "*BEARBEITRICHT 3\n"
                        "*STOCK_MODE 1\n*MACRO_START 1\n*MACRO_END 1\n*FORCE5X 1\n*TILT_MODE 10\n"
                        "*TILT_ANGLE 25\n*TILT_MAX 30\n*COLL_CHECK_5AX 1\n*AVOID_COLL " +
                        std::to_string(avoid) + "\n");
}

}  // namespace

// The holder check without avoidance refuses the leaning run where the holder reaches the wall.
// The refusal names the tool's tip at the level and the axis asked there (tilt 25, the radial C of
// the tip), at which the independent checker finds the holder in the wall; it named the corner of
// the wall's triangle that the holder query met (x 51 or 53, z -7 or 110) as the tip, and no axis.
// A torus turns about its tip on the level as the flat end mill does: its tip was named turned
// about the corner centre, 0.19 above the level. The job asks no avoidance, which frees the place
// within its ranges: the keys and the note say so, and the checker finds the axis named free.
TEST_F(CycleJobTest, HolderRefusalNamesTheTipAndTheAxisAsked) {
  writePlateAndWall();
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  for (const int cutterType : {2, 3}) {
    SCOPED_TRACE(cutterType == 2 ? "flat end mill" : "torus");
    const std::string name = cutterType == 2 ? "leaning" : "leaningtorus";
    writeLeaningJob(name, 0, cutterType);
    EXPECT_NE(qdtest::runRoughJob(name), 0);
    const tpc::Path path = qdtest::readRoughPof(name);
    const std::vector<std::string> refusal = qdtest::messagesOf(path, 6007);
    ASSERT_EQ(refusal.size(), 1u);
    const std::vector<std::string> f = refusalFields(refusal[0]);
    ASSERT_EQ(f.size(), 8u) << refusal[0];
    EXPECT_EQ(f[0], "-1.9975");  // the level -2 as the roughing cuts it (see the strip job above)
    EXPECT_EQ(f[4], "holder");
    EXPECT_EQ(f[5], "*AVOID_COLL");
    const tpc::Vec3 tip{std::stod(f[1]), std::stod(f[2]), std::stod(f[3])};
    EXPECT_NEAR(tip.z, -1.9975, 1e-6) << refusal[0];
    EXPECT_LE(tip.x, 15.3 + 1e-3) << refusal[0];
    EXPECT_GT(tip.x, 0) << "toward the wall: " << refusal[0];
    const double tilt = std::stod(f[6]), c = std::stod(f[7]);
    EXPECT_NEAR(tilt, 25, 1e-3) << refusal[0];
    EXPECT_NEAR(c, std::atan2(tip.y, tip.x) * 180 / kPi, 0.5) << refusal[0];
    // The checker's holder along that axis at that tip: in the wall.
    tpc::Vec3 at{}, axis{};
    ASSERT_TRUE(refusedPose(refusal[0], &at, &axis));
    std::string piece;
    EXPECT_GT(poseDepth(part, kHolder, at, axis, &piece), 0.0);
    EXPECT_EQ(piece, "holder");
    EXPECT_TRUE(tpc::passes(tpc::checkHolder(path, part, kHolder)));
    // "*AVOID_COLL 1 frees it (tilt <t>, C <c> is free there)": the checker finds that axis free.
    const std::vector<std::string> note = qdtest::messagesOf(path, 6008);
    ASSERT_EQ(note.size(), 1u);
    double freeTilt = 0, freeC = 0;
    ASSERT_EQ(std::sscanf(note[0].c_str(), "6008,*AVOID_COLL 1 frees it (tilt %lf, C %lf",
                          &freeTilt, &freeC),
              2)
        << note[0];
    EXPECT_LE(freeTilt, 30) << note[0];
    const double ft = freeTilt * kPi / 180, fc = freeC * kPi / 180;
    const tpc::Vec3 freeAxis{std::sin(ft) * std::cos(fc), std::sin(ft) * std::sin(fc),
                             std::cos(ft)};
    EXPECT_LT(poseDepth(part, kHolder, at, freeAxis, &piece), 0.0) << note[0] << ": " << piece;
  }
}
