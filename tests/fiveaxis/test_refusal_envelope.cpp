// test_refusal_envelope.cpp - the holder a refusal is judged with is the holder the library builds
// for the job: in a five-axis roughing the part is the head's check mesh, so the holder bands get
// no tool clearance and no allowance of their own, and the head is grown by "*HEAD_CLEARANCE",
// the allowance and 1.2 chords of half that clearance (a fixed "*WCOLL_HTOL" h widens the bands
// by 2 h first). The judge (holderenv, read by examples/fiveaxis/run-matrix.py) takes these
// bands from the built model; the figures here are the growth the recipe's README states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "cycles/rough_job.h"
#include "fiveaxis/built_envelope.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace {

// The recipe of examples/fiveaxis/run-matrix.py for a cutter of diameter d over a box 10 d wide:
// free length 2 d, holder 2.5 d wide from 2 d to 5 d, clearances 0.04 d and 0.08 d, allowance
// d / 50, automatic tilt within 30 degrees.
std::string recipeJob(const std::string& name, int type, double d, const std::string& more) {
  std::ostringstream job;
  job << "*APT " << name << ".pof\n*APPROX part.stl\n*FRTYP " << type << "\n*FRRADIUS " << d / 2
      << "\n*TOTAL_TOOL_LENGTH " << 2 * d << "\n*DIAMETER2 " << d << "\n*LENGTH2 0\n*DIAMETER1 "
      << d << "\n*LENGTH1 0\n*DIAMETER3 " << 2.5 * d << "\n*LENGTH3 0\n*DIAMETER4 " << 2.5 * d
      << "\n*LENGTH4 " << 3 * d << "\n*HOLDER_CLEARANCE " << 0.04 * d << "\n*HEAD_CLEARANCE "
      << 0.08 * d << "\n*AUFMASS " << d / 50 << "\n*OBERFL 10\n*TIEF 0\n*VERTZUSTEL " << d / 2
      << "\n*HORIZUSTEL " << d / 2 << "\n*STEP_MAX " << d / 4 << "\n*SICHEBENE " << 10 + d
      << "\n*SICHDIST " << d / 5
      << "\n*BEARBEITRICHT 3\n*TOOL_TIP 1\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n*AVOID_STRATEGY 3\n"
         "*TILT_MAX 30\n*TILT_MODE 0\n";
  if (type == 3) job << "*FRBOGEN " << d / 5 << "\n";
  job << more;
  return job.str();
}

double largestRadius(const std::vector<qdtest::BuiltBand>& bands) {
  double r = 0;
  for (const qdtest::BuiltBand& b : bands) r = std::max({r, b.r1, b.r2});
  return r;
}

struct EnvelopeCase {
  const char* name;
  int type;           // "*FRTYP"
  double htol;        // "*WCOLL_HTOL" (0: not set)
  double headGrowth;  // the head's radius beyond the holder's 1.25 d, in d
};

class RefusalEnvelope : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(RefusalEnvelope, HeadAsBuiltIsTheHolderGrownByTheHeadClearanceAllowanceAndChords) {
  const EnvelopeCase& c = GetParam();
  qdtest::ScopedTempDir dir;
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {0, 0, 0}, {40, 40, 4});
  qdtest::gen::detail::box(m, {12, 12, 4}, {28, 28, 10});
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary));
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  const double d = 4;
  std::ostringstream more;
  if (c.htol > 0) more << "*WCOLL_HTOL " << c.htol * d << "\n";
  qdtest::writeFile("job.CFG", recipeJob("job", c.type, d, more.str()));
  const qdtest::BuiltEnvelope env = qdtest::builtEnvelopeOf("job.CFG");
  ASSERT_TRUE(env.built);
  ASSERT_FALSE(env.head.empty());
  EXPECT_NEAR(largestRadius(env.head), (1.25 + c.headGrowth) * d, 1e-6 * d);
  // The head reaches from the holder's start, brought down by its growth, to the holder's top:
  // above the tool tip whatever the cutter (the bodies stand on the path point, a ball's centre
  // or a torus's corner circle, which the envelope's heights take into account).
  double bottom = HUGE_VAL, top = -HUGE_VAL;
  for (const qdtest::BuiltBand& b : env.head) {
    bottom = std::min({bottom, b.z1, b.z2});
    top = std::max({top, b.z1, b.z2});
  }
  EXPECT_NEAR(bottom, (2 - 0.148 - 2 * c.htol) * d, 1e-6 * d);
  EXPECT_NEAR(top, (5 - 2 * c.htol) * d, 1e-6 * d);
}

// Head clearance 0.08 d, allowance 0.02 d, 1.2 chords of 0.04 d: 0.148 d whatever the cutter;
// "*WCOLL_HTOL" 0.05 d widens the holder bands by twice that first: 0.248 d.
INSTANTIATE_TEST_SUITE_P(
    Recipe, RefusalEnvelope,
    testing::Values(EnvelopeCase{"Flat", 2, 0, 0.148}, EnvelopeCase{"Ball", 1, 0, 0.148},
                    EnvelopeCase{"Torus", 3, 0, 0.148}, EnvelopeCase{"FlatHtol", 2, 0.05, 0.248},
                    EnvelopeCase{"TorusHtol", 3, 0.05, 0.248}),
    [](const testing::TestParamInfo<EnvelopeCase>& info) { return info.param.name; });

}  // namespace
