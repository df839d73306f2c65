// rough_control_state.cpp - the roughing controller's state and the helpers every stage shares:
// the failure helpers with their messages, the keys the messages name, the region resources'
// release and the box of a chain of regions. The stages (run, set-up, levels, model) include
// rough_control_internal.h and call these; nothing here calls a stage.

#include <errno.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>

#include "cycles/cyc3d_record.h"
#include "cycles/rough_control.h"
#include "cycles/rough_control_internal.h"
#include "cycles/rough_grid.h"
#include "framework/messages.h"
#include "framework/param_list.h"
#include "geometry/geo_error.h"
#include "geometry/kont2d.h"
#include "output/out3d_state.h"

namespace rctl {

ControlState controlState;

int ctlFail(int code, std::source_location at) {
  geoErrSet(code, "rough_control", static_cast<int>(at.line()));
  return code;
}

int ctlFailMsg(int code, int message, const char* text, std::source_location at) {
  msgSendInt(9, message, text, 0);
  return ctlFail(code, at);
}

int ctlNoMemory(int code, std::source_location at) {
  return ctlFailMsg(code, kRoughMsgNoMemory, "* Kein Speicher frei", at);
}

int ctlStepFail(const CtlMemWatch& step, int code, int message, const char* text,
                std::source_location at) {
  return step.ranOut() ? ctlNoMemory(code, at) : ctlFailMsg(code, message, text, at);
}

int ctlCauseFail(const CtlMemWatch& step, int code, const RoughCause& cause,
                 std::source_location at) {
  if (step.ranOut()) return ctlNoMemory(code, at);
  roughSendCause(kCauseMsgComputation, cause);
  return ctlFail(code, at);
}

int ctlRunFileFail(const char* file, std::source_location at) {
  const int err = errno;
  if (err == 0 || err == ENOSPC || err == EDQUOT || out3dCycle() == nullptr) {
    return ctlFailMsg(kRoughStopFailed, kRoughMsgDiskFull,
                      "* Fehler: Kein Plattenplatz mehr verfuegbar", at);
  }
  cyc3dRunFileFault(out3dCycle(), file, err);
  return ctlFail(kRoughStopFailed, at);
}

void freeRegionResources() {
  gridRasterFree(controlState.raster);
  controlState.raster = nullptr;
  fDropNetFree(controlState.grid);
  controlState.grid = nullptr;
  gridCellListFree(controlState.cells);
  controlState.cells = nullptr;
  zlevFree(controlState.levels);
  controlState.levels = nullptr;
}

bool chainBox(const Kont2D* regions, double box[4]) {
  box[0] = box[1] = DBL_MAX;
  box[2] = box[3] = -DBL_MAX;
  bool any = false;
  for (const Kont2D* r = regions; r != nullptr; r = r->next) {
    if (r->count <= 0) continue;
    any = true;
    box[0] = std::min(box[0], r->xmin);
    box[1] = std::min(box[1], r->ymin);
    box[2] = std::max(box[2], r->xmax);
    box[3] = std::max(box[3], r->ymax);
  }
  return any;
}

namespace {

// The argument of message 316 (a message's text is cut at 127 characters: the host's text of 316
// says what the plane is): what reaches above the rapids, the tip of the tool grown by the
// allowance, which runs `corner` below the plane (a ball's or torus' corner radius plus the
// allowance; an end mill's allowance), and the least plane that clears it, in the job's units.
std::string ctlClearanceText(const char* what, double rapidTip, double plane, double corner,
                             double top) {
  char text[160];
  const double u = unitFactor;
  std::snprintf(text, sizeof text,
                "%s %.4g above the grown tool's tip %.4g at %s %.4g: at least %.4g needed", what,
                top / u, rapidTip / u, ctlPlaneKey(), plane / u, (top + corner) / u);
  return text;
}

}  // namespace

const char* ctlPlaneKey() {
  const CycleRecord* cycle = out3dCycle();
  if (cycle == nullptr) return "clearancePlane";
  if (cycle->sourceIsCfg == 1) return "*SICHEBENE";
  const char* retract = parListLastValue(cycle->params, "retractPlane");
  if (retract == nullptr) return "clearancePlane";
  const char* clearance = parListLastValue(cycle->params, "clearancePlane");
  const double r = std::strtod(retract, nullptr);
  return clearance == nullptr || r < std::strtod(clearance, nullptr) ? "retractPlane"
                                                                     : "clearancePlane";
}

const char* ctlJobKey(const char* cfgKey, const char* sourceKey) {
  const CycleRecord* cycle = out3dCycle();
  return cycle != nullptr && cycle->sourceIsCfg == 1 ? cfgKey : sourceKey;
}

int ctlClearanceFail(const char* what, double rapidTip, double plane, double corner, double top,
                     std::source_location at) {
  try {
    msgSendText(9, kRoughMsgClearancePlane,
                "* Warnung: Kollisionsgefahr, da Sicherheitsebene unterhalb der Teilgrenze",
                ctlClearanceText(what, rapidTip, plane, corner, top).c_str());
  } catch (...) {
    msgSendInt(9, kRoughMsgClearancePlane, "", 0);
  }
  return ctlFail(kRoughStopFailed, at);
}

}  // namespace rctl
