// User macro files: the line parser against a table, and the turtle commands LINE, ROTZ and ARC
// against their closed forms, read back from files written here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cycles/approach_macro.h"
#include "support/temp_dir.h"

namespace {

using CycleJobTest = qdtest::TempDirTest;

constexpr double kDeg = 0.017453292519943295;
const Point3D kP{1, 2, 3};
const Point3D kD{-2, -2, 3};  // x axis of the frame: (0.6, 0.8, 0)

struct Macro {
  MoveMacro* m = nullptr;
  ~Macro() { approachFreeMove(m); }
};

MoveMacro* load(const std::string& text, double stepDeg = 10) {
  qdtest::writeFile("m.mac", text);
  ApproachParams a;
  a.stepAngle = stepDeg * kDeg;
  return macroLoadFile(kMacroApproach, kP, kD, &a, "m.mac");
}

std::vector<std::string> lines(const MoveMacro* m) {
  std::vector<std::string> out;
  for (const MacroTextLine* l = m->lines; l != nullptr; l = l->next) out.emplace_back(l->text);
  return out;
}

TEST(MacroFile, SplitsCommandsByTable) {
  struct Case {
    const char* line;
    int code;
    const char* args;
  };
  const Case cases[] = {
      {"LINE(10)", 1, "10"},
      {"L I N E ( 10 )", 1, " 10 "},
      {"line(10)", -1, "10"},
      {"LINE 10", -1, ""},
      {"ARC(5, 95, 0) tail", 2, "5, 95, 0"},
      {"ROTX(1)", 10, "1"},
      {"ROTY(1)", 11, "1"},
      {"ROTZ((1))", 12, "(1)"},
      {"CC(1,2,3)", 20, "1,2,3"},
      {"PP(", 30, ""},
      {"LINE(10", 1, "10"},
      {"FOO(1)", -1, "1"},
  };
  for (const Case& c : cases) {
    char name[kMacroLineMax + 1];
    char args[kMacroLineMax + 1];
    EXPECT_EQ(macroSplitCommand(c.line, name, args), c.code) << c.line;
    EXPECT_STREQ(args, c.args) << c.line;
  }
  double a = 0;
  double b = 0;
  double c = 0;
  const struct {
    const char* text;
    double a, b, c;
  } nums[] = {{" 1.5, -2e1 ,3", 1.5, -20, 3}, {"", 0, 0, 0}, {"x, 4", 0, 4, 0}, {"7", 7, 0, 0}};
  for (const auto& n : nums) {
    EXPECT_EQ(macroParseNumbers(&a, n.text, &b, &c), 1);
    EXPECT_EQ(a, n.a) << n.text;
    EXPECT_EQ(b, n.b) << n.text;
    EXPECT_EQ(c, n.c) << n.text;
  }
  char cut[] = "LINE(3)  # comment\r more";
  macroCutLine(cut);
  EXPECT_STREQ(cut, "LINE(3)");
}

TEST_F(CycleJobTest, MacroFileCommentsOnlyGiveTheStartAlone) {
  Macro m{load("# nothing\n\n   \t\n# more\n")};
  ASSERT_NE(m.m, nullptr);
  EXPECT_EQ(m.m->count, 1);
  EXPECT_EQ(m.m->kind, 100);
  EXPECT_EQ(m.m->lines, nullptr);
  EXPECT_EQ(vecDistance(m.m->points[0], kP), 0.0);
}

TEST_F(CycleJobTest, MacroFileLineAndTurnFollowTheFrame) {
  // Lines end at LF, CR LF or a lone CR; CC and PP are kept as text only.
  Macro m{load("L I N E ( 10 )\r\nCC(1,2,3)\rROTZ(90)\nPP()\nLINE(5)\n")};
  ASSERT_NE(m.m, nullptr);
  ASSERT_EQ(m.m->count, 3);
  const Point3D x{0.6, 0.8, 0};
  const Point3D y{-0.8, 0.6, 0};  // left of x
  const Point3D p1 = vecAdd(kP, vecScale(10, x));
  EXPECT_NEAR(vecDistance(m.m->points[1], p1), 0, 1e-12);
  EXPECT_NEAR(vecDistance(m.m->points[2], vecAdd(p1, vecScale(5, y))), 0, 1e-12);
  const std::vector<std::string> want{"L I N E ( 10 )", "CC(1,2,3)", "ROTZ(90)", "PP()", "LINE(5)"};
  EXPECT_EQ(lines(m.m), want);
  std::vector<int> counts;
  for (const MacroTextLine* l = m.m->lines; l != nullptr; l = l->next)
    counts.push_back(l->pointCount);
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 2, 2, 2}));
}

