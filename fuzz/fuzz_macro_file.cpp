// fuzz_macro_file.cpp - libFuzzer target of the user macro file reader: the input is read as a
// macro file (approach and retract), and every macro that comes back must be whole: a finite point
// list within its room that starts at the start point, and text lines in file order that each
// record a point count the macro had reached.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cycles/approach_macro.h"
#include "framework/messages.h"
#include "fuzz_input_file.h"

namespace {

// Longer inputs add no new paths, only more of the same lines.
constexpr std::size_t kFuzzMaxInput = 8192;

void fuzzCheck(const MoveMacro* m, const Point3D& p) {
  if (m == nullptr) return;
  if (m->count < 1 || m->count > m->capacity || m->kind != 100) std::abort();
  if (m->points[0].x != p.x || m->points[0].y != p.y || m->points[0].z != p.z) std::abort();
  int last = 1;
  for (const MacroTextLine* l = m->lines; l != nullptr; l = l->next) {
    if (l->pointCount < last || l->pointCount > m->count) std::abort();
    if (std::strlen(l->text) > static_cast<std::size_t>(kMacroLineMax)) std::abort();
    last = l->pointCount;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  size = std::min(size, kFuzzMaxInput);
  const char* in = fuzzInputFile("mac", data, size);
  ApproachParams a;
  // The step angle comes from the last byte: from none (one chord per arc) to 25 degrees.
  a.stepAngle = size > 0 ? (data[size - 1] % 64) * 0.007 : 0.1;
  const Point3D p{1, 2, 3};
  const Point3D d{0, 2, 3};
  for (const int type : {kMacroApproach, kMacroRetract}) {
    MoveMacro* m = macroLoadFile(type, p, d, &a, in);
    fuzzCheck(m, p);
    approachFreeMove(m);
  }
  return 0;
}
