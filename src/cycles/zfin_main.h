// zfin_main.h - the Z-level finishing driver that the finishing record's compute phase runs: its
// configuration step (which projects the boundary curves when asked), its set-up of the keys,
// tool and modules, the output around its engine step, and its two tool routines that the
// roughing uses too: the radial allowance on the tool keys and the cutter offset by an allowance.
//
// The finishing engine is not part of the library: its step computes nothing, so a run writes
// message 567, its start, technology and end records and no move.
#pragma once

#include <cstdint>

#include "cycles/approach_macro.h"
#include "model/cutter_shape.h"
#include "model/tool_assembly.h"
#include "output/technology_record.h"

// Runs the Z-level finishing with the configuration file at cfgPath, or on the global parameter
// block as it stands when cfgPath is null: the configuration step ("* Error: Could not find CFG
// file %s \n" to the standard error and -1 when it cannot be read; -2 when the projected
// boundary or the tool radius fails), "*SMOOTH_5AX" from "*AVOID_STRATEGY", the start line of the
// log, the radial allowance and the set-up (-2 when it fails). Then the 3-axis output callbacks,
// the frame scaled by the unit factor, message 567 "* Calculate toolpath...", the output reset
// with the technology header, plunge angle and macro feeds, the stored Z-path file name when
// "*ZOPT_READ" is set, the engine step (empty), the end of the output and the end line of the
// log. Returns the engine step's result, 0.
int zfinMain(const char* cfgPath);

// The message file the finishing names, in "*LOC_DIR".
inline constexpr char kZfinMsgFile[] = "rszfinhc.loc";

// Configuration step: unit factor 1; the ".cfg" file at path (none for null) into the global
// block; the comment options FILLET and SLOPE; the extra model; the projected boundary when
// "*BND_PROJECT" is set (messages 820 and 822 around projBndCreate, which replaces "*BOUNDARY"
// by the projected file); the unit factor 10 / "*FRRADIUS" times the precision factor (5 for a
// fine precision on a small metric tool) and "*SCALE_UP"; the message file "rszfinhc.loc"; the
// scaling of every length; the ramp angle, report level and scallop infeed. Returns 0; -1 when
// the file cannot be read ("CFG File %s not found\n" to the standard output); -2 when the
// projection fails ("*BOUNDARY" then keeps the curve file names; a folder of temporary files too
// long for the projected file's path, or a curve file written again in place while it was read,
// is told by message 1001 naming the key) or "*FRRADIUS" is not a positive number (message 1001),
// each of which would leave a wrong boundary or scale behind. The "not
// found" line goes to the standard error.
int zfinReadConfig(const char* path);

// The driver's engine settings: what the set-up hands to the engine step and nothing else reads.
struct ZfinEngineSettings {
  CutterShape tool;
  ToolAssembly assembly;
  double stepLimitMin;  // 0.005 from the set-up on
  double stepLimitMax;  // 1.0
  int boundaryFlag;
  int approachKind;
  int retractKind;
  double startRadius, endRadius, startDistance, endDistance;
  double angles[6];  // radians: step, end, start, end turn, start and end incline
  double plungeHeight, helixDirection, helixRadius;
  int plungeMode;
  int returnFlag;
  double clearanceDistance, clearancePlane, stepMin, stepMax;
  int rapidMode;
  int planeCheck;
  int linkMode;  // 0 rapid, 1 direct, 2 smooth
  double linkDistance;
  int holderCheck, holderCheckMode;
  double modelMaxStep, modelMinStep;
  int boundaryMode;
};
// The set-up's settings, the safety height of its block, and its finishing
// approach block. Never null.
const ZfinEngineSettings* zfinEngine();
double zfinSafetyHeight();
const FinishApproachBlock* zfinApproachBlock();
// The precision factor of the last configuration step (1 or 5).
double zfinPrecisionFactor();

