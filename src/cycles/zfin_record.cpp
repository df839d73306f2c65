// zfin_record.cpp - the Z-level finishing record "qdZfin": its reader of the Z-level keys, its
// ".CFG", prepare, compute and finish phases, and its copy into the global parameter block.
#include "cycles/zfin_record.h"

#include <strings.h>

#include <cstring>

#include "cycles/cycle_result.h"
#include "cycles/job_check.h"
#include "cycles/zfin_main.h"
#include "framework/global_params.h"
#include "framework/kernel.h"
#include "framework/messages.h"
#include "framework/output_records.h"
#include "output/geo_source.h"

namespace {

// The record as at load. Its parent is reached through its accessor, so the record is
// initialised when the library loads, before anything can run it.
ZfinRecord zfinLoadImage() {
  // Brace initialisation keeps the Z-level defaults declared in ZfinRecord (cutting side 1,
  // collision tolerance 0.1, collision height 99999 and so on); the 3D block then receives its
  // descendant defaults and the message file name.
  ZfinRecord r{};
  cyc3dDescendantDefaults(&r.base, 1, "rszfinhc.loc");
  CycleRecord& c = r.base.base;
  // zfinParentRead follows this link, so qdZfin's reader runs the 3D cycle's reader before reading
  // its own keys.
  c.parent = cyc3dCycleRecord();
  c.code = kZfinCode;
  c.version[0] = 6;
  c.version[1] = 0;
  c.version[2] = 2001;
  c.version[3] = 6;
  c.version[4] = 8;
  c.title = "Brevonix 3D Z-Level Finishing Cycle";
  c.id = "qdZfin";
  // Each phase slot points at this file's handler for that phase; unset slots keep what
  // cyc3dDescendantDefaults gave them.
  c.slots.phaseAlgorithm = zfinAlgorithmText;
  c.slots.phaseLayers = zfinLayersText;
  c.slots.phaseReadParams = zfinReadParams;
  c.slots.phaseReadCfgParams = zfinPrepareCfg;
  c.slots.phasePrepare = zfinCheckRetractPlane;
  c.slots.phaseCompute = zfinRun;
  c.slots.phaseFinish = zfinFinish;
  return r;
}

// Built once during static initialisation; zfinRecordReset restores the same image later.
ZfinRecord zfinRecord = zfinLoadImage();

// The tilt strategy of a ".CFG" source: the last entry of either of its two names (keys of a
// ".CFG" source match without regard to case).
bool zfinCfgTiltIs6(const ParamNode* list) {
  // value keeps the last matching entry, so the later of the two names wins: "*TILT_MODE" 3
  // followed by "*TILT_STRATEGY" 6 gives true.
  const char* value = nullptr;
  for (const ParamNode* n = list; n != nullptr; n = n->next) {
    if (n->name == nullptr) continue;
    if (strcasecmp(n->name, "*TILT_STRATEGY") == 0 || strcasecmp(n->name, "*TILT_MODE") == 0) {
      value = n->value;
    }
  }
  // A list with neither name gives false; otherwise the number is compared only after the cast to
  // std::int16_t.
  return value != nullptr && static_cast<std::int16_t>(cyc3dTextNumber(value)) == 6;
}

}  // namespace

CycleRecord* zfinCycleRecord() { return &zfinRecord.base.base; }

void zfinRecordReset() { cyc3dRestoreRecord(&zfinRecord, zfinLoadImage()); }

int zfinParentRead(CycleRecord* cycle) {
  if (cycle == nullptr) return 0;
  CycleRecord* parent = cycle->parent;
  if (parent == nullptr || parent->slots.phaseReadParams == nullptr) return 0;
  // The record points at its grandparent during the call, so a parent reader that itself calls
  // zfinParentRead climbs one level further instead of calling itself again.
  cycle->parent = parent->parent;
  const int result = parent->slots.phaseReadParams(cycle);
  // The link is restored whatever the result, so later phases see the chain unchanged.
  cycle->parent = parent;
  return result;
}

