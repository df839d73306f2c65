// rupp_record.cpp - the three-axis roughing record "qdRupp": its reader of the roughing keys, its
// ".CFG", prepare, compute and finish phases, and its copy of every cycle parameter into the
// global parameter block.
#include "cycles/rupp_record.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>
#include <string>

#include "cycles/cycle_result.h"
#include "cycles/job_check.h"
#include "cycles/rough_main.h"
#include "framework/global_params.h"
#include "framework/kernel.h"
#include "framework/messages.h"
#include "framework/output_records.h"
#include "framework/param_file.h"
#include "framework/platform.h"

namespace {

struct RuppModuleState {
  int reverseStock = 0;  // "stockStrategy" "reverse" was read
};
constinit RuppModuleState ruppModule;

}  // namespace

RuppRecord ruppLoadImage() {
  RuppRecord r{};
  cyc3dDescendantDefaults(&r.base.base, 2, "rsrupphc.loc");
  r.base.gougeDetection = 0;
  CycleRecord& c = r.base.base.base;
  c.parent = zfinCycleRecord();
  c.code = 1002;
  c.version[0] = 6;
  c.version[1] = 0;
  c.version[2] = 2001;
  c.version[3] = 6;
  c.version[4] = 8;
  c.title = "Brevonix 3D Z-Level Roughing Cycle";
  c.id = "qdRupp";
  c.slots.phaseAlgorithm = ruppAlgorithmText;
  c.slots.phaseLayers = ruppLayersText;
  c.slots.phaseReadParams = ruppReadParams;
  c.slots.phaseReadCfgParams = ruppPrepareCfg;
  c.slots.phasePrepare = ruppCheckRetractPlane;
  c.slots.phaseCompute = ruppRun;
  c.slots.phaseFinish = ruppFinish;
  return r;
}

namespace {

RuppRecord ruppRecord = ruppLoadImage();

std::int16_t ruppShort(std::int32_t v) { return static_cast<std::int16_t>(v); }

}  // namespace

CycleRecord* ruppCycleRecord() { return &ruppRecord.base.base.base; }

void ruppRecordReset() { cyc3dRestoreRecord(&ruppRecord, ruppLoadImage()); }

void ruppRecordResetState() { ruppModule = RuppModuleState{}; }

namespace {

// An inch job is told every length default it took: the numbers the keys define, now inches.
void ruppNoteInchDefaults(CycleRecord* cycle) {
  const RuppRecord* u = ruppRecordOf(cycle);
  const ZfinRecord* z = &u->base;
  const Cycle3dRecord* r = &u->base.base;
  const GlobalParams& g = *parGlobalBlock();
  const JobLengthTaken lengths[] = {
      {"clearanceDistance", r->clearanceDistance},
      {"clearancePlane", r->clearancePlane},
      {"jumpStepDistance", r->jumpStepDistance},
      {"infeedDepth", r->infeedDepth},
      {"approachLength", r->approachLength},
      {"leavingLength", r->leavingLength},
      {"maxOutputLine", r->maxOutputLine},
      {"machiningTolerance", r->machiningTolerance},
      {"helixRadius", u->helixRadius},
      {"minimalStepdown", u->minimalStepdown},
      {"collisionTolerance", z->collisionTolerance},
      {"collisionHeight", z->collisionHeight},
      {"minScallopHeight", z->minScallopHeight},
      {"minInfeed", z->minInfeed},
      // the tool's lengths that the job leaves to the block's defaults (parSetToolFromParams)
      {"totalToolLength", g.totalToolLength},
      {"toolHolderLength1", g.length1},
      {"toolHolderDiameter1", g.diameter1},
      {"toolHolderLength2", g.length2},
      {"toolHolderDiameter2", g.diameter2},
  };
  const auto has = [cycle](const char* key) {
    return parListLastValue(cycle->params, key) != nullptr;
  };
  JobLengthTaken taken[std::size(lengths)];
  std::size_t n = 0;
  for (const JobLengthTaken& l : lengths) {
    const bool given =
        has(l.key) || (std::strcmp(l.key, "totalToolLength") == 0 && has("toolLength"));
    // the holder's parts come as a group: one given gives the others as 0
    const bool band = std::strncmp(l.key, "toolHolder", 10) == 0 &&
                      (has("toolHolderLength1") || has("toolHolderDiameter1") ||
                       has("toolHolderLength2") || has("toolHolderDiameter2"));
    if (!given && !band && l.value != 0.0) taken[n++] = l;
  }
  const Cyc3dParam unit(cycle, "lengthOfUnit");
  try {
    const std::string named = unit.given() ? jobSourceKeyText(cycle, "*INCH", {unit.key()})
                                           : std::string(unit.key()) + " := inch";
    jobNoteInchDefaults(named.c_str(), std::span(taken, n));
  } catch (...) {
  }
}

}  // namespace

