// level_pocket.h - clearing one Z level (or one group of pockets at a level) with a 2D pocket
// cycle run as a nested cycle: the level's parameter file "tmp.pcf" beside its contours
// "tmp.qdx" in "*TMP_DIR", the nested run with its POF output redirected into "tmp.pof", and the
// read-back of that POF through the hooks below into the level's path (run separators, approach
// kinds and start/end marks in the move codes). The contour-parallel variant retries twice with
// changed parameters before a level fails.
//
// Run state: the output path, the parameter counter, the markers, move kind, last point and ramp
// flag of the read-back (reset at every attempt), the reduction gate and the dormant hook flag and
// post hook; levelPocketResetState puts all of it back (the run-start reset calls it).
#pragma once

#include <cstdint>

#include "framework/cycle.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"
#include "output/pof_reader.h"

// Approach kinds of the "start" records and the start/end markers of the "full" records (high
// byte of the move code).
inline constexpr int kLevelKindPlunge = 101;
inline constexpr int kLevelKindDrill = 102;
inline constexpr int kLevelKindLeft = 103;
inline constexpr int kLevelKindRight = 104;
inline constexpr int kLevelMarkStart = 120;
inline constexpr int kLevelMarkEnd = 121;
// Code of a run separator (class 2, kind 1; the path list keeps the class only).
inline constexpr int kLevelRunStartCode = 513;
// Low byte of the first point added after an "end" record while the ramp hook is installed.
inline constexpr int kLevelKindAfterRamp = 11;
// Most points one read-back arc is divided into, whatever the chordal step.
inline constexpr int kLevelArcMaxPoints = 100000;

// The cycle ids of the two nested pocket cycles.
inline constexpr char kLevelContourCycleId[] = "qdCCP";
inline constexpr char kLevelAxisCycleId[] = "qdAxCp";

// Messages of a failed attempt (level 9).
inline constexpr int kLevelMsgPofOpen = 1000;    // "* Fehler beim Oeffnen der POF Datei"
inline constexpr int kLevelMsgPcf = 1001;        // "* Error writing pcf file"
inline constexpr int kLevelMsgNestedRun = 3003;  // "* Error in computation" (nested run failed)
// A temporary file of an attempt ("tmp.pcf", "tmp.pof") that cannot be opened, written or read
// back: "<key> <folder>: the run's file <file> cannot be written: <cause>" (or "... cannot be read
// back: <cause>") through the run's record, "<file>: <cause>" where no run encloses the attempt.
// Departure: described are 1001 "* Error writing pcf file" and 1000 "* Fehler beim Oeffnen der POF
// Datei" with the value 0, and for the read-back the reader's 1701 naming the file alone; none
// said which file or why, and the next attempt ran into the same wall, or ran with changed
// parameters where the wall had gone, without a word.
inline constexpr int kLevelMsgTempFile = 1108;
// A nested run that failed after its engine reported a code is told with its cause
// (roughSendPocketFailure, cycles/rough_cause.h): the engine's "1511" codes (a failed offset of
// features closer than the tool, the work limits of the rings and of the regions between them)
// as message 1511, every other as 3003, with the code's sentence, what to change and the boundary
// ("*BOUNDARY <file>", never cut) where the code blames it; one without a code names its run code.
// Departure: described is a bare 3003 with the run code.
inline constexpr int kLevelMsgEngine = 1511;
// Departure: a nested run during which memory ran out (an allocation that failed: memFailures)
// failed with a bare 3003, or, where it answered success, went on with what its readers had read
// before the failed allocation; it fails the attempt with the error table's 1103, muted or not,
// and the attempts end there. A nested run that failed with every allocation granted is told with
// its cause, whatever its run code (the runner's kRunNoMemory is any C++ exception).
// The warning of a stepover beyond what the pocket cycles take (message 1100 with its text, once
// per run): they run more than kLevelStepoverCap tool diameters as that many.
inline constexpr int kLevelMsgStepoverCapped = kMsgJobWarning;
inline constexpr double kLevelStepoverCap = 0.99;

// The pocket cycle takes the stock outline as reached within the stock model's resolution
// ("*RESOLUTION", a length in the job's units) brought to scaled length, but within at most
// kLevelStockTolMax: a tenth of the tool radius, what the default resolution 0.5 is on the cutter
// of diameter 10 the defaults are made for. Departure: the tolerance was the resolution alone, an
// absolute length; on a small cutter (a ball of diameter 0.1 scales by 200) it grew to ten tool
// radii, the stock shrunk by it vanished and every level of a small part failed with 3003.
inline constexpr double kLevelStockTolMax = 1.0;
// The stock tolerance of the parameter file (scaled): unit factor x "*RESOLUTION", at most
// kLevelStockTolMax; 0 without a block.
double levelStockTolerance(const GlobalParams* g);

