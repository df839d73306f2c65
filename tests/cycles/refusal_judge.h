// refusal_judge.h - the independent checker's judgement of a five-axis refusal for the scene
// tests: the holder and head as the library built them for the job (taken through the emission
// seam while the job runs), the refusal's place and the axis asked there, and the stock the run's
// own moves left (the part's box from the stock's top down, walked along the POF). A refusal
// stands where no axis of the job's ranges clears part and stock; it names the stock only where
// the holder at the axis asked is clear of the part and in the stock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cycles/emit_region.h"
#include "cycles/rough_control.h"
#include "fiveaxis/built_envelope.h"
#include "framework/global_params.h"
#include "geometry/csys.h"
#include "model/holder_model.h"
#include "model/holder_solid.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace qdtest::judge5x {

// The holder and head bands of the model as built: cylinders of their larger radius over their
// heights, from the tip (the bodies stand on the path point), in the computation's lengths.
inline std::vector<tpc::Band> builtBands(double pointAboveTip) {
  std::vector<tpc::Band> out;
  const HolderBuiltEnvelope e = holderBuiltEnvelope();
  for (const HolderSolid* s : {e.holder, e.head}) {
    if (s == nullptr) continue;
    for (int i = 0; i < s->count; ++i) {
      const HolderBand& b = s->bands[i];
      if (std::fabs(b.z2 - b.z1) < 1e-9) continue;
      out.push_back({std::max(b.r1, b.r2), std::min(b.z1, b.z2) + pointAboveTip,
                     std::max(b.z1, b.z2) + pointAboveTip});
    }
  }
  return out;
}

// The bands of the last job run through captureBuilt, in the job's lengths.
inline std::vector<tpc::Band>& jobBands() {
  static std::vector<tpc::Band> bands;
  return bands;
}

// Takes the bands of the model as built for the job now running, or just run (the model stays
// until the next run starts), in the job's lengths, unless taken already.
inline void takeBuiltBands() {
  if (!jobBands().empty()) return;
  const double scale = csysCurrent()->scale > 0 ? csysCurrent()->scale : 1.0;
  for (const tpc::Band& b : builtBands(roughTipLength(*parGlobalBlock()))) {
    jobBands().push_back({b.radius / scale, b.z0 / scale, b.z1 / scale});
  }
}

// For a job refused before its first run went out (no model left once it ended): its source
// `name`.CFG run again, writing another POF, until its model is built (fiveaxis/built_envelope.h).
inline void buildBandsOf(const std::string& name) {
  if (!jobBands().empty()) return;
  std::string cfg = readFile(name + ".CFG");
  const std::size_t at = cfg.find("*APT ");
  if (at != std::string::npos) cfg.replace(at, cfg.find('\n', at) - at, "*APT envelope.pof");
  writeFile("envelope.CFG", cfg);
  jobBands() = cylinderBands<tpc::Band>(builtEnvelopeOf("envelope.CFG"));
}

// The emission seam that takes the built bands at a job's first run (roughSetRunEmitFn), then
// emits the run as it would go out.
inline int captureBuilt(PathList* run, const MachiningParams* params, const SurfaceModel* model) {
  takeBuiltBands();
  return emitRegionPath(run, params, model);
}

// What the judgement is given: the part, the job's cutter and allowance (job lengths), the stock's
// top, the run's POF text, its tilt limit, whether the lean was forced, and the checker's margin.
struct Job {
  const tpc::Mesh* part;
  tpc::Tool tool;
  double allowance;
  double stockTop;
  std::string pofText;
  double tiltMax;
  bool forced;
  double margin;
};

// The refusal text "6007,<level>,<x>,<y>,<z>,<part>,<keys>,<tilt>,<c>" judged about its tip (a
// ball about its centre) over the job's ranges: a quarter turn either way of the C asked (the
// combined avoidance's last retry); every C where none is asked and the lean is not forced, the
// radial C where it is.
// What is judged: the refusal's fields, the stock the run left and the tool, and the axis asked
// about the place.
struct Judged {
  std::vector<std::string> fields;
  tpc::StockColumns columns;
  tpc::ToolBody body;
  tpc::AxisSearch search;
};

inline void prepare(const Job& job, const std::string& refusal, Judged* out) {
  std::vector<std::string>& f = out->fields;
  std::stringstream fields(refusal);
  for (std::string word; std::getline(fields, word, ',');) f.push_back(word);
  ASSERT_EQ(f.size(), 9u) << refusal;
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, job.pofText, job.tool)));
  const tpc::Mesh& part = *job.part;
  const tpc::Stock stock{job.stockTop, part.lo.x, part.lo.y, part.hi.x, part.hi.y};
  ASSERT_EQ(tpc::stockLeft(path, stock, jobBands(), out->columns), "");
  tpc::ToolBody& body = out->body;
  body.cutter = job.tool;
  body.allowance = job.allowance;
  body.freeLength = std::max({part.hi.x - part.lo.x, part.hi.y - part.lo.y, part.hi.z - part.lo.z});
  body.bands = jobBands();
  ASSERT_FALSE(body.bands.empty()) << "no built holder taken";
  tpc::AxisSearch& search = out->search;
  constexpr double kDeg = 3.14159265358979323846 / 180;
  const double t = std::stod(f[7]) * kDeg, c = std::stod(f[8]) * kDeg;
  search.axis = {std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
  search.tip = {std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
  // A ball turns about its centre.
  if (job.tool.corner == job.tool.radius) search.pivotHeight = job.tool.radius;
  search.tiltMax = job.tiltMax;
  if (t > 1e-9) {
    search.cCentre = std::stod(f[8]);
  } else if (job.forced) {
    search.cCentre = std::atan2(search.tip.y, search.tip.x) / kDeg;  // radial
  }
  search.margin = job.margin;
  search.stock = &out->columns;
}

// The refusal names the stock only where the holder at the axis asked clears the part and meets
// the stock the run left.
inline void expectStockNamedRightly(const Job& job, const std::string& refusal) {
  Judged j;
  prepare(job, refusal, &j);
  if (::testing::Test::HasFatalFailure() || j.fields[5] != "stock") return;
  std::string piece;
  const double inPart =
      tpc::bodyPenetration(*job.part, j.body, j.search.tip, j.search.axis, &piece);
  EXPECT_FALSE(piece == "holder" && inPart > job.margin)
      << refusal << ": the holder at the axis asked is in the part (" << inPart << ")";
  EXPECT_GT(tpc::bandsInStock(j.columns, j.body, j.search.tip, j.search.axis), job.margin)
      << refusal << ": no stock under the holder at the axis asked";
}

// The refusal stands: no axis of the job's ranges clears part and stock; and it names the stock
// rightly.
inline void expectConfirmed(const Job& job, const std::string& refusal) {
  Judged j;
  prepare(job, refusal, &j);
  if (::testing::Test::HasFatalFailure()) return;
  const tpc::AxisSearchResult r = tpc::searchFreeAxis(*job.part, j.body, j.search);
  const tpc::AxisVerdict& judged = std::isfinite(j.search.cCentre) ? r.wide : r.all;
  EXPECT_FALSE(judged.free) << refusal << "\n" << r.message;
  expectStockNamedRightly(job, refusal);
}

}  // namespace qdtest::judge5x