void zfinRetractRule(CycleRecord* cycle) {
  if (cycle == nullptr) return;
  Cycle3dRecord* r = cyc3dRecordOf(cycle);
  const Cyc3dParam given(cycle, "retractPlane");
  // !(a < b) also catches an equal value: with clearance 50, a given retract of 20 stays 20, while
  // a given 60 or 50, or no given value, becomes 50.
  if (!given.given() || !(r->retractPlane < r->clearancePlane)) r->retractPlane = r->clearancePlane;
}

void zfinRiseToClearance(CycleRecord* cycle) {
  if (cycle == nullptr) return;
  const Cycle3dRecord* r = cyc3dRecordOf(cycle);
  // The move only goes upward; with the clearance at or below the retract plane nothing is output.
  if (r->clearancePlane > r->retractPlane) cycRapidZ(cycle, r->clearancePlane);
}

int zfinReadParams(CycleRecord* cycle) {
  // When the parent's reader fails, no Z-level key is read and the reader returns 0.
  if (zfinParentRead(cycle) == 0) return 0;
  ZfinRecord* z = zfinRecordOf(cycle);
  GlobalParams& g = *parGlobalBlock();
  using W = Cyc3dParam::Word;
  if (const Cyc3dParam p(cycle, "cuttingSide"); p.given()) {
    // Either listed word gives 2; the fallback 1 is paired with "leftOfContour" and "climb".
    z->cuttingSide =
        p.decode({W{"rightOfContour", 2}, W{"conventional", 2}}, 1, {"leftOfContour", "climb"});
  }
  if (const Cyc3dParam p(cycle, "gougeDetection"); p.given()) z->gougeDetection = p.flag();
  if (const Cyc3dParam p(cycle, "stepStrategy"); p.given()) {
    z->stepStrategy = p.decode({W{"pocket", 1}, W{"helical", 2}}, 0, {"zlevel"});
  }
  if (const Cyc3dParam p(cycle, "collisionCheck"); p.given()) z->collisionCheck = p.flag();
  if (const Cyc3dParam p(cycle, "collisionTolerance"); p.given()) {
    z->collisionTolerance = p.abs();
  }
  if (const Cyc3dParam p(cycle, "collisionStop"); p.given()) z->collisionStop = p.flag();
  if (const Cyc3dParam p(cycle, "outputArcs"); p.given()) z->outputArcs = p.flag();
  if (const Cyc3dParam p(cycle, "cuttingLine"); p.given()) {
    z->cuttingLine = p.decode({W{"zigZag", 1}}, 0, {"oneWay"});
  }
  if (const Cyc3dParam p(cycle, "filletRadius"); p.given()) z->filletRadius = p.number();
  if (const Cyc3dParam p(cycle, "filletCorners"); p.given()) z->filletCorners = p.flag();
  if (const Cyc3dParam p(cycle, "acceptUndercut"); p.given()) z->acceptUndercut = p.flag();
  if (const Cyc3dParam p(cycle, "gridFactor"); p.given()) z->gridFactor = p.abs();
  if (const Cyc3dParam p(cycle, "planeAllowance"); p.given()) z->planeAllowance = p.number();
  if (const Cyc3dParam p(cycle, "infeedStrategy"); p.given()) {
    z->infeedStrategy = p.decode({W{"scallopHeight", 2}}, 1, {"fixed"});
  }
  if (const Cyc3dParam p(cycle, "minScallopHeight"); p.given()) {
    z->minScallopHeight = p.number();
  }
  if (const Cyc3dParam p(cycle, "minInfeed"); p.given()) z->minInfeed = p.number();
  if (const Cyc3dParam p(cycle, "plungeOnlyOnce"); p.given()) z->plungeOnlyOnce = p.flag();
  if (const Cyc3dParam p(cycle, "autoStepDown"); p.given()) {
    // "true" and "optimized" are the roughing reader's words of the same key.
    z->autoStepDown =
        p.decode({W{"auto", 2}, W{"planesOnly", 3}}, 0, {"false", "true", "optimized"});
  }
  if (const Cyc3dParam p(cycle, "connectRapid"); p.given()) {
    z->connectRapid = p.boolean(1, 0);
  }
  if (const Cyc3dParam p(cycle, "connectFactor"); p.given()) z->connectFactor = p.number();
  // Only a true value writes "*CUTCOMP"; a false one leaves the global key as it stood rather than
  // clearing it.
  if (const Cyc3dParam p(cycle, "cutterCompensation"); p.given() && p.isTrue()) g.cutcomp = 1;
  if (const Cyc3dParam p(cycle, "collisionHeight"); p.given()) z->collisionHeight = p.number();
  if (const Cyc3dParam p(cycle, "pocketOptimisation"); p.given()) {
    // These keys go straight into the global block, not the record, so zfinCopyParams never copies
    // them again.
    g.zoptMode = static_cast<std::int16_t>(p.boolean(1, 0));
  }
  if (const Cyc3dParam p(cycle, "boundaryOffset"); p.given()) g.boundOffset = p.number();
  if (const Cyc3dParam p(cycle, "startPointMovement"); p.given()) {
    g.startRapid = static_cast<std::int16_t>(p.decode({W{"rapid", 1}}, 0, {"feed"}));
  }
  // A positive count from the job report fails the reader with 0.
  return jobReportSend(cycle) > 0 ? 0 : 1;
}