// ---- the level ------------------------------------------------------------------------------

// Pockets the level z with the contour-parallel cycle (tool radius R, scaled lengths) into out:
// a failed first attempt is retried with the fillet radius 0 and "*HORIZUSTEL" x 0.95, then with
// "*HORIZUSTEL" x 0.9 and the contour reduction off. The first two attempts send no error
// messages; the third reports. In stock mode the third is muted too and, when it fails, tried
// once more with the stock tolerance 0: when that one runs, the level fails with message 1001
// naming "*RESOLUTION" (as the job gave it) and the value that runs, in place of the cycle's
// errors; otherwise the third attempt runs again and reports. Both parameters come back bit for
// bit from saved copies.
// Returns 1 (or the post hook's result) on success; -1 at once, without a further attempt, when a
// temporary file of an attempt failed (kLevelMsgTempFile sent) or memory ran out in it (1103
// sent); a negative value when all attempts failed;
// kLevelStopped, without a message or a further attempt, when the run was stopped (the interrupt
// check answers 1) while a nested run went.
inline constexpr int kLevelStopped = -2;
// levelPocketRun: a temporary file of the attempt failed (message kLevelMsgTempFile sent, the run
// fails); no further attempt is made. The level's callers get -1.
inline constexpr int kLevelFileFault = -3;
// levelPocketRun: an allocation found no memory during the nested run or its read-back (message
// 1103 sent, muted or not); no further attempt is made. The level's callers get -1.
inline constexpr int kLevelNoMemory = -4;
int levelPocketContour(double R, double z, PathList* out, int stockMode);
// The same attempt with the axis-parallel cycle "qdAxCp": the parameter file written with stock
// mode 0, no contour reduction, no retries, no muting (a failed nested run sends its cause, 3003
// or 1511, the cycle's error records their messages) and no optional read-back hooks. Returns 1; -1
// when the attempt failed (a temporary file that failed sends kLevelMsgTempFile, memory that ran
// out 1103).
int levelPocketAxis(double R, double z, PathList* out);
// One attempt with the contour-parallel cycle: parameter file, contour reduction, nested run,
// read-back. Returns 1; kLevelFileFault when "tmp.pcf" or "tmp.pof" cannot be opened, written or
// read back (kLevelMsgTempFile names the file and the cause, muted or not); kLevelNoMemory when
// an allocation of the nested run or the read-back found no memory (1103, muted or not); -1 when
// a path does not fit or "*TMP_DIR" holds '"' or a line break (message 1001), the nested run
// failed (options refused or a run code other than 0, its cause unless muted), or the read-back
// failed (an error record).
int levelPocketRun(double R, double z, PathList* out, int stockMode);
// Writes the pocket cycles' parameter file for the level; a stepover the cycles cap is noted
// (kLevelMsgStepoverCapped) the first time in a run. Returns 1; 0 when the file cannot be
// opened or written or "*TMP_DIR" holds '"' or a line break (it would break the geoSource line).
// The infeed radius ("*INFEED_RADIUS", with "*BEARBEITRICHT" above 2) is written with its sign
// whenever its size exceeds kLevelInfeedRadiusMin, with kLevelInfeedRadiusDecimals decimals (every
// digit a double carries at a radius's size). Departure: the described file writes it only above
// 1e-6 and with three decimals, so a negative radius was dropped and a radius below 0.0005 of an
// inch job was written as 0 (one of 0.0125 as 0.013). The pocket links with straight lines for a
// radius at or below its limit 0.01 (kTangentMinRadius), negative ones included: at or below a
// thousandth of the cutter's radius in the job's unit, as the lengths are scaled to a cutter's
// radius of 10. A radius that the scaling rounded a last bit above the limit is written as the
// limit (levelInfeedRadiusAtLimit), so that the thousandth itself links straight.
// "infeedLength" (both lines), "filletRadius" and "stockTolerance" are written the same way, with
// their sign and kLevelInfeedRadiusDecimals decimals. Departure: described with three decimals,
// which wrote an inch job's stepover of 0.0004 as 0 and one of 0.0125 as 0.013, and a stock
// tolerance below 0.0005 as 0.
inline constexpr double kLevelInfeedRadiusMin = 1e-6;
inline constexpr int kLevelInfeedRadiusDecimals = 17;
// Departure: the described file names the cutter ("toolType", "cornerRadius") only with
// "*CONSIDER_TOOLTYPE"; it names it always, for the contour-parallel level's rest check, which
// counts stock under a ball's or torus' corner (ringRestReach). Without "*CONSIDER_TOOLTYPE" the
// pocket cycles read nothing else from the two lines.
int levelPocketWritePcf(const char* path, double R, double z, int stockMode);
// Runs the nested cycle of the id ("qdAxCp" the axis-parallel record, any other id the
// contour-parallel one; a null id is "qdCCP") with the arguments (cycle id, "-s<pcf>", "-POF").
// Returns the run code of cycRun (0 success) when the options parse; -1 when they are refused or
// the id or path is too long for an argument (31 and 1097 characters).
int levelPocketRunCycle(const char* pcfPath, const char* cycleId);
// out = dir, "/" unless dir ends in '\' or '/', name. Returns 1; 0 when it does not fit.
int levelPocketJoinPath(char* out, std::size_t size, const char* dir, const char* name);
// Replaces every '\' by '/' in place.
void levelPocketSlashPath(char* text);

