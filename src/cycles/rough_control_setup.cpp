// rough_control_setup.cpp - the set-up of a roughing controller run: the temporary names, the
// parameter fixes, the regions and the model loaded around them, the clearance plane against the
// stock and the part, the model's index and the candidate context; and the preparation of each
// region (offset, rounding, triangulation).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <source_location>
#include <string>

#include "cycles/job_check.h"
#include "cycles/link_opt.h"
#include "cycles/region_offset.h"
#include "cycles/rough_control.h"
#include "cycles/rough_control_internal.h"
#include "cycles/rough_grid.h"
#include "cycles/rough_part_height.h"
#include "cycles/rough_setup.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "framework/path_join.h"
#include "framework/platform.h"
#include "geometry/bnd_text.h"
#include "geometry/boundary.h"
#include "geometry/geo_files.h"
#include "geometry/kont_files.h"
#include "geometry/kont_region.h"
#include "geometry/offset2d.h"
#include "geometry/tri_mesh.h"
#include "model/model_load.h"
#include "output/out3d_moves.h"
#include "zlevel/zlevel_list.h"

namespace rctl {
namespace {

// The temporary names and the output name's stem. An output name without '.' keeps
// the whole name as its stem.
int buildNames(const GlobalParams& g) {
  for (int i = 0; i < kNameCount; ++i) {
    if (pathJoinDirName(controlState.names[i], kParTextSize, g.tmpDir, kTempLeaves[i]) != 1) {
      msgSendText(9, kRoughMsgBadOutputName, "*", g.tmpDir);
      return ctlFail(kRoughStopFailed);
    }
  }
  const char* dot = std::strrchr(g.apt, '.');
  const int stemLength = static_cast<int>(dot != nullptr ? dot - g.apt : std::strlen(g.apt));
  if (g.singlepofMode == 0) {
    std::snprintf(controlState.aptStem, sizeof controlState.aptStem, "%.*s_%d", stemLength, g.apt,
                  static_cast<int>(g.jobid));
  } else {
    std::snprintf(controlState.aptStem, sizeof controlState.aptStem, "%.*s", stemLength, g.apt);
  }
  return 0;
}

// A clearance plane far above the part is no fault, but every retract climbs to it and comes
// back down: warning kRoughMsgHighPlane names the plane, its height above the stock's top and the
// rapid travel of one retract, when that height is more than kRoughHighPlaneParts times the
// part's height (at least a tool diameter).
void ctlHighPlaneWarning(const GlobalParams& g, const SurfaceModel* model, double top) {
  if (controlState.highPlaneWarned != 0)
    return;  // once per run: the flat-plane pass has the same plane
  const double part = std::max(model->boxMax.z - model->boxMin.z, 2.0 * g.frradius);
  const double above = g.sichebene - top;
  if (!(above > kRoughHighPlaneParts * part)) return;
  char text[240];
  const double u = unitFactor;
  std::snprintf(text, sizeof text,
                "clearancePlane (*SICHEBENE) %.6g: %.6g above the stock's top %.6g, more than %g "
                "times the part's height %.4g: every retract to it and back travels %.6g at rapid",
                g.sichebene / u, above / u, top / u, kRoughHighPlaneParts, part / u,
                2.0 * above / u);
  // sent whole: a level's message would be cut to 127 characters
  msgSendJobMessage(out3dCycle(), kRoughMsgHighPlane, text);
  controlState.highPlaneWarned = 1;
}

// A part whose every facet lies beyond the boundary and the tool's reach around it leaves the run
// nothing to rough: it fails naming the boundary (the loader, which dropped them, says nothing of
// an empty model then). Departure: such a run was told "no facet in the file, the model is empty"
// of a part that has facets. Returns 1 refused (job fault 1001), 0 otherwise.
int ctlBoundaryLeavesNothing(const GlobalParams& g, const SurfaceModel* model) {
  const ModelLoadStats stats = modelLastLoadStats();
  if (modelIsEmpty(model) != 1 || stats.filtered <= 0 || stats.stored > 0) return 0;
  try {
    const std::string text = bndTextWhere("*BOUNDARY", g.boundary, 0) +
                             ": the boundary leaves nothing of the part: every facet of " +
                             g.approx + " lies beyond it and the tool's reach around it";
    msgSendJobFault(out3dCycle(), text.c_str());
  } catch (...) {
    // no memory for the text: refused all the same
  }
  return 1;
}

// Why the boundary file gave no region, where its reader named no fault: memory ran out during
// the read (2001), or message 705 naming the key, the file and the reason ("*BOUNDARY <file>:
// No such file or directory"; a bare 705 when no memory for the text can be had).
// Loads the part (roughReadModel). False when it did not load, or its load sent message 1107
// (the file refused, or a model left empty: nothing to rough): that message is the fault's one,
// and only a model missing without it is told later as missing (509).
bool ctlModelRead(SurfaceModel* model, const GlobalParams& g, const Kont2D* regions,
                  double margin) {
  const int read = roughReadModel(model, g.approx, regions, margin);
  if (modelLoadRefused() != 0) return false;
  if (read >= 0) return true;
  controlState.modelMissing = 1;
  return false;
}

void ctlBoundaryUnread(const GlobalParams& g, const CtlMemWatch& read) {
  if (read.ranOut()) {
    msgSendInt(9, kRoughMsgNoMemory, "* Kein Speicher frei", 0);
    return;
  }
  const char* why = platInputProblem(g.boundary);
  try {
    const std::string text =
        bndTextWhere("*BOUNDARY", g.boundary, 0) + ": " + (why != nullptr ? why : "cannot be read");
    msgSendText(9, kRoughMsgBoundaryCorrupt, "* Boundary corrupt", text.c_str());
  } catch (...) {
    msgSendInt(9, kRoughMsgBoundaryCorrupt, "* Boundary corrupt", 0);
  }
}

// The regions of the run and the loaded model; null with *stop set on failure.
Kont2D* loadRegions(GlobalParams& g, SurfaceModel* model, double boundOffset, int sense,
                    int* stop) {
  Kont2D* regions = nullptr;
  const CutterShape& cutter = *model->cutter;
  if (g.boundary[0] != '\0' && g.boundary[0] != ' ') {
    const CtlMemWatch read;
    regions = kontReadBndNamed("*BOUNDARY", g.boundary, sense, g.usebndzval);
    // A read that a stop request ended is no fault of the file: the run ends as stopped.
    if (regions == nullptr && msgReadStopped()) {
      *stop = ctlFail(kRoughStopBreak);
      return nullptr;
    }
    if (regions == nullptr) {
      // A refusal that named the file and why is the one message of the fault.
      if (kontReadRefused() == 0) ctlBoundaryUnread(g, read);
      *stop = ctlFail(geoErrCode() < 0 ? geoErrCode() : kRoughStopFailed);
      return nullptr;
    }
    // The flat regions of one level are machined in a short link order, from the origin.
    if (controlState.planePass != 0 && g.zsort != 0)
      linkOptOrderByLevel(&regions, Point3D{0, 0, 0});
    double box[4];
    if (chainBox(regions, box)) {
      controlState.box = kontNewRect(Point2D{box[0] - boundOffset, box[1] - boundOffset},
                                     Point2D{box[2] + boundOffset, box[3] + boundOffset});
    }
    double m = std::max(g.macroSrad, g.macroErad);
    if (g.macroTmode == 2) m = std::max(m, g.macroTrad);
    m += 2 * cutter.radius;
    if (g.outsideIn == 1) m += cutter.radius;
    if (g.holdcheck != 0) m += toolAssemblyMaxDiameter(&roughMachiningParams()->tool);
    // A model that does not load is a missing model (-1), whatever the loader's code: -2 would
    // read as a user break, and is given only where a stop request ended the read.
    if (!ctlModelRead(model, g, regions, m)) {
      kontFree(regions);
      *stop = ctlFail(msgReadStopped() ? kRoughStopBreak : kRoughStopFailed);
      return nullptr;
    }
    if (ctlBoundaryLeavesNothing(g, model) != 0) {
      kontFree(regions);
      *stop = ctlFail(kRoughStopFailed);
      return nullptr;
    }
    return regions;
  }
  if (!ctlModelRead(model, g, nullptr, 0)) {
    *stop = ctlFail(msgReadStopped() ? kRoughStopBreak : kRoughStopFailed);
    return nullptr;
  }
  const double grow = 3.111 * cutter.radius;
  Point3D lo = model->boxMin, hi = model->boxMax;
  // Each sub-model's box is grown by its own cutter's 3.111 radii.
  for (const SubModel* s = model->subModels; s != nullptr; s = s->next) {
    const double sg = 3.111 * s->cutter.radius;
    lo.x = std::min(lo.x, s->boxMin.x - sg + grow);
    lo.y = std::min(lo.y, s->boxMin.y - sg + grow);
    hi.x = std::max(hi.x, s->boxMax.x + sg - grow);
    hi.y = std::max(hi.y, s->boxMax.y + sg - grow);
  }
  const double ext[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  // A part too large for its tool is refused by its drop grid, naming the cause: not damaged.
  const bool gridHolds =
      roughNetNodeCount(g, ext[0] + 2 * grow, ext[1] + 2 * grow) <= kRoughGridMaxNodes;
  if ((ext[0] > 1000000 || ext[1] > 1000000 || ext[2] > 1000000) && gridHolds) {
    char text[128];
    std::snprintf(text, sizeof text, "%lg, %lg, %lg", model->boxMax.x - model->boxMin.x,
                  model->boxMax.y - model->boxMin.y, model->boxMax.z - model->boxMin.z);
    msgSendText(9, kRoughMsgBigModel, "* Modelfile probably damaged, extension is %s", text);
  }
  Boundary* rect = bndNewRect(lo.x - grow, hi.x + grow, lo.y - grow, hi.y + grow);
  if (rect == nullptr) {
    *stop = ctlNoMemory();
    return nullptr;
  }
  regions = kontFromRingList(rect, sense, g.usebndzval);
  bndFree(rect);
  if (regions == nullptr) {
    msgSendInt(9, kRoughMsgBoundaryCorrupt, "* Boundary corrupt", 0);
    *stop = ctlFail(kRoughStopFailed);
    return nullptr;
  }
  controlState.box = kontCopy(regions);
  return regions;
}

// The parameter fixes of the run, top and bottom, the regions' sense. Returns the
// amount by which the boundary box grows.
double controlFixParameters(ControlRun& run) {
  GlobalParams& g = run.g;
  if (g.bearbeitricht != 3) g.axisPocket = 1;
  if (g.slopeMode == 1 && g.finishPass != 2) {
    msgSendInt(9, kRoughMsgSlopeMode, "* Warning: Slope mode only with Z-finishing possible", 0);
    g.slopeMode = 0;
  }
  if (g.aufmass > 0.001) g.collTolerance += g.aufmass / 4;
  const int boundMode = roughRunModel()->boundaryMode;
  double boundOffset = boundMode == 2 ? g.frradius : (boundMode == 3 ? -g.frradius : 0.0);
  if (std::fabs(g.boundOffset) >= 0.00001) boundOffset -= g.boundOffset;
  controlState.top = g.oberfl;
  controlState.bottom = g.tief - g.aufmass;
  // Flat planes only: one step over the whole height, so that the first pass finds the flat
  // areas without slicing levels between them. The height is this run's: taken before the top
  // and bottom were set, it was an earlier run's (or 0 on the first run, a step of 0 whose
  // levels exhausted the memory).
  if (g.planesOnly != 0 && g.stepMode == 3) g.vertzustel = controlState.top - controlState.bottom;
  const double step = g.vertzustel;
  g.vertzustel = std::min(step, controlState.top - controlState.bottom);
  // The levels run from the top down to "*TIEF", both less the allowance: a negative allowance
  // that lifts the bottom to or above the top (a depth of 0.2 with an allowance of -0.3) left a
  // step of 0 or less, and the ladder of levels failed as "no free memory". The step is then at
  // most the levels' own height, which the job check keeps at least one smallest step (the whole
  // height for the flat planes' one step).
  if (!(g.vertzustel >= kZlevMinStep)) {
    const double height = controlState.top - g.tief;
    g.vertzustel = step >= kZlevMinStep ? std::min(step, height) : height;
  }
  // The regions' outer contours run counter-clockwise for machining side 1, clockwise otherwise;
  // the walk's own sense is set per level (the opposite sign).
  run.sense = g.seite == 1 ? 1 : -1;
  return boundOffset;
}

}  // namespace

// The set-up of the run: names, parameter fixes, work lists, regions and model, the clearance plane
// against the stock, the model's index, the candidate context and the APT list. 0 or a negative
// stop.
int controlSetUp(ControlRun& run) {
  GlobalParams& g = run.g;
  int stop = buildNames(g);
  if (stop < 0) return stop;
  geoSetWorkDir(g.tmpDir);
  stepOptSetPlaneFile(controlState.names[kFlatPlaneName]);
  // A fresh dump per run: the appending writer never truncates, and a stale region of an earlier
  // job would be pocketed again by the stock-rest pass.
  if (controlState.seams.boundaryDump != 0 && geoFileExists(roughBoundaryDumpFile()) == 1) {
    platRemoveFile(roughBoundaryDumpFile());
  }

  const double boundOffset = controlFixParameters(run);
  if (!run.w.ok()) return ctlNoMemory();
  run.regions = loadRegions(g, run.model, boundOffset, run.sense, &stop);
  if (stop < 0) return stop;
  if (run.regions == nullptr || controlState.box == nullptr) {
    return ctlFailMsg(kRoughStopFailed, kRoughMsgBoundaryCorrupt, "* Boundary corrupt");
  }
  if (roughPartHeightCheck(g, run.model) == 0) return ctlFail(kRoughStopFailed);
  // Rapids travel at the clearance plane with the tool tip a corner radius below it: below the
  // stock top they would run through the stock.
  const double rapidTip = g.sichebene - run.model->cutter->cornerRadius;
  if (rapidTip + kClearanceTol < controlState.top) {
    return ctlClearanceFail("stock top", rapidTip, g.sichebene, run.model->cutter->cornerRadius,
                            controlState.top);
  }
  ctlHighPlaneWarning(g, run.model, controlState.top);
  controlState.partAbovePlane = rapidTip + kClearanceTol < run.model->boxMax.z ? 1 : 0;
  WalkParams wp{};
  wp.mode = 1;
  wp.model = run.model;
  const CtlMemWatch index;
  if (modelBuildIndex(run.model) < 0) {
    if (msgReadStopped()) return ctlFail(kRoughStopBreak);  // the index build saw a stop
    return ctlStepFail(index, kRoughStopFailed, kRoughMsgNoIndex,
                       "* Fehler: Optimierungsliste kann nicht generiert werden");
  }
  if (collCtxAlloc(&run.ctx, &wp) < 0) return ctlNoMemory();
  run.apt = pathListNew(1000, 1);
  if (run.apt == nullptr) {
    return ctlFailMsg(kRoughStopFailed, kRoughMsgNoAptMemory,
                      "* Fehler: Kein Speicher fuer APT-Punkte");
  }
  roughSetDropTool(run.model);
  bndResetState();
  for (const Kont2D* r = run.regions; r != nullptr; r = r->next) ++run.regionCount;
  if (g.outinOpt == 1) {
    run.outsideBox = roughBoundaryBox(g.frradius, run.model, run.regions);
    if (run.outsideBox == nullptr) return ctlNoMemory(kRoughStopOutsideBox);
  }
  return 0;
}

namespace {

// Message 885 of a region that the boundary's offset left empty (skipped), sent whatever the
// message level: the key of the boundary's offset as the job wrote it, with its value, and the
// offset in all where the bound mode's tool radius adds to it. A bare "885,0" left the user to
// guess, and the run's closing word then said that no level lay between the top and the bottom.
void ctlOffsetLeavesNothing(const GlobalParams& g, double offset) {
  ++controlState.regionsOffsetAway;
  try {
    std::string text = jobSourceKeyText(out3dCycle(), "*BOUND_OFFSET", {"boundaryOffset"});
    if (std::fabs(offset - g.boundOffset) >= 0.00001) {
      char all[kNumTextSize];
      numFormat(all, offset / unitFactor);
      text += std::string(" (") + all + " in all, with the tool's radius of " +
              ctlJobKey("*BOUND_MODE", "boundaryMode") + ")";
    }
    text += ": the offset boundary leaves no region to machine";
    msgSendJobMessage(out3dCycle(), kRoughMsgCantOffset, text.c_str());
  } catch (...) {
    msgSendInt(9, kRoughMsgCantOffset, "* can't offset boundary", 0);  // no memory for the text
  }
}

}  // namespace

// Offset, rounding and triangulation of one region. 0 go on, 1 skip the
// region, negative stop.
int prepareRegion(const GlobalParams& g, Kont2D* region) {
  // A region that memory running out would skip, or leave without its mesh, stops the run instead.
  const CtlMemWatch prepare;
  if (g.usebndzval == 0) {
    const double offset = roughRegionOffset(g);
    if (std::fabs(offset) >= 0.00001) {
      const int off = kontOffsetInPlace(region, offset);
      if (off <= 0 && prepare.ranOut()) return ctlNoMemory(off < 0 ? off : kRoughStopFailed);
      if (off == 0) {
        ctlOffsetLeavesNothing(g, offset);
        return 1;
      }
      if (off < 0) {
        msgSendInt(9, kRoughMsgCantOffset, "* can't offset boundary", 0);
        return ctlFail(off);
      }
    }
  }
  if (g.filletPocket == 0 && g.filletCorners != 0 && g.filletRadius > 0.01) {
    const int f = kontFillet(region, g.filletRadius);
    if (f == 0 && prepare.ranOut()) return ctlNoMemory();
    if (f == 0) return 1;
    if (f < 0) return ctlStepFail(prepare, f, kRoughMsgCantOffset, "* can't offset boundary");
  }
  triMeshFree(region->mesh);
  region->mesh = triPolyTriangulate(region);
  if (region->mesh == nullptr) {
    if (prepare.ranOut()) return ctlNoMemory(kRoughStopTriangulation);
    if (geoErrCode() == -34) {
      msgSendInt(9, kRoughMsgBoundaryCorrupt, "* Error reading boundary", 0);
      return ctlFail(-34);
    }
    ctlFail(kRoughStopTriangulation);
  }
  return 0;
}

}  // namespace rctl