int zfinPrepareCfg(CycleRecord* cycle) {
  if (cycle == nullptr) return 1;
  // The entries go into the global block before the checks that follow run.
  parSetFromList(cycle->cfgEntries);
  if (cyc3dReadToolReference(cycle) == 1) parGlobalBlock()->toolTip = 1;
  // The tilt code is taken from the entry list itself, not from the global block.
  if (zfinCfgTiltIs6(cycle->cfgEntries)) cycle->code = kZfinCodeTilt;
  // A positive count from the job's checks stops before a run folder is made.
  if (jobCheckCfgRun(cycle) > 0) return 0;
  return cyc3dOpenRunFolder(cycle);
}

int zfinCheckRetractPlane(CycleRecord* cycle) {
  if (cycle == nullptr) return 1;
  zfinRetractRule(cycle);
  // This runs after zfinPrepareCfg, so the slope code 1006 replaces both 1005 and 1013.
  if (parGlobalBlock()->slopeMode != 0) cycle->code = kZfinCodeSlope;
  return 1;
}

int zfinBreakCheck() { return cycBreakAnswer(zfinCycleRecord()); }

int zfinRun(CycleRecord* cycle) {
  if (cycle == nullptr) return 1;
  out3dSetCycle(cycle);
  out3dSetBreakCheck(zfinBreakCheck);
  // pcf covers every source that is not ".CFG"; a ".CFG" source already filled the block in
  // zfinPrepareCfg, so it skips the frame and the copy.
  const bool pcf = cycle->sourceIsCfg != 1;
  int result = 0;
  if (pcf) {
    bndSetPlungeOutput(1);
    // Either failure gives -1 and skips the driver, but the result, end and cleanup steps still
    // run.
    if (cyc3dBeginRun(cycle) != 1 || zfinCopyParams(cycle) != 1) result = -1;
  }
  // nullptr makes the driver work on the global block as it stands.
  if (result == 0) result = zfinMain(nullptr);
  cyc3dSetResult(cycle, result);
  if (pcf) cyc3dEndRun(cycle);
  cyc3dRemoveTempFiles(cycle);
  // The outcome travels in the status word; the phase itself always reports 1.
  return 1;
}

int zfinFinish(CycleRecord* cycle) {
  zfinRiseToClearance(cycle);
  return 1;
}

int zfinShowMsgSection(CycleRecord* cycle, const char* item) {
  return cycShowMsgSection(cycle, item);
}
int zfinAlgorithmText(CycleRecord* cycle) { return zfinShowMsgSection(cycle, "algorithm"); }
int zfinLayersText(CycleRecord* cycle) { return zfinShowMsgSection(cycle, "layers"); }