int ruppReadParams(CycleRecord* cycle) {
  if (zfinParentRead(cycle) == 0) return 0;
  RuppRecord* u = ruppRecordOf(cycle);
  Cycle3dRecord* r = &u->base.base;
  GlobalParams& g = *parGlobalBlock();
  using W = Cyc3dParam::Word;
  if (const Cyc3dParam p(cycle, "strategy"); p.given()) {
    u->strategy = p.decode({W{"standardX", 1}, W{"standardY", 2}}, 3, {"contourParallel"});
  }
  if (const Cyc3dParam p(cycle, "finishPath"); p.given()) u->finishPath = p.flag();
  bool planesOnlyWord = false;
  if (const Cyc3dParam p(cycle, "autoStepDown"); p.given()) {
    // "planesOnly" (the Z-level reader's word of the same key) roughs the flat areas only: the
    // optimised levels' flat areas without the step-down levels, as "planesOnly := true".
    u->autoStepDown =
        p.decode({W{"true", 2}, W{"auto", 2}, W{"optimized", 3}, W{"planesOnly", 3}}, 0, {"false"});
    planesOnlyWord = strcasecmp(p.text(), "planesOnly") == 0;
  }
  if (const Cyc3dParam p(cycle, "plungeType"); p.given()) {
    u->plungeType = p.decode({W{"helical", 2}, W{"ramp", 3}}, 1, {"straight"});
  }
  if (const Cyc3dParam p(cycle, "helixRadius"); p.given()) u->helixRadius = p.abs();
  if (const Cyc3dParam p(cycle, "rampAngle"); p.given()) u->rampAngle = p.abs();
  if (const Cyc3dParam p(cycle, "rampAngleResolution"); p.given()) {
    u->rampAngleResolution = p.abs();
  }
  if (const Cyc3dParam p(cycle, "stockStrategy"); p.given()) {
    u->stockStrategy =
        p.decode({W{"continuous", 1}, W{"rapid", 2}, W{"outsideIn", 4}}, 0, {"none", "reverse"});
    if (p.is("reverse")) ruppModule.reverseStock = 1;
  }
  // "gridFactor" is the Z-level reader's.
  if (const Cyc3dParam p(cycle, "minimalStepdown"); p.given()) u->minimalStepdown = p.abs();
  double infeedFactor = 0.0;
  double infeedLength = 0.0;
  if (const Cyc3dParam p(cycle, "infeedFactor"); p.given()) infeedFactor = p.abs();
  if (const Cyc3dParam p(cycle, "infeedLength"); p.given()) infeedLength = p.abs();
  if (const Cyc3dParam p(cycle, "planesOnly"); p.given()) u->planesOnly = p.flag();
  if (planesOnlyWord) u->planesOnly = 1;
  // Only the flat areas: they are found by the optimised step mode alone, whatever autoStepDown
  // says (with auto or false the key did nothing).
  if (u->planesOnly != 0) u->autoStepDown = 3;
  if (const Cyc3dParam p(cycle, "helixRampAngle"); p.given()) u->rampAngle = p.abs();
  if (const Cyc3dParam p(cycle, "infeedRadius"); p.given()) u->infeedRadius = p.number();
  if (const Cyc3dParam p(cycle, "considerToolType"); p.given()) u->considerToolType = p.flag();
  if (const Cyc3dParam p(cycle, "completePocket"); p.given()) u->completePocket = p.flag();
  if (const Cyc3dParam p(cycle, "skipSmallPockets"); p.given()) {
    g.skipSmallPockets = ruppShort(p.flag());
  }
  if (const Cyc3dParam p(cycle, "skipFactor"); p.given()) g.skipFactor = p.abs();
  if (const Cyc3dParam p(cycle, "skipPockets"); p.given()) g.skipSmallPockets = ruppShort(p.flag());
  if (const Cyc3dParam p(cycle, "noReduceBoundary"); p.given()) g.bndNoreduce = ruppShort(p.flag());
  if (const Cyc3dParam p(cycle, "planeFactor"); p.given()) g.planeFactor = p.abs();
  if (infeedFactor > kRuppFactorMin) {
    r->infeedLength = infeedFactor * r->toolDiameter;
  } else if (infeedLength > kRuppLengthMin) {
    r->infeedLength = infeedLength;
  } else {
    r->infeedLength = r->toolDiameter * 0.5;
  }
  // The key the stepover came from names the fault: the factor's range is in tool diameters.
  if (infeedFactor > kRuppFactorMin) {
    jobCheckStepoverBy(r->infeedLength, r->toolDiameter, "infeedFactor", infeedFactor, true);
  } else {
    jobCheckStepover(r->infeedLength, r->toolDiameter, "infeedLength");
  }
  jobCheckStepDepth(cycle, r->infeedDepth, r->toolDiameter, "infeedDepth");
  // "stepStrategy := helical" (2) computes the levels and emits nothing: the roughing has no
  // helical step between levels.
  if (const Cyc3dParam p(cycle, "stepStrategy");
      p.given() && strcasecmp(p.text(), "helical") == 0) {
    try {
      jobFault(kMsgJobFault, (jobSourceKeyText(cycle, "*STEP_STRATEGY", {"stepStrategy"}) +
                              ": must be zlevel or pocket (the roughing has no helical step "
                              "between levels)")
                                 .c_str());
    } catch (...) {
    }
  }
  // Without the stock's top and depth the roughing would slice from the defaults (500 down to
  // -500) for a long time and then meet the part with its rapids: the job must give them.
  const bool surface = Cyc3dParam(cycle, "surface").given();
  const bool depth = Cyc3dParam(cycle, "depth").given();
  if (!surface || !depth) {
    jobFault(kMsgJobFault, (std::string(!surface && !depth ? "surface and depth"
                                        : !surface         ? "surface"
                                                           : "depth") +
                            " not given: a roughing needs the stock's top (surface), how deep "
                            "below it to go (depth) and the rapids' height (clearancePlane)")
                               .c_str());
  }
  if (r->lengthOfUnit == 1) ruppNoteInchDefaults(cycle);
  return jobReportSend(cycle) > 0 ? 0 : 1;
}