TEST_F(CycleJobTest, MacroFileArcsByClosedForm) {
  const Point3D x{0.6, 0.8, 0};
  const Point3D y{-0.8, 0.6, 0};
  struct Case {
    double sweep;
    double rise;
  };
  for (const Case c : {Case{95, 2}, Case{-95, 0}}) {
    Macro m{
        load("ARC(5, " + std::to_string(c.sweep) + ", " + std::to_string(c.rise) + ")\nLINE(1)\n")};
    ASSERT_NE(m.m, nullptr);
    ASSERT_EQ(m.m->count, 1 + 10 + 1) << c.sweep;
    const double side = c.sweep < 0 ? -1 : 1;
    const double chord = 2 * 5 * std::sin(4.75 * kDeg);
    for (int k = 1; k <= 10; ++k) {
      const Point3D d = vecSub(m.m->points[k], m.m->points[k - 1]);
      const Point3D want = vecAdd(vecScale(chord * std::cos(k * 10 * kDeg), x),
                                  vecScale(side * chord * std::sin(k * 10 * kDeg), y));
      EXPECT_NEAR(d.x, want.x, 1e-12) << k;
      EXPECT_NEAR(d.y, want.y, 1e-12) << k;
      EXPECT_NEAR(d.z, c.rise / 10, 1e-12) << k;
    }
    // The frame turned by the sweep: the last line leaves at 95 degrees to the start direction.
    const Point3D last = vecSub(m.m->points[11], m.m->points[10]);
    const double ang = std::atan2(vecDot(last, y), vecDot(last, x));
    EXPECT_NEAR(ang, c.sweep * kDeg, 1e-12);
  }
  // A step angle of nothing gives one chord over the whole sweep.
  Macro one{load("ARC(5, 90, 0)\n", 0)};
  ASSERT_NE(one.m, nullptr);
  ASSERT_EQ(one.m->count, 2);
  EXPECT_NEAR(vecDistance(one.m->points[1], kP), 2 * 5 * std::sin(45 * kDeg), 1e-12);
}

TEST_F(CycleJobTest, MacroFileRefusals) {
  // Syntax errors: a lower-case name, a line without '(' and an unknown name.
  for (const char* text : {"LINE(1)\nline(10)\n", "LINE 10\n", "MOVE(1)\n"}) {
    Macro m{load(text)};
    EXPECT_EQ(m.m, nullptr) << text;
  }
  ApproachParams a;
  EXPECT_EQ(macroLoadFile(kMacroApproach, kP, kD, &a, "missing.mac"), nullptr);
  qdtest::writeFile("ok.mac", "LINE(1)\n");
  // No frame: start and direction point coincide, or the direction is vertical.
  EXPECT_EQ(macroLoadFile(kMacroApproach, kP, kP, &a, "ok.mac"), nullptr);
  EXPECT_EQ(macroLoadFile(kMacroApproach, kP, Point3D{1, 2, 0}, &a, "ok.mac"), nullptr);
  EXPECT_EQ(macroLoadFile(kMacroApproach, kP, kD, &a, "."), nullptr);
  // A line longer than 511 characters is read in pieces: the second piece is no command.
  Macro longLine{load("LINE(1" + std::string(600, ' ') + ")\n")};
  EXPECT_EQ(longLine.m, nullptr);
}

TEST_F(CycleJobTest, BuilderReadsTheMacroFilesOfKind100) {
  qdtest::writeFile("in.mac", "LINE(4)\n");
  qdtest::writeFile("out.mac", "ROTY(-90)\nLINE(2)\n");
  ASSERT_NE(approachSetMacroFile("in.mac"), nullptr);
  ASSERT_NE(approachSetRetractFile("out.mac"), nullptr);
  ApproachParams a;
  a.approachKind = 100;
  a.retractKind = 100;
  a.approachLength = 1;
  Macro in{approachBuildMove(kMacroApproach, kP, kD, &a, 1, nullptr, 0, nullptr)};
  Macro out{approachBuildMove(kMacroRetract, kP, kD, &a, 1, nullptr, 0, nullptr)};
  ASSERT_NE(in.m, nullptr);
  ASSERT_NE(out.m, nullptr);
  EXPECT_EQ(in.m->type, kMacroApproach);
  EXPECT_NEAR(vecDistance(in.m->points[1], Point3D{1 + 2.4, 2 + 3.2, 3}), 0, 1e-12);
  // ROTY(-90): x' = cos a x - sin a z = z, straight up.
  EXPECT_NEAR(vecDistance(out.m->points[1], Point3D{1, 2, 5}), 0, 1e-12);
}

}  // namespace
