// rough_setup.cpp - the roughing's parameter set-up: corrections of the scaled parameters, the
// coordinate systems, the cutter with its allowance, the tool assembly, the holder, contact and
// five-axis settings, the run's MachiningParams, its model steps and its technology record.
#include "cycles/rough_setup.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "cycles/approach_macro.h"
#include "cycles/cycle_stubs.h"
#include "cycles/job_check.h"
#include "cycles/macro_file.h"
#include "cycles/rough_config.h"
#include "cycles/stock_model.h"
#include "cycles/technology_copy.h"
#include "cycles/zfin_main.h"
#include "fiveaxis/auto_tilt.h"
#include "fiveaxis/avoid_head.h"
#include "fiveaxis/connect_splice.h"
#include "fiveaxis/tilt_contour.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "framework/param_file.h"
#include "framework/param_list.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "geometry/link_curve.h"
#include "geometry/tool_axis.h"
#include "geometry/vec.h"
#include "model/axis_contact.h"
#include "model/ext_libs.h"
#include "model/extra_source.h"
#include "model/holder_avoid5x.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/mesh_load.h"
#include "model/tool_assembly.h"
#include "output/cyc3d_files.h"
#include "output/out3d_state.h"

namespace {

constexpr double kSetupEps = 0.00001;
constexpr double kMinModelStep = 0.0001;
// The longest free length of the cutter the tool assembly takes, in scaled lengths (tool diameter
// 20): kJobToolSizeMaxDiameters tool diameters. The holder checks place their bodies, kept in
// single precision, along it: a free length of 10,000 diameters (the default of 100 under a cutter
// of 0.001) rounded them by more than a cutter's contact and a run beside a wall failed as a
// collision. A holder that far above the tip meets no part a run of this tool can cut; a longer
// length a job gives is refused when it is read.
constexpr double kSetupFreeLengthMax = kJobToolSizeMaxDiameters * 20.0;

// The run's cutter at load: a flat end mill of radius 5.
CutterShape setupCutterAtLoad() {
  CutterShape c{};
  c.type = kCutterFlat;
  c.radius = 5.0;
  return c;
}

struct SetupState {
  MachiningParams params;
  CutterShape cutter = setupCutterAtLoad();
  RoughRunModel model{};
  TechnologyRecord technology;
};
SetupState setup;

void setupModelAtLoad() {
  std::memset(&setup.model, 0, sizeof setup.model);
  setup.model.model.facetType = 3;
  setup.model.model.cutter = &setup.cutter;
  // The drop range is open: a floor at 0 raised every drop below z 0 to 0, so the drop grid saw
  // ground at 0 under a part lying below it and every level there found no free cell.
  setup.model.model.floorZ = -1e300;
  setup.model.model.ceilingZ = 1e300;
  // The profile-drop defaults of the roughing's model: unit sampling step, 0.005 tolerance,
  // candidate pieces of length 20, drops kept inside the boundary.
  setup.model.model.step = 1.0;
  setup.model.model.tolerance = 0.005;
  setup.model.model.candidateLength = 20.0;
  setup.model.model.restrictToBoundary = 1;
  setup.model.minStep = 0.005;
  setup.model.maxStep = 1.0;
  setup.model.boundaryGiven = 1;
}

struct SetupAtLoad {
  SetupAtLoad() { setupModelAtLoad(); }
};
const SetupAtLoad setupAtLoad;

Point3D setupPoint(const double (&v)[3]) { return {v[0], v[1], v[2]}; }

bool setupTextEmpty(const char* text) { return text[0] == '\0' || text[0] == ' '; }

void setupCopyText(char* to, const char* from) {
  std::memmove(to, from, std::strlen(from) + 1);  // both are fields of kParTextSize bytes
}

// An unset start point height becomes the clearance plane (before and after the keys are read).
void setupStartHeight(GlobalParams& g) {
  if (g.startpt[2] < -99999.99999) g.startpt[2] = g.sichebene;
}

void setupCoordinateSystems(GlobalParams& g) {
  csysSetFrame(setupPoint(g.nckoO), setupPoint(g.nckoX), setupPoint(g.nckoY), setupPoint(g.nckoZ));
  csysSetTool(setupPoint(g.wzkoO), setupPoint(g.wzkoX), setupPoint(g.wzkoY), setupPoint(g.wzkoZ));
  if ((g.axisPocket != 0 && g.bearbeitricht == 1) || (g.axisPocket == 0 && g.bearbeitricht == 2)) {
    csysRotateTool90();
  }
  if (std::fabs(g.clearAngle) >= kSetupEps) csysRotateTool(g.clearAngle);
  if (g.useOrig != 0) {
    csysSetOrig(setupPoint(g.origO), setupPoint(g.origX), setupPoint(g.origY), setupPoint(g.origZ));
  }
  csysCentreOnPart(1);  // far from its frame's origin the part is roughed where it lies
  if (csysPrepare() < 0) {
    msgSendInt(9, kRoughMsgCsysInit, "* Fehler beim Initialisieren von NC/Tool-System", 0);
    msgSendInt(9, kRoughMsgCsysIgnored, "* NC/Tool-System kann nicht beruecksichtigt werden", 0);
  }
  if (g.useOrig != 0) {
    csysPrepareOrig();
    axisSetFrameTiltLimit(1);
  }
}

void setupCutter(GlobalParams& g) {
  CutterShape& c = setup.cutter;
  c.radius = g.frradius;
  if (g.tipLength < kSetupEps) g.tipLength = g.taperHeight;
  c.taperLength = g.tipLength;
  c.shankDiameter = g.shaftDiameter;
  c.bandLength = g.chamferLength;
  c.taperAngle = g.taperAngle;
  c.tapered = std::fabs(g.taperAngle) >= kSetupEps ? 1 : 0;
  c.zOffset = 0.0;
  if (g.frtyp == 2) {
    c.type = kCutterFlat;
    c.cornerRadius = 0.0;
  } else if (g.frtyp == 3) {
    c.type = kCutterTorus;
    c.cornerRadius = g.frbogen;
  } else {
    c.type = kCutterBall;
    c.cornerRadius = c.radius;
  }
  if (g.frtyp == 1 || g.frtyp == 3) {
    if (g.toolTip == 1) msgSendInt(2, kRoughMsgTipOutput, "* APT Ausgabe fuer Werkzeugspitze", 0);
    if (g.toolTip == 2) {
      msgSendInt(2, kRoughMsgCentreOutput, "* APT Ausgabe fuer Werkzeugmittelpunkt", 0);
    }
  }
  zfinToolAddAllowance(&c, g.aufmass, g.toolTip);
}

// The approach kind ("approachType", "*MACRO_START") is taken only by the side runs of the stock
// strategy: every other run of the roughing is approached by its plunge ("plungeType",
// "*MACRO_TMODE"). A job that gives the key without a stock strategy is told that it changes
// nothing (warning 1100 naming the key as the job wrote it, once per run), as the five-axis keys
// of a .pcf job are. Departure: the described set-up takes the key in silence.
void setupNoteUnusedApproach(const GlobalParams& g) {
  CycleRecord* cycle = out3dCycle();
  if (cycle == nullptr || g.stockMode != 0) return;
  const bool cfg = cycle->sourceIsCfg == 1;
  const char* key = cfg ? "*MACRO_START" : "approachType";
  bool given = false;
  for (const ParamNode* n = cfg ? cycle->cfgEntries : cycle->params; n != nullptr; n = n->next) {
    given = given || (n->name != nullptr && n->kind == kParKindSource &&
                      (cfg ? strcasecmp(n->name, key) : std::strcmp(n->name, key)) == 0);
  }
  if (!given) return;
  try {
    const std::string text =
        jobSourceKeyText(cycle, "*MACRO_START", {"approachType"}) +
        (cfg ? ": not used without *STOCK_MODE 1; the levels plunge by *MACRO_TMODE"
             : ": not used without stockStrategy; the levels plunge by plungeType");
    msgSendJobWarning(cycle, text.c_str());
  } catch (...) {
    // no memory for the text: the key changes nothing all the same
  }
}

void setupApproach(GlobalParams& g) {
  setupNoteUnusedApproach(g);
  ApproachParams& a = setup.params.approach;
  switch (g.macroStart) {
    case 1: a.approachKind = kApproachVertical; break;
    case 2: a.approachKind = kApproachArc; break;
    case 3: a.approachKind = kApproachOther; break;
    case 8: a.approachKind = kApproachRamp; break;
    case 100:
      a.approachKind = kApproachMacroFile;
      approachSetMacroFile(g.macroSname);
      break;
    default: break;
  }
  switch (g.macroEnd) {
    case 1: a.retractKind = kApproachVertical; break;
    case 2: a.retractKind = kApproachArc; break;
    case 3: a.retractKind = kApproachOther; break;
    case 100:
      a.retractKind = kApproachMacroFile;
      approachSetRetractFile(g.macroEname);
      break;
    default: break;
  }
  a.approachLength = g.macroSrad;
  a.retractLength = g.macroErad;
  a.approachShift = g.macroSabst;
  a.retractShift = g.macroEabst;
  a.stepAngle = g.macroIwin * kVecDegToRad;
  a.endAngle = g.macroAwin * kVecDegToRad;
  a.approachTurn = g.macroSwin * kVecDegToRad;
  a.retractTurn = g.macroEwin * kVecDegToRad;
  a.approachIncline = g.macroTswin * kVecDegToRad;
  a.retractIncline = g.macroTewin * kVecDegToRad;
  a.plungeHeight = g.macroTheight;
  a.helixDirection = g.macroTdir;
  a.helixRadius = g.macroTrad;
  a.plungeMode = g.macroTmode;
  a.returnFlag = g.macroReturn == 2 ? 1 : 0;
}

void setupPlanesAndStayDown(GlobalParams& g) {
  MachiningParams& p = setup.params;
  p.clearanceDistance = g.sichdist;
  p.clearancePlane = g.sichebene;
  p.minStep = g.stepMin;
  p.maxStep = g.stepMax;
  p.rapidInfeed = g.zustEilgang;
  p.stayDown = 0;
  if (g.zustEilgang > 0) p.clearanceDistance += setup.cutter.cornerRadius;
  if (g.finishPass == 2) {
    if (g.macroReturn == 1) p.stayDown = 1;
    if (std::fabs(g.ruppMaxdist) <= kSetupEps) {
      g.ruppMaxdist = 4.0 * g.zigzagFactor * g.vertzustel;
      p.stayDownDistance = std::fmin(g.ruppMaxdist, 2.0 * g.frradius);
    } else if (g.ruppMaxdist - kSetupEps < g.vertzustel) {
      p.stayDown = 0;
    } else {
      p.stayDownDistance = g.ruppMaxdist;
    }
    g.bearbeitricht = 1;
  }
  if (g.stockMode == 0 && g.bearbeitricht == 3) {
    p.approach.approachLength = 0.0;
    p.approach.retractLength = 0.0;
  }
}

void setupHolderAndTool(GlobalParams& g) {
  g.wcoll = 0;
  holderSetAvoidFlag(1);
  if (g.toolContour[0] != '\0') {
    setupCopyText(g.holderQdx, g.toolContour);
    setupCopyText(g.headQdx, g.toolContour);
  }
  if (g.holder3df[0] == '\0') setupCopyText(g.holder3df, g.approx);
  if (g.head3df[0] == '\0') setupCopyText(g.head3df, g.approx);
  if (g.head3df[0] != '\0' || (g.avoidExact == 0 && g.holder3df[0] != '\0')) g.wcoll = 1;
  double allowance = g.aufmass;
  if (g.wcoll != 0) {
    if (std::fabs(g.wcollHtol) >= kSetupEps) toolAssemblySetClearance(g.wcollHtol);
    toolAssemblySetNoClearance(1);
    holderSetExtension(1, 0.0, g.precision);
    allowance = 0.0;
  }
  // The shank and the holder keep their own size and clearance whatever the allowance: a
  // positive one grows them with the cutter, a negative one takes nothing from them. The
  // narrowed cutter's tip lies up to the allowance's size above the tool's own (a ball's or a
  // corner-keeping torus' exactly that): the bands are measured from the tool's own tip.
  const double grow = std::fmax(allowance, 0.0);
  const double narrowed = std::fmax(-g.aufmass, 0.0);
  const double radial = std::fabs(g.aufmassHori) >= kZfinAllowanceEps ? g.aufmassHori : 0.0;
  toolAssemblySetOwnRadius(g.frradius + std::fmax(-radial, 0.0));
  ToolAssembly* tool = &setup.params.tool;
  toolAssemblyInit(tool, &setup.cutter, grow, g.length1, g.length2,
                   std::fmin(g.totalToolLength, kSetupFreeLengthMax) - narrowed, g.diameter1,
                   g.diameter2);
  toolAssemblySetHolder(tool, grow, g.diameter3, g.length3, g.diameter4, g.length4);
}

// Warning 1002 of a stepover the set-up raised from `was` to its least, naming the key of the
// stepover in the job's source and both values in the job's units (the value may have come from
// another key, as the comment's STEP option). Its arguments begin with the words by which the
// host's table tells this warning from the job check's refusal of the same number
// (include/qdmill/qdmill_messages.h).
void warnStepoverRaised(double was) {
  const CycleRecord* cycle = out3dCycle();
  const char* key = cycle != nullptr && cycle->sourceIsCfg == 1 ? "*HORIZUSTEL" : "infeedLength";
  char text[96];
  std::snprintf(text, sizeof text, "raised to %.4g: %s was %.4g", 0.1 / unitFactor, key,
                was / unitFactor);
  msgSendText(9, kRoughMsgStepoverSmall, "* Horizontale Zustellung zu klein angegeben", text);
}

void setupModelSteps(GlobalParams& g) {
  RoughRunModel& m = setup.model;
  m.maxStep = g.auflmax;
  m.minStep = g.auflmin;
  m.boundaryMode = g.boundMode;
  if (m.minStep < kMinModelStep) {
    m.minStep = kMinModelStep;
    msgSendReal(9, kRoughMsgMinStep, "* Minimale Berechnungs-Schrittweite korrigiert auf %3.5f",
                kMinModelStep / unitFactor);
  }
  if (m.maxStep < m.minStep) {
    m.maxStep = m.minStep;
    msgSendReal(9, kRoughMsgMaxStep, "* Maximale Berechnungs-Schrittweite korrigiert auf %3.5f",
                m.maxStep / unitFactor);
  }
}

void setupTilt(GlobalParams& g) {
  MachiningParams& p = setup.params;
  if (g.tiltAngle < kRoughMinTiltAngle) {
    g.tiltAngle = kRoughDefaultTiltAngle;
    msgSendReal(9, kRoughMsgTiltAngle, "* Tilt Angle changed to %f", g.tiltAngle);
    avoidSetTryVertical(1);
  }
  if (g.tiltStrategy == 12) {
    if (std::fabs(g.autoCrange) < kSetupEps) {
      const double f = std::fabs(90.0 - g.tiltAngle) / 90.0;
      g.autoCrange = f * g.autoCrange0 + (1.0 - f) * g.autoCrange90;
    }
    tiltSetAutoCRange(g.autoCrange);
    g.crangeNeg = std::fmin(g.crangeNeg, 0.5 * g.autoCrange);
    g.crangePos = std::fmin(g.crangePos, 0.5 * g.autoCrange);
  }
  p.tiltAngle = g.tiltAngle * kVecDegToRad;
  p.maxTilt = g.tiltMax * kVecDegToRad;
  p.coneAngle = g.coneAngle * kVecDegToRad;
  p.holderCheck5x = g.collCheck5ax;
  p.avoidCollisions = g.avoidColl;
  p.tiltMode = g.tiltStrategy;
  p.axisChangeCos = std::cos(g.stepWin * kVecDegToRad);
  p.axisSmoothing = g.smooth5ax;
  p.axisCompareTol = g.smooth5ax != 0 ? 0.1 : g.compAxval;
  p.smoothInterval = g.sinterval;
  p.avoidStrategy = g.avoidStrategy;
  p.avoidMode = g.avoidMode;
  p.cRangePos = g.crangePos * kVecDegToRad;
  p.cRangeNeg = g.crangeNeg * kVecDegToRad;
  if (g.brange < 0) {
    g.brange = 0.0;
  } else if (std::fabs(g.brange) < kSetupEps) {
    if (p.avoidStrategy == 3 || p.avoidStrategy == 4) p.avoidStrategy = 2;
  } else {
    avoidSetBRange(g.brange * kVecDegToRad);
  }
  if (g.segOpt != 0) {
    connectSetSegmentTilt(p.tiltAngle);
    g.force5x = 1;
  }
  tiltSetPivotSmoothing(g.pivotSmooth, g.pivotHeight, g.pvalue);
}

void setupPassKeys(GlobalParams& g) {
  if (g.finishPass == 2 && g.stepMode > 0) g.stepMode = 0;
  if (g.slopeMode != 0) g.spiral = 0;
  if (!(g.finishPass == 2 && g.slopeMode == 0 && g.spiral == 0)) g.lauf = 1;
  if (g.xcollCheck != 0 || g.spiral != 0) g.acceptUndercut = 0;
  g.extraCount = modelExtraSource(static_cast<int>(g.extraCount), g.extraQdx, g.extra3df,
                                  g.extraTol, roughFacetExtraModel, g.extra3df, sizeof g.extra3df);
  macroNoteUnusedFiles(g);
  lcurveSetMaxLength(g.vertzustel);
  MachiningParams& p = setup.params;
  if (g.segOpt != 0) out3dSetAxisReducedFeed(1);
  p.segmentOpt = g.segOpt;
  p.segmentRadius = g.segRadius;
  p.segmentAngle = g.segAngle;
  p.segmentHeight = g.segHeight;
  roughOptSkipNoCut();
  if (g.skipNocut != 0) stockSetSkipNoCutFlags(1);
  if (std::fabs(g.tipDiameter) < kSetupEps) g.tipDiameter = 2.0 * setup.cutter.radius;
  holderSetAvoidTipDiameter(g.tipDiameter);
  if (g.avoidExact != 0) {
    if (std::fabs(g.tipDiameter) < kSetupEps) g.tipDiameter = 2.0 * g.frradius;
    holderSetAvoidTipDiameter(g.tipDiameter - 2.0 * setup.model.minStep);
    holderSetAvoidModel(&setup.model.model, 1);
  }
}

void setupLinkFields(const GlobalParams& g) {
  MachiningParams& p = setup.params;
  if (g.checkPlane >= 0) p.checkPlane = g.checkPlane;
  if (g.checkZlift >= 0) p.checkZLift = g.checkZlift;
  if (g.rapidLogic >= 0) p.rapidLogic = g.rapidLogic;
  if (g.maxPlaneAngle > -kSetupEps) p.maxPlaneAngle = g.maxPlaneAngle;
  if (g.maxDistAngle > -kSetupEps) p.maxDistAngle = g.maxDistAngle;
  if (g.clearMovement >= 0) p.clearMovement = g.clearMovement;
  if (g.clearFeedrate > -kSetupEps) p.clearFeed = g.clearFeedrate;
  if (g.maxClearDist > -kSetupEps) p.maxClearDist = g.maxClearDist;
  holderSetFacetTolerances(g.holder3dfTol, g.head3dfTol);
  contactSetIpolAngle(setup.model.model.facetType, g.ipolAngle, g.ipolCheck);
  holderSetForceTaper(g.thickShaft);
}

}  // namespace

