// test_rough5x_refusal.cpp - the argument of a five-axis refusal (6007): the place, the part of
// the tool, the keys and the axis asked, as tilt and C in degrees; a text that the message would
// cut is written with fewer decimals, so that every field arrives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cycles/rough5x_refusal.h"
#include "framework/global_params.h"
#include "geometry/msg_capture.h"

namespace {

const std::string kKeys = "*CRANGE_POS/*CRANGE_NEG *TILT_MAX *HEAD_CLEARANCE";

std::string refusalText(double level, const Point3D* tip, const Point3D* axis, int part) {
  char out[kRough5xRefusalTextSize];
  rough5xRefusalText(out, level, tip, axis, part);
  return out;
}

std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    out.push_back(text.substr(from, comma == std::string::npos ? comma : comma - from));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

}  // namespace

TEST(Rough5xRefusal, TextNamesTheAxisAskedAfterTheKeys) {
  const double t = 25 * std::acos(-1.0) / 180;
  const Point3D tip{1, 2.5, -3};
  const Point3D leaning{0, -std::sin(t), std::cos(t)};  // C -90
  const Point3D back{-std::sin(t), 0, std::cos(t)};     // C 180
  const Point3D upright{0, 0, 1};
  const Point3D unnormed{0, 0, 4};
  struct Case {
    const Point3D* tip;
    const Point3D* axis;
    int part;
    std::string expected;
  } cases[] = {
      {&tip, &leaning, kRough5xPartHolder, "-2,1,2.5,-3,holder," + kKeys + ",25,-90"},
      {&tip, &back, kRough5xPartCutter, "-2,1,2.5,-3,cutter," + kKeys + ",25,180"},
      {&tip, &upright, kRough5xPartHolder, "-2,1,2.5,-3,holder," + kKeys + ",0,0"},
      {&tip, &unnormed, kRough5xPartHolder, "-2,1,2.5,-3,holder," + kKeys + ",0,0"},
      {&tip, nullptr, kRough5xPartHolder, "-2,1,2.5,-3,holder," + kKeys + ",,"},
      {nullptr, nullptr, kRough5xPartUnknown, "-2,,,,tool," + kKeys + ",,"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusalText(-2, c.tip, c.axis, c.part), c.expected);
  }
}

// Large coordinates: at six decimals the text would pass the length the message keeps whole (the
// axis would be cut off); fewer decimals keep all eight fields, the axis within their rounding.
TEST(Rough5xRefusal, LongPlaceKeepsEveryField) {
  const double t = 17.123456 * std::acos(-1.0) / 180;
  const double c = -123.456789 * std::acos(-1.0) / 180;
  const Point3D tip{-12345.123456, -23456.654321, -3456.987654};
  const Point3D axis{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
  const std::string text = refusalText(-3456.987654, &tip, &axis, kRough5xPartHolder);
  EXPECT_LE(static_cast<int>(text.size()), kRough5xRefusalArgumentMax) << text;
  EXPECT_LE(text.size() + std::strlen("6007,"), 128u);
  const std::vector<std::string> f = fields(text);
  ASSERT_EQ(f.size(), 8u) << text;
  EXPECT_NEAR(std::atof(f[1].c_str()), tip.x, 0.05);
  EXPECT_NEAR(std::atof(f[2].c_str()), tip.y, 0.05);
  EXPECT_NEAR(std::atof(f[3].c_str()), tip.z, 0.05);
  EXPECT_EQ(f[4], "holder");
  EXPECT_EQ(f[5], kKeys);
  EXPECT_NEAR(std::atof(f[6].c_str()), 17.123456, 0.0006);
  EXPECT_NEAR(std::atof(f[7].c_str()), -123.456789, 0.0006);
  // A short place keeps the number module's six decimals.
  const Point3D near{1.1234567, 0, 0};
  EXPECT_EQ(fields(refusalText(0, &near, &axis, kRough5xPartCutter))[1], "1.123457");
}

// The note after a refusal says which key widens what, with the job's values; a cutter that
// collides itself gets no advice on the holder's clearance, which cannot free it.
TEST(Rough5xRefusal, WidenNoteNamesEachKeyWithItsValue) {
  char out[kRough5xRefusalTextSize];
  rough5xWidenText(out, 30, 45.5, 30, 0.032, kRough5xPartHolder);
  EXPECT_STREQ(out,
               "*CRANGE_POS/*CRANGE_NEG 30/45.5 C range, *TILT_MAX 30 tilt (raise them), "
               "*HEAD_CLEARANCE 0.032 "
               "head room (lower it)");
  rough5xWidenText(out, 90, 90, 45, 0.032, kRough5xPartCutter);
  EXPECT_STREQ(out, "*CRANGE_POS/*CRANGE_NEG 90/90 C range, *TILT_MAX 45 tilt (raise them)");
  // The largest values keep within the length the message keeps whole.
  rough5xWidenText(out, 180.123456, 180.123456, 89.123456, -12345678.123456, kRough5xPartUnknown);
  EXPECT_LE(std::strlen(out), static_cast<std::size_t>(kRough5xRefusalArgumentMax)) << out;
  EXPECT_NE(std::strstr(out, "*HEAD_CLEARANCE -12345678.123456"), nullptr) << out;
}

// A tilt step may ask more tilt than "*TILT_MAX"; the search keeps within the limit, and the
// refusal named the axis asked (tilt 5 against a limit of 3, in tilt3.CFG). It names that axis
// held to the limit, its C kept; the tip is the one of the pose asked.
TEST(Rough5xRefusal, TheAxisNamedKeepsToTheTiltLimit) {
  const qdtest::MessageCapture capture;
  rough5xRefusalResetState();
  GlobalParams& g = *parGlobalBlock();
  const double kept = g.tiltMax;
  g.tiltMax = 3;
  const double t = 5 * std::acos(-1.0) / 180, c = 24 * std::acos(-1.0) / 180;
  const Point3D axis{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
  rough5xNoteRefusedPose({1, 2, 3}, axis);
  rough5xSendRefusal(3, 0);
  g.tiltMax = kept;
  ASSERT_FALSE(qdtest::capturedMessages().empty());
  const std::vector<std::string> f = fields(qdtest::capturedMessages()[0]);
  ASSERT_EQ(f.size(), 9u) << qdtest::capturedMessages()[0];
  EXPECT_EQ(f[2], "1");
  EXPECT_EQ(f[4], "3");
  EXPECT_EQ(f[7], "3") << "the tilt held to the limit";
  EXPECT_EQ(f[8], "24") << "its C kept";
}
