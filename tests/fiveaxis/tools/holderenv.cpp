// holderenv.cpp - prints the holder and head of a five-axis job as the library builds its
// collision model for it (built_envelope.h), for the refusal judges outside the test programs
// (examples/fiveaxis/run-matrix.py). Run in the job's folder:
//   holderenv job.CFG
// One line per band: "<body> <r1> <z1> <r2> <z2> <sectors>" (body holder, head or extension;
// radii and heights above the tool tip in the job's lengths, as the queries test them), after a
// line "tool <radius> <point>" (the cutter's radius with the allowance, and the height above the
// tip of the path point the bodies stand on). Exit code 0; 1 when the run built no model; 2 bad
// arguments.
#include <cstdio>

#include "fiveaxis/built_envelope.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: holderenv job.CFG\n");
    return 2;
  }
  const qdtest::BuiltEnvelope env = qdtest::builtEnvelopeOf(argv[1]);
  if (!env.built) {
    std::fprintf(stderr, "holderenv: %s built no holder model\n", argv[1]);
    return 1;
  }
  std::printf("tool %.9g %.9g\n", env.toolRadius, env.pointAboveTip);
  const struct {
    const char* name;
    const std::vector<qdtest::BuiltBand>* bands;
  } bodies[] = {{"holder", &env.holder}, {"head", &env.head}, {"extension", &env.extension}};
  for (const auto& body : bodies) {
    for (const qdtest::BuiltBand& b : *body.bands) {
      std::printf("%s %.9g %.9g %.9g %.9g %d\n", body.name, b.r1, b.z1, b.r2, b.z2, b.sectors);
    }
  }
  return 0;
}