MachiningParams* roughMachiningParams() { return &setup.params; }
RoughRunModel* roughRunModel() { return &setup.model; }
const TechnologyRecord* roughTechnology() { return &setup.technology; }

void roughSetupResetState() {
  setup.params = MachiningParams{};
  setup.cutter = setupCutterAtLoad();
  setup.technology = TechnologyRecord{};
  setupModelAtLoad();
}

void roughSetupParams() {
  GlobalParams& g = *parGlobalBlock();
  setup.model.minStep = 0.005;
  setup.model.maxStep = 1.0;
  setup.model.boundaryGiven = 1;
  g.macroTdir = static_cast<std::int16_t>(3 - g.seite);
  g.auflmax = 1.0;
  g.auflmin = 0.8 * g.precision;
  g.stepMin = 0.5 * g.precision;
  if (g.bearbeitricht == 1 || g.bearbeitricht == 2) g.axisPocket = 1;
  g.collTolerance = 0.01 * g.frradius;
  if (parUnscaledPrecision() > 0) {
    if (1.1 * g.precision > g.collTolerance) g.collTolerance = 1.1 * g.precision;
    cyc3dSetZSnap(parUnscaledPrecision());
  }
  setupCoordinateSystems(g);
  setupStartHeight(g);
  if (g.tmpDir[0] == ' ') g.tmpDir[0] = '\0';
  setupCutter(g);
  if (g.horizustel < 0.1) {
    warnStepoverRaised(g.horizustel);
    g.horizustel = 0.1;
  }
  setupApproach(g);
  setupPlanesAndStayDown(g);
  setupHolderAndTool(g);
  setupModelSteps(g);
  setupStartHeight(g);
  if (setupTextEmpty(g.approx)) {
    msgSendInt(9, kRoughMsgNoModel, "* Fehler: Keine Polyederdatei angegeben", 0);
  }
  if (g.boundary[0] == '\0') setup.model.boundaryGiven = 0;
  setupTilt(g);
  setupPassKeys(g);
  setupLinkFields(g);
  roughCopyOutputParams();
}

void roughCopyOutputParams() {
  TechnologyRecord& t = setup.technology;
  techCopyFromGlobals(&t);
  stubNoop(&t);  // the technology hook: nothing more to do
}

int roughFacetExtraModel(const char* file, double tolerance, char* out) {
  const GlobalParams& g = *parGlobalBlock();
  char path[kParTextSize];
  if (cyc3dJoinPath(path, sizeof path, g.tmpDir, "extra.3df") != 1) return -1;
  std::memcpy(out, path, sizeof path);
  if (facetConvertFile(file, out, g.dllDir, tolerance) != 0) return -1;
  return 1;
}