// Set-up of the finishing on the configured global block, in the specified order: collision and
// undercut switches, step keys, frames, the engine tool, the spiral switches (with
// "*ACCEPT_UNDERCUT" and "*SPIRAL_SIDE" the spiral transitions check the tool against the facets:
// spiralSetToolCheck 1), allowance, approach and link settings, the tool assembly, the boundary
// strategy, step modes, comment options and the technology record (zfinCopyOutputParams); the
// boundary module stores the tip diameter, approach block, macro reversal, slope mode and macro
// normal. Returns 1; -1 when "*BOUND_STRATEGY" is 1 and the optional Z-boundary library gives no
// boundary (absent, or a negative result).
int zfinInit();

// Fills the driver's technology record from the global parameter block as the roughing does,
// with the clearance feed and the eight optional feeds and speeds 0.
void zfinCopyOutputParams();
const TechnologyRecord* zfinTechnology();
// Does nothing.
void zfinNoop();

// The options of the comment text ("*COMMENT"; plain case-sensitive substrings). Each returns 1
// when its keyword was found (for FILLET and SLOPE: with a '=' behind it), else 0.
// BACKDRAFT sets "*BACKDRAFT"; UNDERCUT clears "*XCOLL_CHECK" and sets "*ACCEPT_UNDERCUT";
// FILLET sets "*FILLET_CORNERS" and, with "=r", "*FILLET_RADIUS" r x unit factor; SLOPE=a sets
// "*SLOPE_ANGLE" a and "*SLOPE_MODE" 1.
int zfinOptBackdraft();
int zfinOptUndercut();
int zfinOptFillet();
int zfinOptSlope();
// Converts the model file into "extra.3df" in the work directory (out, kParTextSize bytes).
// Returns 1, or -1 when the conversion fails.
int zfinFacetExtraModel(const char* file, char* out, double tolerance);
// Fills the approach block from the macro clearance keys (both kinds 1).
void zfinApproachParams(FinishApproachBlock* block);
// Test seam: the driver's blocks as at load (safety height -100000).
void zfinResetState();

// Adds the radial allowance "*AUFMASS_HORI" to the tool keys of the global parameter block:
// "*FRBOGEN" follows the tool type (the radius for 1 and 12, 0 for 2), "*FRRADIUS" grows by the
// allowance and "*SHAFT_DIAMETER" by twice it; a radius that falls below the corner radius is
// raised to it with message 1126 "* Warning: allowance + tool radius < 0, corrected to 0"; last
// "*FRTYP" is derived again from the two radii (12 and 13 stay in their family). Departure: the
// warning's argument was 0; it names the allowance's key and value as the job gave them, the
// radius before and after it and the corner radius, in the job's unit.
void zfinApplyRadialAllowance();

// Offsets the cutter by allowance: a ball stays a ball of radius R + a (z offset R in tip mode
// 1); a flat end mill becomes a torus of corner a for a positive allowance, else stays flat with
// z offset -a; a torus grows its corner by a, or becomes flat when the corner would vanish.
// The shank diameter grows by 2a and the taper length loses the new corner (torus) or radius
// (ball). A torus wider in its corner than its radius gets message 329 and the corner as radius;
// a negative radius becomes 0 with message 330. Null is ignored.
void zfinToolAddAllowance(CutterShape* cutter, double allowance, std::int16_t tipMode);

// Tolerance of the allowance rules.
inline constexpr double kZfinAllowanceEps = 1e-5;
// Messages of the allowance rules.
inline constexpr int kZfinMsgRadialCorrected = 1126;
inline constexpr int kZfinMsgCornerTooLarge = 329;
inline constexpr int kZfinMsgRadiusNegative = 330;
// Messages of the configuration and set-up steps.
inline constexpr int kZfinMsgStartBoundary = 820;
inline constexpr int kZfinMsgEndBoundary = 822;
inline constexpr int kZfinMsgCsysInit = 502;
inline constexpr int kZfinMsgCsysIgnored = 503;
inline constexpr int kZfinMsgTipOutput = 504;
inline constexpr int kZfinMsgCentreOutput = 505;
inline constexpr int kZfinMsgNoModel = 509;
inline constexpr int kZfinMsgMinStep = 514;
inline constexpr int kZfinMsgMaxStep = 515;
inline constexpr int kZfinMsgCalculate = 567;
inline constexpr int kZfinMsgExtraLift = 5500;