// Dormant settings (no cycle of the system sets them): the hook flag (not 0 installs the pocket
// hook; 1 and 2 change the parameter file) and a post hook applied to the path of every
// successful attempt (a negative result fails the attempt).
void levelPocketSetHookFlag(int flag);
void levelPocketSetPostHook(int (*hook)(PathList* path));

// The pocket cycle record every attempt runs (null: each variant's own). A seam for tests that
// need a pocket run that fails.
void levelPocketSetCycleRecord(CycleRecord* cycle);

// ---- read-back hooks ------------------------------------------------------------------------

// Slot 0 (start of a planar run): adds the point as a run separator, makes it the last point.
void levelPocketRunStartHook(void* target, int kind, const Point3D* point);
// The same hook under its older name.
inline void levelPocketLineHook(void* target, int kind, const Point3D* point) {
  levelPocketRunStartHook(target, kind, point);
}
// Slots 1, 2 and 4: nothing.
void levelPocketNoopHook2(void* target, int kind);
void levelPocketNoopHook3();
void levelPocketNoopHook(void* target, int kind, const Point3D* end);
// Slot 3 (a planar move to end with bulge): a line adds the end; an arc from the last point is
// divided at the angular step 2 acos(1 - s / r) with s = "*STEP_MIN" (one chord when 2r <= s, s
// is not above 0 or not finite; at most kLevelArcMaxPoints points), points at the end's z, then
// the end. An arc ending at its start adds nothing. Code: kind 1, high byte the move kind, or a
// pending marker once.
void levelPocketArcHook(void* target, int kind, const Point3D* end, double bulge);
// Slot 5: "drill" 102, "plunge" 101, "left" 103, "right" 104, other words 0 become the move
// kind. Returns 0 for a known word, else 1.
int levelPocketMoveKindHook(const char* word);
// Slot 6: "start" makes 120 the pending marker; "end" makes 121 pending and clears the emitted
// marker. Returns 0 for "start" or "end", else 1.
int levelPocketStartEndHook(const char* word);
// Slot 7 while installed: stores the value as the axis-set byte of the points that follow.
void levelPocketSetLayerHook(int start);
// Slot 8 while installed: the next added point gets the low byte 11.
void levelPocketSetRampSeen();

// The read-back table: slots 0 to 6 as above, 7 to 9 empty. Installed as the POF read-back's
// default table when the library loads.
PofReadHooks levelPocketReadHooks();

// The arc of the read-back from S to E with the bulge: radius, centre, start and end angle
// (start < end counter-clockwise, start > end clockwise). Returns 0; -1 when S and E coincide
// within 1e-6 in x and y.
struct LevelPocketArc {
  double radius;
  double cx, cy;
  double startAngle, endAngle;
};
int levelPocketArcSteps(const Point3D& start, const Point3D& end, double bulge,
                        LevelPocketArc* out);
// Inserts a point into the output path (low byte 11 while the ramp flag is set, which it clears),
// with the axis-set value. Returns the insert's index; -1 without output path or on failure.
int levelPocketAddPoint(const Point3D& point, double param, int code);

// Sets the level's path (for callers that drive the hooks).
void levelPocketSetPath(PathList* path);

// Run-start reset and test seam: everything above back to its state at load.
void levelPocketResetState();