int ruppPrepareCfg(CycleRecord* cycle) {
  if (cycle == nullptr) return 1;
  parSetFromList(cycle->cfgEntries);
  GlobalParams& g = *parGlobalBlock();
  if (cyc3dReadToolReference(cycle) == 1) g.toolTip = 1;
  cyc3dRecordOf(cycle)->removeTempFiles = g.delPrfbdy;
  // The set-up lifts a stepover below 0.1 of its scaled units (tool radius 10) to 0.1, a
  // two-hundredth of the tool's diameter: the pocketing then lays some hundred rings where two
  // would do, for hours. A stepover that fine fails the reading, as it does for a parameter source.
  jobCheckStepover(g.horizustel, 2.0 * g.frradius, "*HORIZUSTEL");
  jobCheckStepDepth(cycle, g.vertzustel, 2.0 * g.frradius, "*VERTZUSTEL");
  jobCheckCfgSwitches(cycle);
  if (jobCheckCfgRun(cycle) > 0) return 0;
  return cyc3dOpenRunFolder(cycle);
}

int ruppCheckRetractPlane(CycleRecord* cycle) {
  zfinRetractRule(cycle);
  return 1;
}

int ruppBreakCheck() { return cycBreakAnswer(ruppCycleRecord()); }

int ruppComputeWith(CycleRecord* cycle, CycleRecord* output, MsgBreakCheckFn check,
                    int (*copy)(CycleRecord*)) {
  if (cycle == nullptr) return 1;
  out3dSetCycle(output);
  out3dSetBreakCheck(check);
  const bool pcf = cycle->sourceIsCfg != 1;
  int result = 0;
  if (pcf && (cyc3dBeginRun(cycle) != 1 || copy(cycle) != 1)) result = -1;
  if (result == 0) result = roughMain(nullptr);
  cyc3dSetResult(cycle, result);
  if (pcf) cyc3dEndRun(cycle);
  cyc3dRemoveTempFiles(cycle);
  char flat[kParPathMax + 1];
  if (cyc3dJoinPath(flat, sizeof flat, cyc3dRunTempFolder(cycle), kRoughFlatPlaneFile) == 1) {
    platRemoveFile(flat);
  }
  return 1;
}

