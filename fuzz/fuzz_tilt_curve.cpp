// fuzz_tilt_curve.cpp - libFuzzer target of the tilt-curve file reader: every curve holds no more
// points than its room, its room no more than the file's pieces, and every point is finite and
// within the usable range of the tool system.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fiveaxis/tilt_curve_file.h"
#include "fuzz_input_file.h"
#include "geometry/bnd_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* name = fuzzInputFile("tc", data, size);
  const int pieces = tiltCountLines(name);
  if (pieces < 0) std::abort();
  TiltCurve* list = tiltCurveRead(name);
  if (pieces == 0 && list != nullptr) std::abort();
  long curves = 0, points = 0;
  for (const TiltCurve* c = list; c != nullptr; c = c->next) {
    ++curves;
    if (c->count < 0 || c->count > c->capacity || c->capacity > pieces) std::abort();
    if (c->capacity > 0 && c->points == nullptr) std::abort();
    for (int i = 0; i < c->count; ++i) {
      if (bndTextPointUsable(c->points[i]) != 1) std::abort();
    }
    points += c->count;
  }
  // Every curve and every point takes a piece of its own.
  if (curves + points > pieces) std::abort();
  tiltCurveListFree(list);
  return 0;
}