void zfinCopyLevelKeys(const ZfinRecord* z) {
  if (z == nullptr) return;
  GlobalParams& g = *parGlobalBlock();
  g.seite = static_cast<std::int16_t>(z->cuttingSide);
  // Both spellings are written so that readers of either name agree; the same applies to the plane
  // allowance below.
  g.gougeFree = g.gaugeFree = 0;
  g.xshaftControl = static_cast<std::int16_t>(z->gougeDetection);
  g.xcollCheck = static_cast<std::int16_t>(z->collisionCheck);
  g.xcollStop = static_cast<std::int16_t>(z->collisionStop);
  g.collTolerance = z->collisionTolerance;
  g.generateArcs = static_cast<std::int16_t>(z->outputArcs);
  g.filletRadius = z->filletRadius;
  g.filletCorners = static_cast<std::int16_t>(z->filletCorners);
  g.acceptUndercut = static_cast<std::int16_t>(z->acceptUndercut);
  g.gridFactor = z->gridFactor;
  g.aufmassHori = g.horiAufmass = z->planeAllowance;
  g.limitHeight = z->collisionHeight;
}

int zfinCopyParams(CycleRecord* cycle) {
  if (cycle == nullptr) return 0;
  const ZfinRecord* z = zfinRecordOf(cycle);
  const Cycle3dRecord* r = &z->base;
  GlobalParams& g = *parGlobalBlock();
  const int ok = cyc3dCopyBlockParams(cycle, 0);
  // Any positive slope condition gives mode 1; zero or a negative value gives 0.
  g.slopeMode = r->slopeCondition > 0 ? 1 : 0;
  g.slopeAngle = r->slopeAngle;
  zfinCopyLevelKeys(z);
  // Helical 2 becomes pocket stepping 1 with the spiral switch on; 0 and 1 pass through with
  // spiral 0.
  if (z->stepStrategy == 2) {
    g.stepStrategy = 1;
    g.spiral = 1;
  } else {
    g.stepStrategy = static_cast<std::int16_t>(z->stepStrategy);
    g.spiral = 0;
  }
  g.finishPass = 2;
  // Zig-zag 1 gives lauf 2; every other value gives 1.
  g.lauf = z->cuttingLine == 1 ? 2 : 1;
  g.connectSmooth = static_cast<std::int16_t>(r->smoothStepover);
  char apt[kParTextSize];
  // The path is joined into a local buffer and copied only when the join succeeds, so "*APT" keeps
  // its previous text otherwise.
  if (cyc3dJoinPath(apt, sizeof apt, g.tmpDir, "tmp.pof") == 1) {
    std::memcpy(g.apt, apt, sizeof apt);
  }
  g.zustellArt = static_cast<std::int16_t>(z->infeedStrategy);
  g.zustMin = z->minInfeed;
  g.scalHeight = z->minScallopHeight;
  g.plungeOnce = static_cast<std::int16_t>(z->plungeOnlyOnce);
  // 0 gives stepMode 0 and leaves zplanes untouched; 2 gives zplanes 1 and stepMode 2; 3 does the
  // same with stepMode 3 and also sets planesOnly 1.
  if (z->autoStepDown == 0) {
    g.stepMode = 0;
  } else {
    g.zplanes = 1;
    g.stepMode = static_cast<std::int16_t>(z->autoStepDown);
    if (z->autoStepDown == 3) g.planesOnly = 1;
  }
  g.connectRapid = static_cast<std::int16_t>(z->connectRapid);
  g.connectFactor = g.steepConnectFactor = z->connectFactor;
  // Accepting undercuts also sets backdraft; a record with acceptUndercut 0 leaves backdraft as it
  // was.
  if (z->acceptUndercut != 0) g.backdraft = 1;
  // The run's configuration file is its sixth temporary name, removed with the others.
  if (r->tempNames[kCyc3dTempConfig][0] != '\0') parCfgWriteAll(r->tempNames[kCyc3dTempConfig]);
  // ok reflects only the 3D block copy; none of the Z-level assignments report failure.
  return ok;
}
