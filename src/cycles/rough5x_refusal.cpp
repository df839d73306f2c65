// rough5x_refusal.cpp - the refusal of a five-axis run whose tool cannot be kept out of the part:
// the collision mark and message 6007 naming the level, the place, the part of the tool and the
// keys that widen the search.
#include "cycles/rough5x_refusal.h"

#include <cstdio>

#include "framework/messages.h"
#include "framework/numtext.h"
#include "geometry/csys.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "output/out3d_state.h"

namespace {
// A point of the computation (the tool system, scaled) in the coordinates of the toolpath's moves.
Point3D refusalToFrame(const Point3D& p) {
  Point3D q = p;
  if (csysCurrent()->prepared == 1) csysToolToFrame(&q);
  return q;
}

const char* partName(int part) {
  if (part == kRough5xPartCutter) return "cutter";
  if (part == kRough5xPartHolder) return "holder";
  return "tool";
}
}  // namespace

void rough5xRefusalText(char* out, double level, const Point3D* tip, int part) {
  char l[kNumTextSize];
  char x[kNumTextSize] = "";
  char y[kNumTextSize] = "";
  char z[kNumTextSize] = "";
  numFormat(l, level);
  if (tip != nullptr) {
    numFormat(x, tip->x);
    numFormat(y, tip->y);
    numFormat(z, tip->z);
  }
  std::snprintf(out, kRough5xRefusalTextSize, "%s,%s,%s,%s,%s,%s", l, x, y, z, partName(part),
                "*CRANGE_POS/*CRANGE_NEG *TILT_MAX *HEAD_CLEARANCE");
}

void rough5xSendRefusal(double levelPointZ, double tipLength) {
  Point3D mark{};
  const bool stored = holderGetCollisionPoint(&mark) != 0;
  if (stored) out3dCollisionMark(mark);
  const HolderToolRefusal r = holderToolLastRefusal();
  const double scale = csysCurrent()->scale > 0 ? csysCurrent()->scale : 1.0;
  int part = kRough5xPartUnknown;
  Point3D tip = mark;
  if (r.part != 0) {
    part = r.part == kHolderToolCutter ? kRough5xPartCutter : kRough5xPartHolder;
    tip = vecSub(r.position, vecScale(tipLength * scale, r.axis));
  } else if (stored) {
    part = kRough5xPartHolder;
  }
  tip = refusalToFrame(tip);
  // The level's tip height along the tool's own z, in the job's lengths.
  const double level = levelPointZ / scale - tipLength;
  char text[kRough5xRefusalTextSize];
  // Without a place (a run that cannot be segmented) the level and the keys are still named.
  rough5xRefusalText(text, level, r.part != 0 || stored ? &tip : nullptr, part);
  msgSendText(9, kRough5xMsgRefusal, "* Cancel because of Tool Collision", text);
}