int ruppRun(CycleRecord* cycle) {
  return ruppComputeWith(cycle, cycle, ruppBreakCheck, ruppCopyParams);
}

int ruppFinish(CycleRecord* cycle) {
  zfinRiseToClearance(cycle);
  return 1;
}

int ruppShowMsgSection(CycleRecord* cycle, const char* item) {
  return cycShowMsgSection(cycle, item);
}
int ruppAlgorithmText(CycleRecord* cycle) { return ruppShowMsgSection(cycle, "algorithm"); }
int ruppLayersText(CycleRecord* cycle) { return ruppShowMsgSection(cycle, "layers"); }

int ruppCopyParams(CycleRecord* cycle) { return ruppCopyWith(cycle, kRuppCopyThreeAxis); }

int ruppCopyWith(CycleRecord* cycle, const RuppCopyRules& rules) {
  if (cycle == nullptr) return 0;
  const RuppRecord* u = ruppRecordOf(cycle);
  const ZfinRecord* z = &u->base;
  GlobalParams& g = *parGlobalBlock();
  int ok = cyc3dCopyBlockParams(cycle, 1);
  const double limitHeight = g.limitHeight;
  zfinCopyLevelKeys(z);
  if (!rules.limitHeight) g.limitHeight = limitHeight;
  g.stepStrategy = ruppShort(z->stepStrategy);
  g.bearbeitricht = ruppShort(u->strategy);
  g.finishPass = ruppShort(u->finishPath);
  g.stepMode = ruppShort(u->autoStepDown);
  g.macroTmode = ruppShort(u->plungeType);
  g.macroTrad = u->helixRadius;
  g.macroTswin = u->rampAngle;
  g.planesOnly = ruppShort(u->planesOnly);
  if (u->rampAngleResolution < g.macroIwin) g.macroIwin = u->rampAngleResolution;
  g.minStepdown = u->minimalStepdown;
  g.stockMode = 0;
  g.stockMovement = 0;
  if (u->stockStrategy != 0) g.stockMode = 1;
  if (u->stockStrategy == 2) g.stockMovement = 1;
  if (u->stockStrategy == 4 && rules.outsideInMovement) g.stockMovement = 2;
  if (ruppModule.reverseStock != 0) g.outsideIn = 1;
  if (const Cyc3dParam p(cycle, "pofFilename"); p.given() && cyc3dKeyText(g.apt, p.text()) != 1) {
    ok = 0;
  }
  g.genZresinfo = g.genZresino = 1;
  g.singlepofMode = 0;
  g.refJobid = 0;
  g.infeedRadius = u->infeedRadius;
  g.considerTooltype = ruppShort(u->considerToolType);
  g.completePocket = ruppShort(u->completePocket);
  if (g.bearbeitricht == 1 || g.bearbeitricht == 2) g.axisPocket = 1;
  if (g.skipSmallPockets != 0 && g.axisPocket != 0 && g.finishPass != 0 && g.stepStrategy == 0) {
    g.skipSmallPockets = 0;
    cycSendError(cycle, "1192");
  }
  return ok;
}
