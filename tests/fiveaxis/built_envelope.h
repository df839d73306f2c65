// built_envelope.h - the holder and head of a five-axis job as the library builds its collision
// model for that job: the job runs in this process as the host runs it, and the moment the model
// is built its tool-side bands are copied and the run is stopped. The refusal judges (the tool
// holderenv, which run-matrix.py asks, and the tests) take the tool from here, so that the tool
// they judge with cannot drift from the one the run checks.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cycles/rough_control.h"
#include "framework/global_params.h"
#include "geometry/csys.h"
#include "model/holder_model.h"
#include "qdmill/qdmill.h"

namespace qdtest {

struct BuiltBand {
  double r1, z1, r2, z2;  // radius and height above the tip at both ends, as built
  int sectors;            // the facets' sectors: they lie within r cos(pi / sectors) and r
};

// The bodies stand on the run's path point (the corner centre the cycle keeps: a ball's centre, a
// torus's corner circle, a flat end mill's tip), which lies pointAboveTip above the tool tip along
// the axis; the band heights here are above the tip.
struct BuiltEnvelope {
  bool built = false;     // the run built its model (else the rest is empty)
  double toolRadius = 0;  // the cutter's radius with the allowance, as the model keeps it
  double pointAboveTip = 0;
  std::vector<BuiltBand> holder, head, extension;
};

namespace detail {

// The bands in the job's lengths (the model is built in the computation's scaled lengths), their
// heights above the tip.
inline std::vector<BuiltBand> builtBands(const HolderSolid* solid, double scale, double lift) {
  std::vector<BuiltBand> out;
  if (solid == nullptr) return out;
  for (int i = 0; i < solid->count; ++i) {
    const HolderBand& b = solid->bands[i];
    out.push_back(
        BuiltBand{b.r1 / scale, b.z1 / scale + lift, b.r2 / scale, b.z2 / scale + lift, b.sectors});
  }
  return out;
}

// Copies the bands at the first record after the model is built and asks the run to stop.
inline int takeEnvelope(CycleRecord* cycle, int, OutputRecord*, void* user) {
  auto* env = static_cast<BuiltEnvelope*>(user);
  if (env->built) return 0;
  const HolderBuiltEnvelope e = holderBuiltEnvelope();
  if (e.head == nullptr && e.holder == nullptr) return 0;
  const double scale = csysCurrent()->scale > 0 ? csysCurrent()->scale : 1.0;
  env->built = true;
  env->toolRadius = e.toolRadius / scale;
  env->pointAboveTip = roughTipLength(*parGlobalBlock()) / scale;
  env->holder = builtBands(e.holder, scale, env->pointAboveTip);
  env->head = builtBands(e.head, scale, env->pointAboveTip);
  env->extension = builtBands(e.extension, scale, env->pointAboveTip);
  qdCSsetSignal(cycle, 100);
  return 0;
}

}  // namespace detail

// Runs the configuration source `cfg` (a file in the current folder, as "-S<cfg>" takes it) until
// its holder model is built; the run writes what it has up to then to the job's output.
inline BuiltEnvelope builtEnvelopeOf(const std::string& cfg) {
  BuiltEnvelope env;
  std::string arg = "-S" + cfg;
  char* argv[] = {arg.data()};
  HostCallbacks host{};
  host.pair[0].fn = detail::takeEnvelope;
  host.pair[0].user = &env;
  qdCSexecCycle(nullptr, 1, argv, &host);
  return env;
}

// The holder and head of env, each band a cylinder of its larger radius over its heights above
// the tip, a flat band (which holds nothing) left out: Band{radius, bottom, top} (the checker's
// band; a template, so that this header needs none of the checker's).
template <class Band>
std::vector<Band> cylinderBands(const BuiltEnvelope& env) {
  std::vector<Band> bands;
  for (const auto* list : {&env.holder, &env.head}) {
    for (const BuiltBand& b : *list) {
      if (std::fabs(b.z2 - b.z1) < 1e-9) continue;
      bands.push_back({std::max(b.r1, b.r2), std::min(b.z1, b.z2), std::max(b.z1, b.z2)});
    }
  }
  return bands;
}

}  // namespace qdtest
