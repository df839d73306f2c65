// level_pocket.cpp - one level pocketed by a nested pocket cycle: the parameter file, the contour
// reduction, the nested run with its POF output in "tmp.pof", the read-back hooks that turn the
// planar moves into points of the level's path, and the retries of the contour-parallel variant.
#include "cycles/level_pocket.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cycles/cyc3d_record.h"
#include "cycles/job_check.h"
#include "cycles/level_pocket_xchg.h"
#include "cycles/rough_cause.h"
#include "cycles/rough_grid.h"
#include "cycles/rupp_calls.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "framework/path_join.h"
#include "framework/phase_runner.h"
#include "framework/platform.h"
#include "framework/pof_writer.h"
#include "geometry/arc_rewrite.h"
#include "geometry/bnd_text.h"
#include "geometry/cycle_state.h"
#include "pocket/axcp_record.h"
#include "pocket/ccp_record.h"
#include "pocket/contour_offset.h"
#include "pocket/engine_state.h"
#include "pocket/loop_scratch.h"
#include "pocket/tangent_link.h"

namespace {

struct LevelPocketState {
  CycleRecord* cycle = nullptr;  // a test's record for every attempt; null: each variant's own
  PathList* path = nullptr;      // the caller's path the hooks fill
  double param = 0.0;            // parameter of the next point
  int moveKind = 0;
  int pendingMarker = 0;
  int emittedMarker = 0;
  Point3D last{0, 0, 0};
  int rampSeen = 0;
  int axisSet = 0;
  int reductionGate = 1;  // 0 during the third attempt: the cycle reduces no contours
  int quiet = 0;          // 1 while attempts are muted: a failed nested run sends no message
  int hookFlag = 0;
  int (*postHook)(PathList*) = nullptr;
  int capNoted = 0;      // the capped stepover was noted in this run
  int stockTolZero = 0;  // 1 during the stock-tolerance probe: the cycle is given tolerance 0
  int pcfErrno = 0;      // why the last parameter file could not be opened or written; 0: other
};
LevelPocketState lpState;

// The record a nested run of the cycle id runs: a test's record, else the axis-parallel record
// for "qdAxCp" and the contour-parallel one for any other id.
CycleRecord* levelCycle(const char* cycleId) {
  if (lpState.cycle != nullptr) return lpState.cycle;
  return std::strcmp(cycleId, kLevelAxisCycleId) == 0 ? axcpCycleRecord() : ccpCycleRecord();
}

// What an attempt starts from: the read-back's marks, kind, last point and ramp flag of the
// previous level must not reach this one.
void levelStartAttempt(PathList* out) {
  lpState.path = out;
  if (out != nullptr) out->count = 0;
  lpState.param = 0.0;
  lpState.moveKind = 0;
  lpState.pendingMarker = 0;
  lpState.emittedMarker = 0;
  lpState.last = Point3D{0, 0, 0};
  lpState.rampSeen = 0;
}

// Numbers in the parameter file are written as in the "C" locale.
class LevelCLocale {
 public:
  LevelCLocale() {
    locale_t c = platCLocale();
    if (c != static_cast<locale_t>(nullptr)) previous_ = uselocale(c);
  }
  ~LevelCLocale() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
  }
  LevelCLocale(const LevelCLocale&) = delete;
  LevelCLocale& operator=(const LevelCLocale&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

// A folder whose name would end the quoted geoSource line early cannot be written into it.
bool levelFolderWritable(const char* dir) { return std::strpbrk(dir, "\"\r\n") == nullptr; }

void levelPcfDashLine(std::FILE* f) {
  std::fputs("; ", f);
  for (int i = 0; i < 70; ++i) std::fputc('-', f);
  std::fputc('\n', f);
}

// The report of a nested pocket run that failed with run code, where memory did not run out: the
// engine's first fault with its cause (roughSendPocketFailure: the code's sentence, what to change
// and the boundary where the code blames it), or where the engine reported none, the run code.
void levelNestedRunFailed(int code) {
  const int fault = pockFirstFault() != 0 ? pockFirstFault() : pockFirstCode();
  const std::string where = roughBoundaryWhere();
  if (fault != 0) {
    roughSendPocketFailure(fault, where.c_str());
    return;
  }
  try {
    const std::string sentence = "the pocket cycle failed (run code " + std::to_string(code) +
                                 ") without a code of its engine";
    roughSendPocketFailure(0, where.c_str(), sentence.c_str());
  } catch (...) {
    roughSendPocketFailure(0, where.c_str());  // no memory for the run code: the stage alone
  }
}

// A temporary file of the attempt ("tmp.pcf", "tmp.pof") that cannot be opened, written or read
// back for the cause err: message 1108 naming the file and the cause, through the run's record
// with the key of its folder (the run fails), or as "<file>: <cause>" where no run encloses the
// attempt. Returns kLevelFileFault.
int levelTempFileFault(const char* file, int err, bool readBack) {
  if (err == 0) err = EIO;
  if (CycleRecord* cycle = out3dCycle(); cycle != nullptr) {
    if (readBack) {
      cyc3dRunFileReadFault(cycle, file, err);
    } else {
      cyc3dRunFileFault(cycle, file, err);
    }
    return kLevelFileFault;
  }
  try {
    const std::string what = std::string(file) + ": " + std::strerror(err);
    msgSendText(9, kLevelMsgTempFile, "* Fehler beim Schreiben der Zyklenausgaben", what.c_str());
  } catch (...) {
    msgSendText(9, kLevelMsgTempFile, "* Fehler beim Schreiben der Zyklenausgaben", file);
  }
  return kLevelFileFault;
}

// Writes one length line of the parameter file: head, then value with its sign and
// kLevelInfeedRadiusDecimals decimals (to 1e-17, far below any length the pocket resolves), so
// that an inch job's small lengths reach the pocket as set.
void levelPcfLength(std::FILE* f, const char* head, double value) {
  char text[kNumFixedTextSize];
  numFormatFixedWidth(text, sizeof text, value, kLevelInfeedRadiusDecimals, 0);
  std::fprintf(f, "%s%s\n", head, text);
}

// The infeed radius as the pocket gets it. The pocket links with straight lines up to its limit
// kTangentMinRadius, which the unit scaling (the cutter's radius made 10) puts at a thousandth of
// the cutter's radius in the job's unit; a radius set at that thousandth can come out of the
// scaling a last bit above the limit (0.00687 of a cutter of radius 6.87), and linked with arcs.
// Such a radius is the limit itself, with its sign; any other is as set.
double levelInfeedRadiusAtLimit(double radius) {
  constexpr double kScalingRounding = 1e-12;  // relative: a few last bits of a double
  const double size = std::fabs(radius);
  if (size > kTangentMinRadius && size <= kTangentMinRadius * (1.0 + kScalingRounding)) {
    return std::copysign(kTangentMinRadius, radius);
  }
  return radius;
}

// Whether an attempt's result ends the attempts of a level: success, a stop, a temporary file
// that failed or memory that ran out (retrying with other parameters cannot mend them, and their
// message was sent).
bool levelAttemptsEnd(int result) {
  return result >= 0 || result == kLevelStopped || result == kLevelFileFault ||
         result == kLevelNoMemory;
}

// An attempt during which an allocation found no memory: the error table's 1103, muted or not (the
// attempts end here). Returns kLevelNoMemory.
int levelMemoryRanOut() {
  msgSendReal(9, kMsgNotEnoughMemory, "* Nicht ausreichend Hauptspeicher verfügbar", 0.0);
  return kLevelNoMemory;
}

int levelPocketAttempt(double R, double z, PathList* out, int stockMode, const char* cycleId,
                       bool reduce) {
  levelStartAttempt(out);
  const GlobalParams* g = parGlobalBlock();
  if (!levelFolderWritable(g->tmpDir)) {
    msgSendText(9, kLevelMsgPcf, "* Error writing pcf file", g->tmpDir);
    return -1;
  }
  char pcf[kPathTextSize], qdx[kPathTextSize], red[kPathTextSize], pof[kPathTextSize];
  lpState.pcfErrno = 0;
  if (levelPocketJoinPath(pcf, sizeof pcf, g->tmpDir, "tmp.pcf") != 1 ||
      levelPocketJoinPath(qdx, sizeof qdx, g->tmpDir, "tmp.qdx") != 1 ||
      levelPocketJoinPath(red, sizeof red, g->tmpDir, "tmp_red.qdx") != 1 ||
      levelPocketJoinPath(pof, sizeof pof, g->tmpDir, "tmp.pof") != 1 ||
      levelPocketWritePcf(pcf, R, z, stockMode) != 1) {
    if (lpState.pcfErrno != 0) return levelTempFileFault(pcf, lpState.pcfErrno, false);
    msgSendReal(9, kLevelMsgPcf, "* Error writing pcf file", 0.0);
    return -1;
  }
  if (reduce) {
    const double tol = g->pockTolIntern > 0 ? g->pockTolIntern : 0.5 * g->precision;
    if (arcRecognizeFile(red, qdx, tol) == 1) {
      platRemoveFile(qdx);
      platRename(red, qdx);
    } else {
      platRemoveFile(red);
    }
  }
  std::FILE* f = platOpenNoLink(pof, "w");
  if (f == nullptr) return levelTempFileFault(pof, errno, false);
  std::FILE* previous = pofGetOutput();
  pofSetOutput(f);
  const long memoryFailures = memFailures();
  const int code = levelPocketRunCycle(pcf, cycleId);
  std::fclose(f);
  pofSetOutput(previous);
  if (out3dCheckBreak() == 1) return kLevelStopped;  // the run stopped: its text is not read
  // Memory that ran out in the run fails the attempt, whatever the run answered: its readers of
  // the parameter and contour files take a failed allocation for the file's end, and a step that
  // found no memory may have answered as though its work were done.
  if (memFailures() > memoryFailures) return levelMemoryRanOut();
  if (code != 0) {
    if (lpState.quiet == 0) levelNestedRunFailed(code);
    return -1;
  }
  // A POF text the nested run wrote that cannot be opened again is told with its cause (the
  // reader's own message names the file only).
  if (std::FILE* probe = platOpenRegularRead(pof, nullptr); probe != nullptr) {
    std::fclose(probe);
  } else {
    return levelTempFileFault(pof, errno, true);
  }
  // The read-back fills the path through this module's hooks, whatever table a caller left in
  // force, and writes its drawing into the work folder.
  const PofReadHooks before = pofReadHooks();
  PofReadHooks mine = levelPocketReadHooks();
  mine.pocket = before.pocket;  // the optional hooks of levelPocketContour stay installed
  mine.end = before.end;
  pofReadSetHooks(&mine);
  pofReadSetDxfFolder(g->tmpDir);
  const int read = pofReadBack(pof);
  pofReadSetDxfFolder(nullptr);
  pofReadSetHooks(&before);
  // A read-back that found no memory may have ended early, as at the file's end.
  if (memFailures() > memoryFailures) return levelMemoryRanOut();
  return read >= 0 ? 1 : -1;
}

// The pocket cycles run a stepover of more than kLevelStepoverCap tool diameters as that many: a
// job that asks for more is told so once per run (a warning; the run goes on), naming the key by
// which it gave the stepover.
void levelNoteCappedStepover(double infeed, double diameter) {
  if (lpState.capNoted != 0 || !(diameter > 0) || !(infeed > kLevelStepoverCap * diameter)) return;
  lpState.capNoted = 1;
  char text[160];
  std::snprintf(
      text, sizeof text,
      ": stepover %.4g x the pocket's cutting diameter is beyond the pocket cycles; %.2g x "
      "used",
      infeed / diameter, kLevelStepoverCap);
  try {
    const std::string key =
        jobSourceKeyText(out3dCycle(), "*HORIZUSTEL", {"infeedFactor", "infeedLength"});
    msgSendJobMessage(out3dCycle(), kLevelMsgStepoverCapped, (key + text).c_str());
  } catch (...) {
    msgSendCode(kLevelMsgStepoverCapped, text + 2);  // no memory for the key: the stepover alone
  }
}

// The post hook of a successful attempt.
int levelPostHook(int result, PathList* out) {
  if (result >= 0 && lpState.postHook != nullptr) return lpState.postHook(out);
  return result;
}

// An attempt with the third one's parameters (stepover x 0.9, no contour reduction), muted or
// not as the caller set it. Returns the attempt's result after the post hook.
int levelThirdAttempt(double R, double z, PathList* out, int stockMode, double infeed) {
  GlobalParams* g = parGlobalBlock();
  if (out != nullptr) out->count = 0;
  g->horizustel = infeed * 0.9;
  lpState.reductionGate = 0;
  const int result = levelPocketRun(R, z, out, stockMode);
  lpState.reductionGate = 1;
  g->horizustel = infeed;
  return levelPostHook(result, out);
}

// A stock-mode level that failed three times is tried once more, muted, with the stock tolerance
// 0. When that runs, the resolution is what refused the level: the job is told so, naming the key
// as it gave it and the value that runs (message 1001), and the level still fails. Returns 1 when
// the tolerance was found to refuse the level (the message sent); kLevelFileFault when a temporary
// file failed, kLevelNoMemory when memory ran out (their message sent); else 0.
int levelStockToleranceRefuses(double R, double z, PathList* out, int stockMode, double infeed) {
  ruppMuteErrors(1);
  lpState.quiet = 1;
  lpState.stockTolZero = 1;
  const int result = levelThirdAttempt(R, z, out, stockMode, infeed);
  lpState.stockTolZero = 0;
  ruppMuteErrors(0);
  lpState.quiet = 0;
  if (out != nullptr) out->count = 0;
  if (result == kLevelFileFault || result == kLevelNoMemory) return result;
  if (result < 0) return 0;
  const char* text =
      ": the stock outline shrunk by the stock model's resolution leaves no stock to cut at a "
      "level; *RESOLUTION 0 runs";
  try {
    const std::string key = jobSourceKeyText(out3dCycle(), "*RESOLUTION", {});
    msgSendJobFault(out3dCycle(), (key + text).c_str());
  } catch (...) {
    msgSendCode(kMsgJobFault, text + 2);  // no memory for the key: the reason alone
  }
  return 1;
}

void levelAddArcPoint(double x, double y, double z, int code) {
  levelPocketAddPoint({x, y, z}, lpState.param, code);
  lpState.param += 1.0;
}

}  // namespace

// ---- the level ----------------------------------------------------------------------------------

namespace {
// The attempts of levelPocketContour; kLevelFileFault when a temporary file failed, kLevelNoMemory
// when memory ran out.
int levelContourAttempts(double R, double z, PathList* out, int stockMode) {
  GlobalParams* g = parGlobalBlock();
  const double fillet = g->filletRadius;
  const double infeed = g->horizustel;
  if (lpState.hookFlag != 0) pofReadSetPocketHook(levelPocketSetLayerHook);
  if (g->rampInside != 0) pofReadSetEndHook(levelPocketSetRampSeen);
  struct Hooks {
    ~Hooks() {
      pofReadClearPocketHook();
      pofReadClearEndHook();
    }
  } hooks;

  ruppMuteErrors(1);
  lpState.quiet = 1;
  int result = levelPocketRun(R, z, out, stockMode);
  ruppMuteErrors(0);
  lpState.quiet = 0;
  result = levelPostHook(result, out);
  if (levelAttemptsEnd(result)) return result;

  if (out != nullptr) out->count = 0;
  g->filletRadius = 0.0;
  g->horizustel = infeed * 0.95;
  ruppMuteErrors(1);
  lpState.quiet = 1;
  result = levelPocketRun(R, z, out, stockMode);
  ruppMuteErrors(0);
  lpState.quiet = 0;
  g->filletRadius = fillet;
  g->horizustel = infeed;
  result = levelPostHook(result, out);
  if (levelAttemptsEnd(result)) return result;

  // A stock-mode level whose failure may be the stock tolerance's is probed before the third
  // attempt reports: a refusal by the tolerance names its key, anything else reports as before.
  if (stockMode != 0 && levelStockTolerance(g) > 0) {
    ruppMuteErrors(1);
    lpState.quiet = 1;
    result = levelThirdAttempt(R, z, out, stockMode, infeed);
    ruppMuteErrors(0);
    lpState.quiet = 0;
    if (levelAttemptsEnd(result)) return result;
    const int refuses = levelStockToleranceRefuses(R, z, out, stockMode, infeed);
    if (refuses == kLevelFileFault || refuses == kLevelNoMemory) return refuses;
    if (refuses == 1) return -1;
    if (out3dCheckBreak() == 1) return kLevelStopped;
  }
  return levelThirdAttempt(R, z, out, stockMode, infeed);
}
}  // namespace

int levelPocketContour(double R, double z, PathList* out, int stockMode) {
  const int result = levelContourAttempts(R, z, out, stockMode);
  return result == kLevelFileFault || result == kLevelNoMemory ? -1 : result;
}

double levelStockTolerance(const GlobalParams* g) {
  if (g == nullptr) return 0.0;
  return std::fmin(unitFactor * g->resolution, kLevelStockTolMax);
}

int levelPocketAxis(double R, double z, PathList* out) {
  const int result = levelPocketAttempt(R, z, out, 0, kLevelAxisCycleId, false);
  return result == kLevelFileFault || result == kLevelNoMemory ? -1 : result;
}

int levelPocketRun(double R, double z, PathList* out, int stockMode) {
  return levelPocketAttempt(R, z, out, stockMode, kLevelContourCycleId, true);
}

int levelPocketWritePcf(const char* path, double R, double z, int stockMode) {
  const GlobalParams* g = parGlobalBlock();
  if (path == nullptr || !levelFolderWritable(g->tmpDir)) return 0;
  char source[kPathTextSize];
  if (levelPocketJoinPath(source, sizeof source, g->tmpDir, "tmp.qdx") != 1) return 0;
  levelPocketSlashPath(source);
  lpState.pcfErrno = 0;
  std::FILE* f = platOpenNoLink(path, "w");
  if (f == nullptr) {
    lpState.pcfErrno = errno != 0 ? errno : EIO;
    return 0;
  }
  LevelCLocale cLocale;
  char when[64] = "";
  platLocalTimeText(when, sizeof when, "%a %b %e %H:%M:%S %Y", platNowSeconds());
  levelPcfDashLine(f);
  std::fprintf(f, "; PCF rspockhc - %s\n", when);
  levelPcfDashLine(f);
  std::fputs("\n", f);
  std::fprintf(f, "  geoSource         :=  \"%s\"\n", source);
  if (g->completePocket != 0) {
    std::fputs("  completePocket    :=  true\n", f);
  } else {
    std::fputs("  edgeMovement      :=  true\n  completePocket    :=  false\n", f);
  }
  std::fprintf(f, "  clearancePlane    :=  %.4lf\n", 10.0);
  std::fprintf(f, "  clearanceDistance :=  %.4lf\n", 1.0);
  std::fprintf(f, "  toolDiameter      :=  %.4lf\n", 2 * (R - g->horiAufmass));
  if (g->outsideIn == 1) {
    std::fputs("  strategy          :=  outsideIn\n", f);
  } else if (g->outsideIn == 2) {
    std::fputs("  strategy          :=  stockOutin\n", f);
    if (g->macroTmode == 3 && g->rampInside != 0) std::fputs("  forceInside       :=  true\n", f);
    std::fprintf(f, "  stockOffset       :=  %.4lf\n", g->stockXyoffset);
  } else if (g->outsideIn == 3) {
    std::fputs("  strategy          :=  axisParallel\n", f);
  }
  if (g->noPlunge != 0) std::fputs("  noPlunge           := true\n", f);
  if (g->allowSingleCut != 0) {
    std::fputs("  allowSingleCut         := true\n", f);
    std::fprintf(f, "  singleCutOverlapFactor := %.4lf\n", g->singleCutFactor);
    std::fputs(g->optimizeSinglecut != 0 ? "  optimizeSingleCut      := true\n"
                                         : "  optimizeSingleCut      := false\n",
               f);
  }
  const double infeed =
      stockMode != 0 && g->bigStepfactorOutin == 0 ? std::fmin(g->horizustel, R) : g->horizustel;
  levelNoteCappedStepover(infeed, 2 * (R - g->horiAufmass));
  levelPcfLength(f, "  infeedLength      :=  ", infeed);
  std::fprintf(f, "  surface           :=  %.4lf\n", z + 1);
  std::fprintf(f, "  infeedDepth       :=  %.4lf\n", 1.0);
  std::fprintf(f, "  depth             :=  %.4lf\n", 1.0);
  std::fprintf(f, "  epsilon           :=  %.7lf\n", 0.001);
  if (g->bearbeitricht > 2) {
    if (g->filletRadius > 1e-6) levelPcfLength(f, "  filletRadius      :=  ", g->filletRadius);
    if (std::fabs(g->infeedRadius) > kLevelInfeedRadiusMin) {
      levelPcfLength(f, "  infeedRadius      :=  ", levelInfeedRadiusAtLimit(g->infeedRadius));
    }
    if (g->filletPocket != 0 && g->filletCorners != 0) {
      std::fputs("  filletCorners     :=  true\n", f);
    }
  }
  if (g->considerTooltype != 0 && g->bearbeitricht > 2) {
    std::fputs("  considerToolType  :=  true\n", f);
  }
  // The cutter is named whether or not its type is considered: the level's rest check reads its
  // corner (see levelPocketWritePcf).
  if (g->frtyp == 1) {
    std::fputs("  toolType          :=  ballMill\n", f);
  } else if (g->frtyp == 3) {
    std::fputs("  toolType          :=  radiusMill\n", f);
    std::fprintf(f, "  cornerRadius      :=  %.6lf\n", g->frbogen);
    if (g->considerTooltype != 0 && g->bearbeitricht <= 2) {
      levelPcfLength(
          f, "  infeedLength      :=  ", g->horizustel * (g->frradius - g->frbogen) / g->frradius);
    }
  } else {
    std::fputs("  toolType          :=  endMill\n", f);
  }
  std::fputs(g->seite == 1 ? "  orientation       :=  counterClockwise\n"
                           : "  orientation       :=  clockwise\n",
             f);
  std::fputs("  oriAutomatic      :=  full\n", f);
  if (lpState.hookFlag == 1) {
    std::fprintf(f, "  planeAllowance    :=  %.4lf\n", g->horizustel - R);
    std::fputs("  strategy          :=  outsideInDirect\n  pocketContour     :=  true\n", f);
  } else {
    std::fprintf(f, "  planeAllowance    :=  %.4lf\n", g->horiAufmass - R);
  }
  if (lpState.reductionGate == 0) std::fputs("  reduceContours    :=  false\n", f);
  std::fputs("  generateRif       :=  false\n", f);
  if (lpState.hookFlag == 2) std::fputs("  invertSequence     := true\n", f);
  if (stockMode != 0) {
    std::fputs("  stock             :=  true \n", f);
    levelPcfLength(
        f, "  stockTolerance    := ", lpState.stockTolZero != 0 ? 0.0 : levelStockTolerance(g));
  } else {
    std::fputs("  stock             :=  false\n", f);
  }
  std::fputs(g->stockMovement == 1 ? "  stockMovement     :=  rapid\n"
                                   : "  stockMovement     :=  contour\n",
             f);
  if (g->zustellOk != 0) {
    std::fputs("\n  startExplicit     :=  true\n", f);
    const Point2D plunge = roughPlungeState().point;
    std::fprintf(f, "  startX            :=  %.4lf\n", plunge.x);
    std::fprintf(f, "  startY            :=  %.4lf\n\n", plunge.y);
  }
  if (g->trochoide != 0) std::fputs("  splitPath         := true\n", f);
  std::fputs("  NCOutp            :=  false\n", f);
  std::fputs("\n", f);
  levelPcfDashLine(f);
  const bool ok = std::ferror(f) == 0;
  const int writeErrno = errno;
  if (std::fclose(f) != 0) {
    lpState.pcfErrno = errno != 0 ? errno : EIO;
    return 0;
  }
  if (!ok) {
    lpState.pcfErrno = writeErrno != 0 ? writeErrno : EIO;
    return 0;
  }
  return 1;
}

int levelPocketRunCycle(const char* pcfPath, const char* cycleId) {
  // The argument texts are held in place: the runner may write into them, and nothing here
  // allocates (so nothing can throw).
  char id[32];
  char source[kPathTextSize + 2];  // "-s" and a path
  char pof[] = "-POF";
  const int idLength =
      std::snprintf(id, sizeof id, "%s", cycleId != nullptr ? cycleId : kLevelContourCycleId);
  const int sourceLength =
      std::snprintf(source, sizeof source, "-s%s", pcfPath != nullptr ? pcfPath : "");
  if (idLength < 0 || idLength >= static_cast<int>(sizeof id) || sourceLength < 0 ||
      sourceLength >= static_cast<int>(sizeof source)) {
    return -1;
  }
  CycleRecord* cycle = levelCycle(id);
  char* argv[] = {id, source, pof};
  CycleRecord* ccp = ccpCycleRecord();
  static constexpr const char* kNames[][2] = {{"parameters", "qdCCP_p.mlt"},
                                              {"algorithm", "qdCCP_a.mlt"},
                                              {"layers", "qdCCP_y.mlt"},
                                              {"geoOut", "qdCCP.qDX"},
                                              {"MessageFile", "qdCCPdef.err"}};
  for (const auto& n : kNames) ccp->params = parListSet(ccp->params, n[0], n[1], 0);
  pockSetSourceLoader(cycle);
  if (cycParseOptions(cycle, argv, 3, 0) != 1) return -1;
  const int code = cycRun(cycle);
  // The offset buffers the level's pocketing kept go back: none stays beside the next level's
  // slicing.
  loopScratchRelease();
  return code;
}

int levelPocketJoinPath(char* out, std::size_t size, const char* dir, const char* name) {
  return pathJoinDirName(out, size, dir, name);
}

void levelPocketSlashPath(char* text) {
  if (text == nullptr) return;
  for (char* c = text; *c != '\0'; ++c) {
    if (*c == '\\') *c = '/';
  }
}

void levelPocketSetHookFlag(int flag) { lpState.hookFlag = flag; }
void levelPocketSetPostHook(int (*hook)(PathList*)) { lpState.postHook = hook; }
void levelPocketSetCycleRecord(CycleRecord* cycle) { lpState.cycle = cycle; }

// ---- read-back hooks ----------------------------------------------------------------------------

void levelPocketRunStartHook(void*, int, const Point3D* point) {
  if (point == nullptr) return;
  levelPocketAddPoint(*point, lpState.param, kLevelRunStartCode);
  lpState.last = *point;
  lpState.param += 1.0;
}

void levelPocketNoopHook2(void*, int) {}
void levelPocketNoopHook3() {}
void levelPocketNoopHook(void*, int, const Point3D*) {}

void levelPocketArcHook(void*, int, const Point3D* end, double bulge) {
  if (end == nullptr) return;
  int high = lpState.moveKind;
  if (lpState.pendingMarker != lpState.emittedMarker) {
    high = lpState.pendingMarker;
    lpState.emittedMarker = lpState.pendingMarker;
  }
  const int code = ((high & 0xFF) << 8) | kPathKindMade;
  const Point3D p = *end;
  if (std::fabs(bulge) < 1e-6) {
    levelAddArcPoint(p.x, p.y, p.z, code);
    lpState.last = p;
    return;
  }
  LevelPocketArc arc{};
  if (levelPocketArcSteps(lpState.last, p, bulge, &arc) != 0) return;
  const double s = parGlobalBlock()->stepMin;
  const double sweep = std::fabs(arc.endAngle - arc.startAngle);
  double step = sweep + 1.0;  // one chord
  if (std::isfinite(s) && s > 0 && 2 * arc.radius > s) step = 2 * std::acos(1 - s / arc.radius);
  if (step < sweep / kLevelArcMaxPoints) step = sweep / kLevelArcMaxPoints;
  if (sweep < step) {
    levelAddArcPoint(p.x, p.y, p.z, code);
    lpState.last = p;
    return;
  }
  const double dir = arc.endAngle >= arc.startAngle ? 1.0 : -1.0;
  Point3D lastAdded = lpState.last;
  for (int i = 1;; ++i) {
    const double a = arc.startAngle + dir * i * step;
    if (dir > 0 ? !(a < arc.endAngle) : !(a > arc.endAngle)) break;
    lastAdded = {arc.cx + arc.radius * std::cos(a), arc.cy + arc.radius * std::sin(a), p.z};
    levelAddArcPoint(lastAdded.x, lastAdded.y, lastAdded.z, code);
  }
  const double dx = p.x - lastAdded.x, dy = p.y - lastAdded.y, dz = p.z - lastAdded.z;
  if (dx * dx + dy * dy + dz * dz < 1e-6) {
    levelPocketAddPoint(p, lpState.param - 1.0, code);
  } else {
    levelAddArcPoint(p.x, p.y, p.z, code);
  }
  lpState.last = p;
}

int levelPocketMoveKindHook(const char* word) {
  static constexpr struct {
    const char* word;
    int kind;
  } kKinds[] = {{"drill", kLevelKindDrill},
                {"plunge", kLevelKindPlunge},
                {"left", kLevelKindLeft},
                {"right", kLevelKindRight}};
  lpState.moveKind = 0;
  if (word == nullptr) return 1;
  for (const auto& k : kKinds) {
    if (std::strcmp(word, k.word) == 0) {
      lpState.moveKind = k.kind;
      return 0;
    }
  }
  return 1;
}

int levelPocketStartEndHook(const char* word) {
  if (word == nullptr) return 1;
  if (std::strcmp(word, "start") == 0) {
    lpState.pendingMarker = kLevelMarkStart;
    return 0;
  }
  if (std::strcmp(word, "end") == 0) {
    lpState.pendingMarker = kLevelMarkEnd;
    lpState.emittedMarker = 0;
    return 0;
  }
  return 1;
}

void levelPocketSetLayerHook(int start) { lpState.axisSet = start; }
void levelPocketSetRampSeen() { lpState.rampSeen = 1; }

PofReadHooks levelPocketReadHooks() {
  PofReadHooks h{};
  h.pathStartArc = levelPocketRunStartHook;
  h.pathStartLine = levelPocketNoopHook2;
  h.pathEnd = levelPocketNoopHook3;
  h.arcMove = levelPocketArcHook;
  h.lineMove = levelPocketNoopHook;
  h.moveKind = levelPocketMoveKindHook;
  h.startEnd = levelPocketStartEndHook;
  return h;
}

int levelPocketArcSteps(const Point3D& start, const Point3D& end, double bulge,
                        LevelPocketArc* out) {
  constexpr double kHalfPi = 1.570796326795;
  const double dx = end.x - start.x, dy = end.y - start.y;
  if (std::fabs(dx) < 1e-6 && std::fabs(dy) < 1e-6) return -1;
  if (out == nullptr) return 0;
  const double h = 2 * std::atan(bulge);
  const double d = std::atan2(dy, dx);
  const double c = std::sqrt(dx * dx + dy * dy) / 2;
  const double k = c * (0.5 / bulge - 0.5 * bulge);
  out->radius = std::sqrt(c * c + k * k);
  const double mx = (start.x + end.x) / 2, my = (start.y + end.y) / 2;
  out->cx = mx - std::sin(d) * k;
  out->cy = my + std::cos(d) * k;
  if (bulge > 0) {
    out->startAngle = d - kHalfPi - h;
    out->endAngle = out->startAngle + 2 * h;
  } else {
    out->endAngle = d + kHalfPi + h;
    out->startAngle = out->endAngle - 2 * h;
  }
  return 0;
}

int levelPocketAddPoint(const Point3D& point, double param, int code) {
  if (lpState.rampSeen != 0) code = (code & 0xFF00) | kLevelKindAfterRamp;
  lpState.rampSeen = 0;
  if (lpState.path == nullptr) return -1;
  return pathListInsert(lpState.path, param, point, code, &point, lpState.axisSet);
}

void levelPocketSetPath(PathList* path) { lpState.path = path; }

void levelPocketResetState() { lpState = LevelPocketState{}; }
