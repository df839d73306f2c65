// fixed_axis_tilt.cpp - one fixed tool axis for a whole path, then the path holder check.
#include "model/fixed_axis_tilt.h"

#include <cmath>

#include "framework/messages.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "model/holder_path_check.h"

// Returns 0 on success, -1 for null arguments, a list without axes or an axis that cannot be
// formed, and -2 when the holder check reports a collision.
int tiltModeFixedAxis(MachiningParams* params, PathList* list, double azimuth, double tilt) {
  if (params == nullptr || list == nullptr || list->axes == nullptr) return -1;
  const double a = azimuth * kVecDegToRad;
  const double t = tilt * kVecDegToRad;
  Point3D axis{};
  // The vertical is turned by t toward the horizontal azimuth direction: azimuth 90 and tilt 30
  // lean it toward +y, giving about (0, 0.5, 0.866).
  if (holderRotateToward({0, 0, 1}, {std::cos(a), std::sin(a), 0}, t, &axis) < 0) return -1;
  for (int i = 0; i < list->count; ++i) list->axes[i] = axis;
  // The path check runs only with the five-axis holder check on; on a collision the axes stay as
  // they were just set.
  if (params->holderCheck5x != 0 &&
      holderCheckPath(params, list, params->avoidCollisions) == kHolderPathCollision) {
    msgSendReal(9, kHolderMsgCollision, "* Kollision mit Kegel festgestelt", 0.0);
    msgSendReal(9, kHolderMsgStop, "* Abbruch der Bewegung", 0.0);
    return -2;
  }
  return 0;
}
