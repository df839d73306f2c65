// zfin_main.cpp - the Z-level finishing driver: configuration step, set-up, comment options, the
// output around the engine step (which computes nothing: a run writes its start, technology and
// end records and no move) and its two tool routines (radial allowance on the tool keys, cutter
// offset by an allowance).
#include "cycles/zfin_main.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "cycles/bnd_settings.h"
#include "cycles/cyc3d_record.h"
#include "cycles/cycle_result.h"
#include "cycles/cycle_stubs.h"
#include "cycles/emit_point.h"
#include "cycles/job_check.h"
#include "cycles/stock_model.h"
#include "cycles/technology_copy.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "framework/output.h"
#include "framework/path_join.h"
#include "framework/platform.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "geometry/geo_error.h"
#include "geometry/link_curve.h"
#include "geometry/vec.h"
#include "model/ext_libs.h"
#include "model/facet_distance.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/model_load.h"
#include "output/cyc3d_files.h"
#include "output/out3d_moves.h"
#include "output/out3d_state.h"
#include "zlevel/proj_bnd.h"
#include "zlevel/spiral.h"

namespace {

// Floor of the model's minimum step (scaled). zfinEngineAssembly raises a smaller minimum step to
// it and reports the new value.
constexpr double kMinModelStep = 0.0001;

// All per-run state of the finishing driver; zfinResetState replaces it whole with these defaults.
struct ZfinState {
  ZfinEngineSettings engine{};
  // -100000 means "not set": zfinInit takes the clearance plane only while the height is still
  // below -99999.99999, so a height set before it is kept.
  double safetyHeight = -100000.0;
  FinishApproachBlock approach{};
  double precisionFactor = 1.0;
  TechnologyRecord technology{};
};
ZfinState zfin;

Point3D zfinPoint(const double (&v)[3]) { return {v[0], v[1], v[2]}; }
// Counts text as empty when its first character is the terminator or a blank, so " abc" is empty
// too.
bool zfinTextEmpty(const char* text) { return text[0] == '\0' || text[0] == ' '; }
void zfinCopyText(char* to, const char* from) {
  std::memmove(to, from, std::strlen(from) + 1);  // both are fields of kParTextSize bytes
}

// The number after the first '=' behind keyword in the comment; false without keyword or '='.
bool zfinCommentNumber(const char* keyword, bool* found, double* value) {
  // found tells a keyword given without a number apart from a missing keyword. Callers use it to
  // act on the keyword alone, as FILLET does.
  const char* text = parGlobalBlock()->comment;
  *found = false;
  if (text[0] == '\0') return false;
  const char* at = std::strstr(text, keyword);
  if (at == nullptr) return false;
  *found = true;
  // The first '=' anywhere after the keyword is taken, not only one directly behind it.
  const char* eq = std::strchr(at + std::strlen(keyword), '=');
  if (eq == nullptr) return false;
  *value = cyc3dTextNumber(eq + 1);
  return true;
}

// A plain substring search, so the keyword also counts when it appears inside a longer word.
bool zfinCommentHas(const char* keyword) {
  const char* text = parGlobalBlock()->comment;
  return text[0] != '\0' && std::strstr(text, keyword) != nullptr;
}

// A start or end line into the geometry library's log in the work directory (never the standard
// output, which may carry the POF text).
void zfinLogLine(const char* what) {
  GlobalParams& g = *parGlobalBlock();
  // The work directory is set before logging so that the line goes into the log of "*TMP_DIR".
  geoSetWorkDir(g.tmpDir);
  char when[64];
  // If the time text cannot be formed, "?" stands in its place and the line is still written.
  if (platLocalTimeText(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", platNowSeconds()) != 1) {
    std::strcpy(when, "?\n");
  }
  char line[kParTextSize + 192];
  // snprintf cuts a line longer than the buffer instead of overrunning it.
  std::snprintf(line, sizeof line, "%s %s %s\n", what, when, g.approx);
  geoErrLog(line);
}

// The engine's tool from the tool keys.
void zfinEngineTool(GlobalParams& g) {
  CutterShape& c = zfin.engine.tool;
  // Resetting the shape first keeps no field from an earlier call; the switch below sets type and
  // corner radius for each tool kind.
  c = CutterShape{};
  c.radius = g.frradius;
  // A tip length below the epsilon takes the taper height, and this is written back into the block
  // as well.
  if (g.tipLength < kZfinAllowanceEps) g.tipLength = g.taperHeight;
  c.taperLength = g.tipLength;
  c.shankDiameter = g.shaftDiameter;
  c.bandLength = g.chamferLength;
  c.taperAngle = g.taperAngle;
  c.tapered = 0;
  switch (g.frtyp) {
    case 2:
      c.type = kCutterFlat;
      c.cornerRadius = 0.0;
      break;
    case 3:
      c.type = kCutterTorus;
      c.cornerRadius = g.frbogen;
      break;
    case 12:
    case 13:
      // a tool with a tip diameter: the boundary module and the holder's drop test take it
      c.type = g.frtyp == 12 ? kCutterBall : kCutterTorus;
      c.cornerRadius = g.frtyp == 12 ? c.radius : g.frbogen;
      if (c.shankDiameter < kZfinAllowanceEps) c.shankDiameter = g.tipDiameter;
      bndSetTipDiameter(g.tipDiameter);
      holderSetDropTipDiameter(g.tipDiameter);
      // A tool with a tip diameter turns shaft control and the collision check off and accepts
      // undercuts.
      g.xshaftControl = 0;
      g.acceptUndercut = 1;
      g.xcollCheck = 0;
      // Rewrites the tool kind to plain ball (1) or torus (3). Later reads of frtyp, such as
      // zfinInit's tip-output messages, therefore see 1 or 3.
      g.frtyp = g.frtyp == 12 ? 1 : 3;
      break;
    default:
      c.type = kCutterBall;
      c.cornerRadius = c.radius;
      break;
  }
}

// The approach and retract settings of the engine.
void zfinEngineApproach(GlobalParams& g) {
  ZfinEngineSettings& e = zfin.engine;
  // Maps the macro kinds 1, 2 and 3 to engine kinds 5, 3 and 4. Kinds 8 and 100 keep their number,
  // and 100 also names the macro file. Any other kind leaves the engine's kind as it was.
  switch (g.macroStart) {
    case 1: e.approachKind = 5; break;
    case 2: e.approachKind = 3; break;
    case 3: e.approachKind = 4; break;
    case 8: e.approachKind = 8; break;
    case 100:
      e.approachKind = 100;
      approachSetMacroFile(g.macroSname);
      break;
    default: break;
  }
  switch (g.macroEnd) {
    case 1: e.retractKind = 5; break;
    case 2: e.retractKind = 3; break;
    case 3: e.retractKind = 4; break;
    case 100:
      e.retractKind = 100;
      approachSetRetractFile(g.macroEname);
      break;
    default: break;
  }
  e.startRadius = g.macroSrad;
  e.endRadius = g.macroErad;
  e.startDistance = g.macroSabst;
  e.endDistance = g.macroEabst;
  const double angles[6] = {g.macroIwin, g.macroAwin,  g.macroSwin,
                            g.macroEwin, g.macroTswin, g.macroTewin};
  // The six macro angles are given in degrees; the engine takes radians.
  for (int i = 0; i < 6; ++i) e.angles[i] = angles[i] * kVecDegToRad;
  e.plungeHeight = g.macroTheight;
  e.helixDirection = g.macroTdir;
  e.helixRadius = g.macroTrad;
  e.plungeMode = g.macroTmode;
  // Only macroReturn 2 sets the return flag.
  e.returnFlag = g.macroReturn == 2 ? 1 : 0;
  // Slope mode excludes the spiral. A spiral in turn clears the return flag and rapid connections.
  if (g.slopeMode != 0) g.spiral = 0;
  if (g.spiral != 0) {
    e.returnFlag = 0;
    g.connectRapid = 0;
  }
  // A start distance given without a start radius gets a radius of 0.1: radius 0 with distance 2
  // gives 0.1. The end values are handled the same way.
  if (e.startRadius <= kZfinAllowanceEps && e.startDistance > kZfinAllowanceEps)
    e.startRadius = 0.1;
  if (e.endRadius <= kZfinAllowanceEps && e.endDistance > kZfinAllowanceEps) e.endRadius = 0.1;
}

// The engine's planes, link mode and link distance.
void zfinEngineLinks(GlobalParams& g) {
  ZfinEngineSettings& e = zfin.engine;
  e.clearanceDistance = g.sichdist;
  e.clearancePlane = g.sichebene;
  e.stepMin = g.stepMin;
  e.stepMax = g.stepMax;
  // With zustEilgang 0 and the plane check on, the rapid mode becomes 2; otherwise it is
  // zustEilgang as given.
  e.rapidMode = g.zustEilgang == 0 && g.checkPlane != 0 ? 2 : g.zustEilgang;
  e.planeCheck = g.checkPlane != 0 && g.checkStartpt != 0 ? 2 : g.checkPlane;
  if (g.lauf == 1 && g.macroReturn == 1) g.connectSmooth = 0;
  // The link mode is 0 with rapid connections, 2 with smooth ones and 1 otherwise.
  e.linkMode = g.connectRapid != 0 ? 0 : (g.connectSmooth != 0 ? 2 : 1);
  // With zustellOk, a rapid link (0) is kept only with plungeOnce; without zustellOk, endIsPlunge
  // is cleared.
  if (g.zustellOk != 0) {
    if (e.linkMode == 0 && g.plungeOnce == 0) e.linkMode = 1;
  } else {
    g.endIsPlunge = 0;
  }
  g.finishPass = 2;
  if (g.spiral != 0) g.lauf = 1;
  // A given ruppMaxdist below one vertical step plus the epsilon turns linking off (mode 0); a
  // larger one becomes the link distance.
  if (std::fabs(g.ruppMaxdist) > kZfinAllowanceEps) {
    if (g.ruppMaxdist < g.vertzustel + kZfinAllowanceEps) {
      e.linkMode = 0;
    } else {
      e.linkDistance = g.ruppMaxdist;
    }
  } else {
    // When ruppMaxdist is not given it is derived. Example with scaled radius 10 and vertzustel 2:
    // ruppMaxdist 8, link distance min(8, 30) = 8, doubled to 16 when undercuts are accepted.
    g.ruppMaxdist = 4.0 * g.vertzustel;
    e.linkDistance = std::fmin(g.ruppMaxdist, 3.0 * g.frradius);
    if (g.acceptUndercut != 0) e.linkDistance *= 2.0;
    if (g.zustellOk != 0) e.linkDistance = std::fmax(e.linkDistance, 2.0 * e.startRadius);
  }
  // A spiral links across at least two vertical steps.
  if (g.spiral != 0) e.linkDistance = std::fmax(e.linkDistance, 2.0 * g.vertzustel);
  // This runs after zfinInit has set bearbeitricht to 0, so a run always ends with 1.
  g.bearbeitricht = 1;
}

// The engine's holder check, tool assembly and the model's step limits.
void zfinEngineAssembly(GlobalParams& g) {
  ZfinEngineSettings& e = zfin.engine;
  e.holderCheck = g.holdcheck;
  e.holderCheckMode = g.holdcheckMode;
  // Undercut mode needs a collision tolerance, so a tolerance of 0 becomes 0.1.
  if (std::fabs(g.wcollHtol) < kZfinAllowanceEps && g.acceptUndercut != 0) g.wcollHtol = 0.1;
  if (g.wcollHtol >= kZfinAllowanceEps) toolAssemblySetClearance(g.wcollHtol);
  if (g.acceptUndercut != 0) {
    toolAssemblySetNoMinDiameter(1);
    holderSetExtension(1, g.tipDiameter, g.precision);
  }
  // The assembly's clearance is 0.1, or 0 together with the no-clearance flag when the tolerance
  // is below the epsilon.
  double clearance = 0.1;
  if (g.wcollHtol < kZfinAllowanceEps) {
    toolAssemblySetNoClearance(1);
    clearance = 0.0;
  }
  holderSetFacetTolerances(g.holder3dfTol, g.head3dfTol);
  // With a tool contour, missing holder and head facet files default to the model file (approx).
  if (g.toolContour[0] != '\0') {
    if (g.holder3df[0] == '\0') zfinCopyText(g.holder3df, g.approx);
    if (g.head3df[0] == '\0') zfinCopyText(g.head3df, g.approx);
  }
  toolAssemblyInit(&e.assembly, &e.tool, clearance, g.length1, g.length2, g.totalToolLength,
                   g.diameter1, g.diameter2);
  toolAssemblySetHolder(&e.assembly, clearance, g.diameter3, g.length3, g.diameter4, g.length4);
  holderSetFixedAxis(1);
  e.modelMaxStep = g.auflmax;
  e.modelMinStep = g.auflmin;
  e.boundaryMode = g.boundMode;
  // The message divides by unitFactor to give the corrected minimum in the job's unit.
  if (e.modelMinStep < kMinModelStep) {
    e.modelMinStep = kMinModelStep;
    msgSendReal(9, kZfinMsgMinStep, "* Minimale Berechnungs-Schrittweite korrigiert auf %3.5f",
                e.modelMinStep / unitFactor);
  }
  // A maximum step below the minimum is raised to the minimum, so the range is never inverted.
  if (e.modelMaxStep < e.modelMinStep) {
    e.modelMaxStep = e.modelMinStep;
    msgSendReal(9, kZfinMsgMaxStep, "* Maximale Berechnungs-Schrittweite korrigiert auf %3.5f",
                e.modelMaxStep);
  }
}

// The boundary strategy. Returns 1, or -1 when the Z boundary cannot be computed.
int zfinBoundaryStrategy(GlobalParams& g) {
  ZfinEngineSettings& e = zfin.engine;
  if (g.boundStrategy == 1) {
    // For strategy 1 the grid factor is capped at 0.1.
    if (g.gridFactor > 0.1) g.gridFactor = 0.1;
    // The Z boundary comes from the optional external library, in the tool system's frame.
    zBoundarySetFrame(unitFactor, Point3D{g.wzkoO[0], g.wzkoO[1], g.wzkoO[2]},
                      Point3D{g.wzkoX[0], g.wzkoX[1], g.wzkoX[2]},
                      Point3D{g.wzkoY[0], g.wzkoY[1], g.wzkoY[2]},
                      Point3D{g.wzkoZ[0], g.wzkoZ[1], g.wzkoZ[2]});
    char path[kParTextSize];
    if (cyc3dJoinPath(path, sizeof path, g.tmpDir, "bound.bnd") != 1) return -1;
    // "*BOUNDARY" is pointed at the bound.bnd file in the work directory, which zBoundaryCompute
    // then fills.
    zfinCopyText(g.boundary, path);
    // The offset is given in the job's unit. Example: tool radius 10 and unit factor 2 give (10 +
    // 1.1) / 2 = 5.55.
    const double offset = (e.tool.radius + 1.1) / unitFactor;
    if (zBoundaryCompute(g.dllDir, g.bound3df, offset, g.boundary) < 0) return -1;
    e.boundaryFlag = 1;
    // The group allowance is ignored only when multiPoly was still 0; multiPoly is then forced to
    // 1. A clip model below does the same.
    if (g.multiPoly == 0) modelSetIgnoreGroupAllowance(1);
    g.multiPoly = 1;
    return 1;
  }
  if (g.clip3df[0] != '\0') {
    e.boundaryFlag = 1;
    if (g.multiPoly == 0) modelSetIgnoreGroupAllowance(1);
    g.multiPoly = 1;
  }
  return 1;
}

// The rules of the passes: model file, step modes, spiral and undercut rules, the link curve
// length.
void zfinPassRules(GlobalParams& g) {
  ZfinEngineSettings& e = zfin.engine;
  // A missing model file only gives a message here and does not stop the set-up.
  if (zfinTextEmpty(g.approx)) {
    msgSendInt(9, kZfinMsgNoModel, "* Fehler: Keine Polyederdatei angegeben", 0);
  }
  // An empty boundary name clears the boundary flag that zfinInit set.
  if (g.boundary[0] == '\0') e.boundaryFlag = 0;
  // Without Z planes a positive step mode falls back to 0. With planes, step mode 2 keeps the last
  // plane, and mode 3 skips it and turns off the spiral.
  if (g.zplanes == 0) {
    if (g.stepMode > 0) g.stepMode = 0;
  } else if (g.stepMode == 2) {
    g.skipLastPlane = 0;
  } else if (g.stepMode == 3) {
    g.skipLastPlane = 1;
    g.spiral = 0;
  }
  if (g.slopeMode != 0) g.spiral = 0;
  if (g.spiral != 0) {
    e.returnFlag = 0;
    g.connectRapid = 0;
    g.generateArcs = 0;
    g.lauf = 1;
  }
  // Pass mode 2 sets the link mode from the smooth flag alone, overriding the one zfinEngineLinks
  // chose.
  if (g.lauf == 2) {
    e.linkMode = g.connectSmooth != 0 ? 2 : 1;
    g.clipSort = 2;
    g.stepStrategy = 0;
  }
  // The collision check, or a spiral on side 0, rules out undercuts.
  if (g.xcollCheck != 0 || (g.spiral != 0 && g.spiralSide == 0)) g.acceptUndercut = 0;
  // In pass mode 1 the link curve may be 3 × macroSrad + vertzustel long (3 × 2 + 1 = 7);
  // otherwise only one vertical step.
  lcurveSetMaxLength(g.lauf == 1 ? 3.0 * g.macroSrad + g.vertzustel : g.vertzustel);
}

// The rules of the Z-optimised mode.
void zfinZoptRules(GlobalParams& g) {
  ZfinEngineSettings& e = zfin.engine;
  // A Z-optimised mode with zcondition above 0 becomes slope mode. zoptMode is cleared, so the
  // block below is skipped for it.
  if (g.zoptMode != 0 && g.zcondition > 0) {
    approachSetRampFlag(1);
    g.zoptMode = 0;
    g.slopeMode = 1;
    // A nonzero connect factor selects the automatic spiral without return; otherwise return mode
    // 2 is used.
    if (std::fabs(g.connectFactor) >= kZfinAllowanceEps) {
      g.spiralAuto = 1;
      g.macroReturn = 0;
      e.returnFlag = 0;
    } else {
      e.returnFlag = 1;
      g.macroReturn = 2;
    }
    // Steep strategy 0 overrides the choice above with pass mode 2 and return mode 1.
    if (g.steepStrategy == 0) {
      g.lauf = 2;
      g.spiralAuto = 0;
      g.macroReturn = 1;
      e.returnFlag = 1;
    }
    // Fills the run's approach block and hands it to the boundary module.
    zfinApproachParams(&zfin.approach);
  }
  if (g.zoptMode != 0) {
    g.slopeMode = 0;
    g.stepStrategy = 0;
    // oberfl is raised by one vertical step.
    g.oberfl += g.vertzustel;
  }
}

}  // namespace

const ZfinEngineSettings* zfinEngine() { return &zfin.engine; }
double zfinSafetyHeight() { return zfin.safetyHeight; }
const FinishApproachBlock* zfinApproachBlock() { return &zfin.approach; }
double zfinPrecisionFactor() { return zfin.precisionFactor; }
// Also resets the safety height to "not set", so the next zfinInit takes the clearance plane
// again.
void zfinResetState() { zfin = ZfinState{}; }

int zfinMain(const char* cfgPath) {
  // The results are: -1 when the configuration file cannot be read, -2 for any other failed
  // set-up, and 0 otherwise.
  const int read = zfinReadConfig(cfgPath);
  if (read == -1) {
    // standard error: the standard output may carry the POF text
    std::fprintf(stderr, "* Error: Could not find CFG file %s \n",
                 cfgPath != nullptr ? cfgPath : "");
    return -1;
  }
  if (read < 0) return -2;
  GlobalParams& g = *parGlobalBlock();
  // Avoid strategy 1 turns 5-axis smoothing off, and any other nonzero strategy turns it on; 0
  // leaves it as set.
  if (g.avoidStrategy == 1) {
    g.smooth5ax = 0;
  } else if (g.avoidStrategy != 0) {
    g.smooth5ax = 1;
  }
  zfinLogLine("\nStarte rszfin");
  // The radial allowance changes the tool keys before zfinInit builds the engine's tool from them.
  if (std::fabs(g.aufmassHori) >= kZfinAllowanceEps) zfinApplyRadialAllowance();
  if (zfinInit() < 0) return -2;

  // The emit callbacks stay installed only until the output is ended below.
  emitSetCallbacks(emitOut3dMove3Axis, out3dStartLiteral, out3dFlushLiteral);
  csysMulScale(unitFactor);
  msgSendInt(9, kZfinMsgCalculate, "* Calculate toolpath...", 0);
  // The output state is reset before the technology record is written, so the record opens the
  // output.
  out3dResetState();
  out3dWriteTechnology(&zfin.technology);
  out3dSetPlungeAngle(g.fredAngle);
  out3dSetSpecialFeeds(g.macroSfeed, g.macroEfeed, g.macroLfeed);
  // Checks whether the Z-path file exists and clears the matching read or write flag.
  if (g.zoptRead != 0) zfinZoptFilePath();
  // The finishing engine is not part of the library: its step receives the settings, the tool,
  // the assembly and the approach block and computes no toolpath.
  stubNoop(&zfin.engine, &zfin.approach);
  const int result = 0;
  out3dEndOutput();
  emitClearCallbacks();
  zfinLogLine("\nEnde rszfin");
  // Holder check mode 4 reports the extra lift its check found, once.
  if (g.holdcheckMode == 4 && holderGetExtraLift() > 1e-5) {
    msgSendReal(9, kZfinMsgExtraLift, "* Extra tool lift = %f", holderGetExtraLift() / unitFactor);
    holderSetExtraLift(0.0);
  }
  return result;
}

void zfinNoop() {}

void zfinCopyOutputParams() {
  techCopyFromGlobals(&zfin.technology);
  // the finishing leaves the clearance feed and the eight optional feeds and speeds at 0
  zfin.technology.clearanceFeed = 0.0;
}

const TechnologyRecord* zfinTechnology() { return &zfin.technology; }

namespace {
// Whether the projected boundary's file fits a path in the folder of the temporary files (the
// system's kPathTextSize less its zero); a folder too long for it fails the set-up, named with its
// key (message 1001), before the projection reads anything.
bool zfinProjectedNameFits(const GlobalParams& g) {
  const std::size_t length = projBndPathLength(g.tmpDir);
  // A path length equal to kProjBndNameMax already fails, because the name also needs its
  // terminating zero.
  if (length < kProjBndNameMax) return true;
  // Building the text can throw when memory runs out; the shorter fixed message is then sent
  // instead.
  try {
    msgSendJobFault(
        out3dCycle(),
        (std::string("*TMP_DIR ") + g.tmpDir + ": the projected boundary " + kProjBndFile +
         " in it would have a path of " + std::to_string(length) +
         " characters, longer than the system takes (" + std::to_string(kProjBndNameMax - 1) + ")")
            .c_str());
  } catch (...) {
    msgSendJobFault(out3dCycle(), "*TMP_DIR: too long for the projected boundary's file");
  }
  return false;
}

// A projection whose curve file ("*BOUNDARY") was written again in place while the run read it is
// refused so, naming the key and the file (message 1001); any other failed projection keeps its
// messages.
void zfinProjectionUnread(const GlobalParams& g) {
  // Sends the fault only when the curve file changed while it was read; otherwise the projection's
  // own messages stand.
  if (!platInputChanged(g.boundary)) return;
  try {
    msgSendJobFault(out3dCycle(),
                    (std::string("*BOUNDARY ") + g.boundary + ": " + kPlatChangedWhy).c_str());
  } catch (...) {
    msgSendJobFault(out3dCycle(), kPlatChangedWhy);  // no memory for the text
  }
}
}  // namespace

int zfinReadConfig(const char* path) {
  // unitFactor is 1 until the radius has been checked, so the comment options read below are
  // scaled by 1.
  unitFactor = 1.0;
  GlobalParams& g = *parGlobalBlock();
  // A null path skips reading and uses the block as it stands.
  if (path != nullptr && parCfgRead(path) != 1) {
    std::fprintf(stderr, "CFG File %s not found\n", path);
    return -1;
  }
  zfinOptFillet();
  zfinOptSlope();
  // A failed conversion of the extra models drops them (count 0). Without a count, a named extra
  // facet file counts as one.
  if (g.extraCount > 0) {
    if (zfinFacetExtraModel(g.extraQdx, g.extra3df, g.extraTol) < 0) g.extraCount = 0;
  } else if (!zfinTextEmpty(g.extra3df)) {
    g.extraCount = 1;
  }
  if (g.bndProject != 0) {
    // The name check runs before the projection so that a too-long folder fails before anything is
    // read.
    if (!zfinProjectedNameFits(g)) return -2;
    msgSendInt(9, kZfinMsgStartBoundary, "* Start create boundary", 0);
    char name[kProjBndNameMax];
    zfinCopyText(name, g.boundary);
    const Point3D dir{g.bndZvec[0], g.bndZvec[1], g.bndZvec[2]};
    const int r = projBndCreate(name, g.approx, g.clip3df, g.extra3df, g.tmpDir,
                                static_cast<int>(g.extraCount), g.multiPoly, dir, g.frradius);
    msgSendInt(9, kZfinMsgEndBoundary, "* End create boundary", 0);
    if (r != 1) {
      zfinProjectionUnread(g);
      return -2;
    }
    // The projected boundary's file name replaces "*BOUNDARY" for the rest of the run.
    zfinCopyText(g.boundary, name);
  }
  // Every length is scaled by 10 / radius: a radius that is not a positive number would scale
  // them all to infinities.
  if (!(g.frradius > 0) || !std::isfinite(10.0 / g.frradius)) {
    cyc3dSendBadRadius(g.frradius);
    return -2;
  }
  // Example: radius 4 gives unitFactor 2.5.
  unitFactor = 10.0 / g.frradius;
  g.auflmax = 1.0;
  g.stepMin = 0.01;
  char msgFile[kParTextSize + sizeof kZfinMsgFile + 1];
  pathJoinDirName(msgFile, sizeof msgFile, g.locDir, kZfinMsgFile);
  out3dSetMsgFile(msgFile);
  // A fine precision with a small metric tool scales five times finer. Example: precision 0.005
  // and radius 2 give unitFactor 5 × 5 = 25.
  zfin.precisionFactor = g.precision < 0.008 && g.frradius < 3.0 && g.inchMode == 0 ? 5.0 : 1.0;
  unitFactor *= zfin.precisionFactor;
  if (g.scaleUp > 1.0) unitFactor *= g.scaleUp;
  if (g.zcondition > 0) g.clipSort = 2;
  // parScaleUnits receives the final factor, after the precision factor and any scaleUp.
  parScaleUnits(unitFactor);
  // The precision is multiplied by the precision factor only.
  g.precision *= zfin.precisionFactor;
  if (g.macroStart == 8) {
    // For macro start 8 the start radius is divided back by unitFactor and also stored as
    // macroTswin.
    g.macroSrad /= unitFactor;
    g.macroTswin = g.macroSrad;
  }
  if (g.report[0] != '\0') out3dSetMsgLevel(g.report, g.reportClass);
  // Step kind 2 derives the vertical step from the ball radius (kinds 1 and 12) or the corner
  // radius (kind 3). Other tools fall back to kind 1 and keep their given step.
  if (g.zustellArt == 2) {
    double r = 0.0;
    if (g.frtyp == 1 || g.frtyp == 12) {
      r = g.frradius;
    } else if (g.frtyp == 3) {
      r = g.frbogen;
    } else {
      g.zustellArt = 1;
    }
    if (g.zustellArt == 2) g.vertzustel = modelStepWidth(r, g.scalHeight);
  }
  return 0;
}

int zfinInit() {
  GlobalParams& g = *parGlobalBlock();
  ZfinEngineSettings& e = zfin.engine;
  g.wcoll = 1;
  e.stepLimitMin = 0.005;
  e.stepLimitMax = 1.0;
  e.boundaryFlag = 1;
  // The clear angle is converted from degrees to radians here.
  g.clearAngle *= kVecDegToRad;
  // Without shaft control, undercuts are accepted and the collision check is off.
  if (g.xshaftControl == 0) {
    g.acceptUndercut = 1;
    g.xcollCheck = 0;
  }
  // A backdraft is only kept for kind 1 tools; it also excludes the spiral and the collision
  // check.
  if (g.frtyp != 1) g.backdraft = 0;
  if (g.backdraft != 0) {
    g.spiral = 0;
    g.xcollCheck = 0;
  }
  g.auflmax = 1.0;
  g.auflmin = 0.8 * g.precision;
  // The holder's cutter-check height takes this step before a unit factor above 10 reduces it to a
  // fifth.
  g.stepMin = parUnscaledPrecision() * unitFactor;
  holderSetCutterCheckHeight(g.stepMin);
  if (unitFactor > 10.0) g.stepMin *= 0.2;
  g.collTolerance = 0.01 * g.frradius;
  csysSetFrame(zfinPoint(g.nckoO), zfinPoint(g.nckoX), zfinPoint(g.nckoY), zfinPoint(g.nckoZ));
  csysSetTool(zfinPoint(g.wzkoO), zfinPoint(g.wzkoX), zfinPoint(g.wzkoY), zfinPoint(g.wzkoZ));
  g.bearbeitricht = 0;
  // A frame that cannot be prepared only gives two messages; the run continues without it.
  if (csysPrepare() < 0) {
    msgSendInt(9, kZfinMsgCsysInit, "* Fehler beim Initialisieren von NC/Tool-System", 0);
    msgSendInt(9, kZfinMsgCsysIgnored, "* NC/Tool-System kann nicht beruecksichtigt werden", 0);
  }
  if (zfin.safetyHeight < -99999.99999) zfin.safetyHeight = g.sichebene;
  // A blank first character empties the whole name.
  if (g.tmpDir[0] == ' ') g.tmpDir[0] = '\0';
  // Order matters: the tool is built first, then given its allowance. The approach comes next,
  // because zfinEngineLinks reads the start radius and zfinEngineAssembly reads the tool.
  zfinEngineTool(g);
  // With undercuts accepted, a spiral is run on side 1, and a spiral side also forces the spiral
  // on with the tool check.
  if (g.acceptUndercut != 0 && g.spiral != 0) g.spiralSide = 1;
  if (g.acceptUndercut != 0 && g.spiralSide != 0) {
    g.spiral = 1;
    spiralSetToolCheck(1);
  }
  if (g.frtyp == 1 || g.frtyp == 3) {
    if (g.toolTip == 1) msgSendInt(2, kZfinMsgTipOutput, "* APT Ausgabe fuer Werkzeugspitze", 0);
    if (g.toolTip == 2) {
      msgSendInt(2, kZfinMsgCentreOutput, "* APT Ausgabe fuer Werkzeugmittelpunkt", 0);
    }
  }
  zfinToolAddAllowance(&e.tool, g.aufmass, g.toolTip);
  zfinEngineApproach(g);
  zfinEngineLinks(g);
  zfinEngineAssembly(g);
  if (zfinBoundaryStrategy(g) < 0) return -1;
  zfinPassRules(g);
  zfinOptUndercut();
  zfinOptBackdraft();
  if (g.acceptUndercut != 0 || g.backdraft != 0) holderSetAlwaysCheck(1);
  if (g.allowMacroReverse != 0) bndSetAllowMacroReverse(1);
  if (g.toolContour[0] != '\0') {
    zfinCopyText(g.holderQdx, g.toolContour);
    zfinCopyText(g.headQdx, g.toolContour);
  }
  // The technology record takes the keys as they stand after the pass and option rules.
  zfinCopyOutputParams();
  zfinZoptRules(g);
  // The boundary module's slope mode is used only without boundary strategy 1.
  if (g.slopeMode != 0 && g.boundStrategy == 0) bndSetSlopeMode(1);
  if (g.macroNormal != 0) bndSetMacroNormal(1);
  return 1;
}

int zfinOptBackdraft() {
  // The keyword alone is enough; any value after it is ignored.
  if (!zfinCommentHas("BACKDRAFT")) return 0;
  parGlobalBlock()->backdraft = 1;
  return 1;
}

int zfinOptUndercut() {
  if (!zfinCommentHas("UNDERCUT")) return 0;
  GlobalParams& g = *parGlobalBlock();
  g.xcollCheck = 0;
  g.acceptUndercut = 1;
  return 1;
}

// FILLET alone turns on corner filleting and returns 0. With "=r" it also sets the radius, r ×
// unitFactor, and returns 1.
int zfinOptFillet() {
  bool found = false;
  double r = 0.0;
  const bool number = zfinCommentNumber("FILLET", &found, &r);
  if (!found) return 0;
  GlobalParams& g = *parGlobalBlock();
  g.filletCorners = 1;
  if (!number) return 0;
  g.filletRadius = r * unitFactor;
  return 1;
}

int zfinOptSlope() {
  bool found = false;
  double a = 0.0;
  // SLOPE without an '=' and a number changes nothing.
  if (!zfinCommentNumber("SLOPE", &found, &a)) return 0;
  GlobalParams& g = *parGlobalBlock();
  g.slopeAngle = a;
  g.slopeMode = 1;
  return 1;
}

int zfinFacetExtraModel(const char* file, char* out, double tolerance) {
  const GlobalParams& g = *parGlobalBlock();
  // out receives the path of extra.3df in the work directory; out must hold kParTextSize bytes.
  if (cyc3dJoinPath(out, kParTextSize, g.tmpDir, "extra.3df") != 1) return -1;
  // Any nonzero result of the conversion counts as a failure.
  return facetConvertFile(file, out, g.dllDir, tolerance) != 0 ? -1 : 1;
}

void zfinApproachParams(FinishApproachBlock* block) {
  if (block == nullptr) return;
  const GlobalParams& g = *parGlobalBlock();
  // After clearing the block, the six values are the start side, axial and lift limits, followed
  // by the same three for the end.
  approachClearParams(block);
  block->approachKind = 1;
  block->retractKind = 1;
  block->flag1 = g.macroSsmooth;
  block->flag2 = g.macroEsmooth;
  block->values[0] = g.macroSclearSide;
  block->values[1] = g.macroSclearAxial;
  block->values[2] = g.macroSliftMax;
  block->values[3] = g.macroEclearSide;
  block->values[4] = g.macroEclearAxial;
  block->values[5] = g.macroEliftMax;
  // The boundary module is handed this block.
  bndSetApproachParams(block);
}

namespace {

// Warning 1126: the radial allowance, named as the job gave it, made the cutter's radius (before:
// radius, after: widened) smaller than its corner radius, to which it is raised. The lengths are
// scaled by the unit factor here; the message gives them in the job's unit.
void zfinNoteRadiusRaised(double radius, double widened, double corner) {
  try {
    const auto text = [](double v) {
      char t[kNumTextSize];
      // Each length is divided by unitFactor, so the message shows it in the job's unit.
      numFormat(t, v / unitFactor);
      return std::string(t);
    };
    // (short: a message's text is cut at 127 characters, and the key may carry a long path)
    const std::string argument =
        jobSourceKeyText(out3dCycle(), "*AUFMASS_HORI", {"planeAllowance"}) +
        ": the cutter's radius " + text(radius) + " with it is " + text(widened) +
        ", below its corner radius " + text(corner) + ": raised to it";
    msgSendText(9, kZfinMsgRadialCorrected,
                "* Warning: allowance + tool radius < 0, corrected to 0", argument.c_str());
  } catch (...) {
    // When there is no memory for the text, the warning is sent without it.
    msgSendInt(9, kZfinMsgRadialCorrected, "", 0);  // no memory for the text: the bare warning
  }
}

}  // namespace

void zfinApplyRadialAllowance() {
  GlobalParams& g = *parGlobalBlock();
  const std::int16_t type = g.frtyp;
  // Ball kinds (1 and 12) get a corner radius equal to the radius, and the flat kind gets 0,
  // before the allowance is added.
  if (type == 1 || type == 12) {
    g.frbogen = g.frradius;
  } else if (type == 2) {
    g.frbogen = 0.0;
  }
  const double radius = g.frradius;
  // The allowance widens the radius once and the shaft diameter twice (both sides).
  g.frradius += g.aufmassHori;
  g.shaftDiameter += 2.0 * g.aufmassHori;
  // Example: torus radius 5, corner 2 and allowance -4 give radius 1, below the corner, so it is
  // raised to 2. The kind then becomes 1, since corner equals radius.
  if (g.frbogen - kZfinAllowanceEps > g.frradius) {
    zfinNoteRadiusRaised(radius, g.frradius, g.frbogen);
    g.frradius = g.frbogen;
  }
  // The kind is set again from the result, as flat, ball or torus. Tip-diameter tools stay within
  // 12 and 13, and a flat one becomes 13.
  const bool family = type == 12 || type == 13;
  if (std::fabs(g.frbogen) < kZfinAllowanceEps) {
    g.frtyp = family ? 13 : 2;
  } else if (std::fabs(g.frbogen - g.frradius) < kZfinAllowanceEps) {
    g.frtyp = family ? 12 : 1;
  } else {
    g.frtyp = family ? 13 : 3;
  }
}

void zfinToolAddAllowance(CutterShape* cutter, double allowance, std::int16_t tipMode) {
  if (cutter == nullptr) return;
  const double r0 = cutter->radius;
  const double c0 = cutter->cornerRadius;
  const double a = allowance;
  const bool tip = tipMode == 1;
  switch (cutter->type) {
    case kCutterBall:
      cutter->radius = r0 + a;
      cutter->cornerRadius = cutter->radius;
      // In tip mode 1 a ball's Z offset is its radius before the allowance.
      cutter->zOffset = tip ? r0 : 0.0;
      break;
    case kCutterFlat:
      cutter->radius = r0 + a;
      // A positive allowance turns a flat cutter into a torus with the allowance as its corner
      // radius. Otherwise it stays flat, lowered by the allowance.
      if (a > kZfinAllowanceEps) {
        cutter->type = kCutterTorus;
        cutter->cornerRadius = a;
        cutter->zOffset = 0.0;
      } else {
        cutter->cornerRadius = 0.0;
        cutter->zOffset = -a;
      }
      break;
    case kCutterTorus:
      cutter->radius = r0 + a;
      // A corner that the allowance removes makes the torus flat. Example: r0 5, c0 1 and a -1.5
      // give radius 3.5 and Z offset 1.5 in tip mode, otherwise 0.5.
      if (c0 + a > kZfinAllowanceEps) {
        cutter->cornerRadius = c0 + a;
        cutter->zOffset = tip ? c0 : 0.0;
      } else {
        cutter->type = kCutterFlat;
        cutter->cornerRadius = 0.0;
        cutter->zOffset = tip ? -a : -c0 - a;
      }
      break;
    default: break;
  }
  cutter->shankDiameter += 2.0 * a;
  if (cutter->type == kCutterTorus) {
    // The taper length loses the corner radius (torus) or the radius (ball), but never goes below
    // 0.
    cutter->taperLength = std::fmax(0.0, cutter->taperLength - cutter->cornerRadius);
  } else if (cutter->type == kCutterBall) {
    cutter->taperLength = std::fmax(0.0, cutter->taperLength - cutter->radius);
  }
  // A torus radius below its corner radius is raised to the corner radius.
  if (cutter->type == kCutterTorus && cutter->radius < cutter->cornerRadius - kZfinAllowanceEps) {
    msgSendInt(9, kZfinMsgCornerTooLarge, "* Fehler: Eckenradius groesser als Schaftradius", 0);
    cutter->radius = cutter->cornerRadius;
  }
  // A negative radius is set to 0.
  if (cutter->radius < -kZfinAllowanceEps) {
    msgSendInt(9, kZfinMsgRadiusNegative, "* Aufmass + Radius < 0, korrigiert auf 0", 0);
    cutter->radius = 0.0;
  }
}
