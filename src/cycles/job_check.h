// job_check.h - the checks that make a job mean what it says, run by the 3D cycles' reading
// phases: keys of the source that no phase reads (with the key they were probably meant to be),
// numbers of a ".CFG" source that are no numbers, and values the run cannot work with (a step
// depth of 0, a folder of temporary files that cannot be written, a machining tolerance finer
// than the output's decimals, a model file that is the job source itself), the tool a job
// describes (job_check_tool.cpp) and where it puts the part and the tool (job_check_frames.cpp).
// Each finding goes to the job report of the reading (jobFault, jobWarning, jobNote), which the
// reader sends.
//
// Run state (jobReportReset, at every run start): the report, and the keys refused and suggested
// this run.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

#include "framework/cycle.h"
#include "framework/path_join.h"

// The key by which the job gave a value of the global parameter block, as its source wrote it,
// for a message about that value: a ".CFG" source's "[<file>:<line>: ]<key> <value>" (cfgKey as
// it wrote it); a parameter source's first of pcfKeys it gave, "[<file>:<line>: ]<key> := <value>"
// (the key that wins when several set the value comes first); "<key> (its default)" when the job
// gave none.
std::string jobSourceKeyText(const CycleRecord* cycle, const char* cfgKey,
                             std::initializer_list<const char*> pcfKeys);

// Whether text is one whole number in the "C" locale (blanks around it allowed, a sign, decimals
// and an exponent; no unit, no decimal comma, nothing after it) with a finite value; stores it in
// *out when out is not null.
bool jobWholeNumber(const char* text, double* out);

// The report of reading a job: values the run cannot take and keys of the source that no phase
// reads. Faults fail the reading phase that finds them; warnings let the run go on (a key of the
// definition file that no phase reads is not read). Kept from the
// start of the run (jobReportReset) until a reader sends them.
// jobFault: a fault with its message number (kMsgJobFault unless another number says it
// better) and the text "<key> := <value>: <what is wrong>". jobWarning: a warning
// (kMsgJobWarning).
// jobNote: a note with its message number (the run goes on as the job means it).
void jobFault(int code, const char* text);
void jobWarning(const char* text);
void jobNote(int code, const char* text);
// Sends what was found, in the order found, as records 101 (msgSendJobMessage) to cycle, and
// forgets it. Returns the number of faults (0: the reading may go on).
int jobReportSend(CycleRecord* cycle);
// Forgets what was found (the run-start reset of the 3D cycles).
void jobReportReset();
// Whether this run refused a key of the job source that no phase reads as a misspelling of key
// ("toolDiamter: not a parameter; did you mean toolDiameter?", jobCheckSourceKeys). A reader that
// misses key says nothing more then: one fault, one message.
bool jobKeySuggested(const char* key);
// Whether a fault of this run named key (as its source wrote it): a value that depends on it is
// not refused again for it.
bool jobKeyRefused(const char* key);

// Most levels a step depth may make over the job's depth; a smaller step is no roughing but a
// mistyped value that would exhaust the memory.
inline constexpr double kJobLevelsMax = 100000.0;
// Smallest step depth, in tool diameters (0.01 for a cutter of 10): every level is sliced and
// pocketed, so a finer step multiplies the run's work without a finer result.
inline constexpr double kJobStepMinDiameters = 0.001;
// Smallest stepover of the roughing, in tool diameters (0.1 for a cutter of 10).
inline constexpr double kJobStepoverMinDiameters = 0.01;
// Largest tool, shank and holder length or diameter, in tool diameters (10 m for a cutter of 10):
// the holder checks and their grids grow with the tool's size.
inline constexpr double kJobToolSizeMaxDiameters = 1000.0;
// ... but never less than this many units.
inline constexpr double kJobToolSizeFloor = 1000.0;
// Highest clearance plane above the stock's top, in tool diameters, at least kJobToolSizeFloor
// units: every retract and link is tested for collisions along its whole height, so an empty
// height multiplies the run's work.
inline constexpr double kJobClearanceMaxDiameters = 1000.0;
// The tool's diameter, in the job's unit: from kJobToolDiameterMin (a thousandth of a millimetre
// or an inch: no cutter is finer, and every length of the run is scaled by the tool's radius) to
// kJobToolDiameterMax.
inline constexpr double kJobToolDiameterMin = 0.001;
inline constexpr double kJobToolDiameterMax = 10000.0;
// Finest machining tolerance: kJobToleranceMinDiameters tool diameters, and never below
// kJobToleranceMin. Finer ones are not held: a tool of diameter 10 at 1e-4 (1e-5 diameters) cut
// 2.9e-4 into the allowance of a box, one of 0.001 at 1e-7 cut 1.9e-7, a ball of 0.001 on a
// sphere on a plate 7.6e-5 wide at 2e-7 cut 2.6e-7; 3e-5 diameters and 3e-7 held on both.
inline constexpr double kJobToleranceMinDiameters = 0.00003;
inline constexpr double kJobToleranceMin = 0.0000005;
// Largest feed (length per minute) and spindle speed (1/min): a larger one is a mistyped value.
inline constexpr double kJobFeedMax = 1000000.0;
inline constexpr double kJobSpindleMax = 1000000.0;
// The largest tilt of the tool axis from the vertical, degrees, and the largest tilt mode.
inline constexpr double kJobTiltMaxDegrees = 90.0;
inline constexpr int kJobTiltModeMax = 13;
// The longest folder of temporary files: the run's own files in it take up to kJobRunFileRoom
// characters beyond it (its run folder "/qdmill-<process>-<n>" and a file's name there), and
// every path stays within the system's (kPathTextSize less its zero).
inline constexpr std::size_t kJobRunFileRoom = 64;
inline constexpr std::size_t kJobFolderLengthMax = kPathTextSize - 1 - kJobRunFileRoom;
// Finest output: the number text holds at most this many decimals.
inline constexpr int kJobDecimalsMax = 8;

// Reports every entry of the record's parameter list that came from the job source or the
// definition file and that neither a 3D cycle's phase (kCyc3dKeys) nor the framework
// (parFrameworkKeys) reads: "<path>:<line>: <key>: not a parameter" and, when one is near,
// "; did you mean <key>?"; a fault for an entry of the job source, a warning for one of the
// definition file. The entry named by the value of "SystemLanguage" (the message file
// of that language) is known. Then the ranges of its numeric keys (jobCheckKeyRanges).
void jobCheckSourceKeys(const CycleRecord* cycle);

// The same for the entries of a ".CFG" source against the keyword table of the global parameter
// block (without regard to case) and parFrameworkCfgKeys; and a fault for every value of a
// keyword that reads a number (or three) whose text is not one whole number (three numbers
// separated by blanks): "<key> <value>: not a number" (cfgValueProblem; the reader of the run's
// source refuses such a line first, cfgLoadFile, so this names those of entries given otherwise);
// then the ranges of its numeric keys (jobCheckKeyRanges).
void jobCheckCfgEntries(const CycleRecord* cycle);

// The range of every numeric key the job gives (job_check_ranges.cpp), by the kind of value it
// holds, a fault (message 1001, "<key> <value>: must be from <least> to <most> (<why>)") beyond
// it: a height or point that becomes a coordinate of the moves ("surface", "clearancePlane",
// "*OBERFL", "*TIEF", "*SICHEBENE", "polyCs_o", ...) within kBndCoordMax (1e8) in size; a length
// of the job's tool, approach, leaving, offset or allowance ("allowance", "leavingLength",
// "boundaryOffset", "*AUFMASS_HORI", "*CHAMFER_LENGTH", ...: every ".CFG" key of unit length
// that is no height) within the tool's size (kJobToolSizeMaxDiameters tool diameters, at least
// kJobToolSizeFloor; not checked while the tool's diameter is out of its range); an angle within
// kJobAngleMaxDegrees; a factor within kJobFactorMax; a feed within kJobFeedMax, a spindle speed
// within kJobSpindleMax; a count from 0 to 2147483647; a ".CFG" whole number within its field (a
// short or a 32-bit long). A vector's coordinates are checked each. The keys with ranges of their
// own (the tool's diameter and holder, the steps, depth, the feeds of jobCheckTechnology, the
// frames' axes and origins, the start point, the tilt) are left to their checks. Only the value
// the run takes is checked (a ".CFG" key's last line), and a text that is no number is left to
// its reader. Run by jobCheckSourceKeys (a parameter source) and jobCheckCfgEntries (a ".CFG"
// source). Departure: no length had a largest value (a leaving length of 1e9 moved the tool to
// z 1e9 with exit 0, an allowance of 1e308 failed as a tool tip of -inf).
inline constexpr double kJobAngleMaxDegrees = 360.0;
inline constexpr double kJobFactorMax = 1000.0;
void jobCheckKeyRanges(const CycleRecord* cycle);

// A text the job gives that no POF record holds whole: a record keeps kJobRecordTextMax
// characters, the job's echo one entry a record with its key ("\"<key>\":=\"<value>\"" of a
// parameter source, "<key> <value>" of a ".CFG" source), the header a value alone ("jobName",
// "frameComment", ...). For each entry of the job source whose echo would be cut, a warning (the
// run goes on: it takes the whole value) "<file>:<line>: <key>: a text of <n> characters, more
// than a POF record holds: the POF keeps its first <m> in its echo of the job" (for a key of the
// header "the POF keeps its first 519 in its header, <m> in its echo of the job", or "the POF's
// header keeps it whole, <m> ..."). Run by jobCheckSourceKeys and jobCheckCfgEntries.
// Departure: such a text was cut in the POF (its header's job name, the echo) without a word.
inline constexpr std::size_t kJobRecordTextMax = sizeof(OutputRecord{}.text.text) - 1;
void jobCheckKeptTexts(const CycleRecord* cycle);

// The values the run cannot work with, in the user's units:
// - toolDiameter (tool, the key's value: the radius "*FRRADIUS" in a ".CFG" source): a diameter
//   outside kJobToolDiameterMin to kJobToolDiameterMax is a fault (message 1001), and the checks
//   below that measure in tool diameters are left out then;
// - depth (the depth below the stock's top, its key's value given as depthValue: the bottom
//   "*TIEF" below "*OBERFL" in a ".CFG" source, else the depth whose size is taken): at most the
//   tool's size limit (kJobToolSizeMaxDiameters tool diameters, at least kJobToolSizeFloor), and
//   at least the smallest step (kJobStepMinDiameters tool diameters: "*TIEF" that far below
//   "*OBERFL"; message 1001, naming both). Departure: a depth of 0 was taken, the step limited to
//   it and the run failed as "no free memory". A key named null is not checked (a ".CFG" job
//   that gives neither "*OBERFL" nor "*TIEF" keeps their defaults);
// - infeedDepth (the step depth): 0 is a fault (message 1008), and so are a step below
//   kJobStepMinDiameters tool diameters and one that makes more than kJobLevelsMax levels over
//   depth;
// - maxStep (the longest output line "maxOutputLine", "*STEP_MAX"): at least kJobStepMinDiameters
//   tool diameters (message 1001);
// - folder: the folder of the temporary files must be a folder a file can be created in (message
//   1108 "<key> := <folder>: <reason>"); an empty folder is the current one. A folder of more
//   than kJobFolderLengthMax characters is refused so (naming its length and the limit, the
//   folder shortened in the middle): the run's own folder and files inside it would have paths
//   longer than the system takes (kPathTextSize less its zero);
// - tolerance: a machining tolerance finer than the output's decimals can hold raises the
//   decimals (numSetPrecision) up to kJobDecimalsMax with a warning, and is a fault beyond that;
//   finer than kJobToleranceMinDiameters tool diameters or kJobToleranceMin it is a fault
//   (message 1001);
// - model: a model file that is the job source itself is a fault;
// - clearancePlane: a plane more than kJobClearanceMaxDiameters tool diameters (at least
//   kJobToolSizeFloor) above surface, the stock's top, is a fault (message 1001).
// keys names the keys of the values in the messages (the cycle parameters or the ".CFG" keys).
struct JobValues {
  double infeedDepth;
  double depth;
  double toolDiameter;
  const char* folder;
  double tolerance;
  const char* model;
  double clearancePlane;
  double surface;
  double toolValue;   // the tool key's value: the diameter, or the radius of "*FRRADIUS"
  double depthValue;  // the depth key's value: depth, or the bottom "*TIEF"
  double maxStep;
};
struct JobKeys {
  const char* infeedDepth;
  const char* folder;
  const char* tolerance;
  const char* model;
  const char* clearancePlane;
  const char* tool;     // "toolDiameter" or "*FRRADIUS" (a radius)
  const char* depth;    // "depth" or "*TIEF" (a bottom height below surface "*OBERFL")
  const char* surface;  // "surface" or "*OBERFL"
  const char* maxStep;  // "maxOutputLine" or "*STEP_MAX"
};
// Whether a tool diameter lies within kJobToolDiameterMin to kJobToolDiameterMax.
bool jobToolDiameterInRange(double diameter);

// The feeds, the spindle speed and the clearance distance of a job, each a fault (message 1001,
// "<key> <value>: must be ...") outside its range: a feed and the spindle speed above 0 and at
// most kJobFeedMax (kJobSpindleMax); the clearance distance, which places every approach above
// the material, from 0 to the tool's size limit. keys names them as the source does. A key
// named null is not checked.
struct JobTechnology {
  double planeFeed;
  double plungeFeed;
  double reducedFeed;
  double spindleSpeed;
  double clearanceDistance;
  double toolDiameter;
};
struct JobTechnologyKeys {
  const char* planeFeed;
  const char* plungeFeed;
  const char* reducedFeed;
  const char* spindleSpeed;
  const char* clearanceDistance;
};
void jobCheckTechnology(const JobTechnology& values, const JobTechnologyKeys& keys);
void jobCheckValues(const JobValues& values, const JobKeys& keys);

// The roughing's step depth (key names it: "infeedDepth", "*VERTZUSTEL") against the tool's reach
// below its holder: the stock above a level is a step deep, so a deeper step puts the holder into
// the stock on the level's first cut: a fault (message 1001) naming the key, the reach and the
// keys that give it. The reach is the free length ("*TOTAL_TOOL_LENGTH" of a ".CFG" source, given
// or its default; of a parameter source "totalToolLength", else "toolLength" as
// parSetToolFromParams takes them, else the block's default; at most kJobToolSizeMaxDiameters tool
// diameters, the longest the set-up takes) and the lengths of the neck and the shank band above
// it ("*LENGTH2", "*LENGTH1") as long as they are no wider than the cutter. Nothing is checked for
// a step that is not above 0, a tool diameter out of its range or a free length that is refused
// (their own checks name them). Departure: no step depth had a largest value (100 tool diameters
// ran in one pass without a word).
void jobCheckStepDepth(const CycleRecord* cycle, double step, double toolDiameter, const char* key);

// The roughing's stepover (key names it): below kJobStepoverMinDiameters tool diameters is a fault
// (message 1002). A diameter that is not above 0 is left to the checks that need it. Run on the
// roughing's stepover of either source ("infeedLength", "*HORIZUSTEL"): the set-up's own
// correction of "*HORIZUSTEL" (below 0.1 of its scaled units becomes 0.1) would leave a stepover
// of 0.005 tool diameters.
// Above kJobStepoverMaxDiameters tool diameters (at least kJobToolSizeFloor) the stepover is
// beyond any use (past any part the tool's size allows; 1e308 emptied the toolpath with exit 0):
// a fault (message 1001) naming the key and the range. With factor set, key is the factor's key
// ("infeedFactor") and keyValue its value: the range is given in tool diameters.
void jobCheckStepover(double stepover, double toolDiameter, const char* key);
void jobCheckStepoverBy(double stepover, double toolDiameter, const char* key, double keyValue,
                        bool factor);
inline constexpr double kJobStepoverMaxDiameters = 1000.0;

// The retract plane a parameter source gives (key): at least the stock's top less the tool's size
// limit (kJobToolSizeMaxDiameters tool diameters, at least kJobToolSizeFloor), and finite: a fault
// (message 1001) naming the key and the range. -1e308 failed later as a clearance plane of "-inf".
void jobCheckRetractPlane(double retractPlane, double surface, double toolDiameter,
                          const char* key);

// The output's decimals a job gives (key "precision"): a whole number from 1 to kJobDecimalsMax.
// True with *out set; else a fault (message 1001) naming the key and the range. nan, inf, -1, 0
// and 1e9 were taken as 1 or 8 with a warning about the machining tolerance only.
bool jobCheckDecimals(const char* text, const char* key, int* out);

// The switches of a ".CFG" roughing job (run before jobCheckCfgRun, whose report sends them) that
// pick one of a few choices, each a fault (message
// 1001, "<key> <value>: must be <the choices>") outside them: "*STEP_STRATEGY" 0 or 1 (2 and
// more emptied the toolpath with exit 0), "*BEARBEITRICHT" 1 to 3, "*STEP_MODE" 0, 2 or 3.
// Departure: "*STEP_STRATEGY" 2 is described as computing the levels and emitting nothing.
void jobCheckCfgSwitches(const CycleRecord* cycle);

// The tool, holder and tilt keys of a ".CFG" source (the global parameter block in the user's
// units), each a fault (message 1001, "<key> <value>: <the range>") outside its range:
// - "*TOTAL_TOOL_LENGTH" above the cutter's tip height (its radius for a ball, its corner radius
//   for a torus, 0 for a flat cutter) and at most the tool's size limit (kJobToolSizeMaxDiameters
//   tool diameters, at least kJobToolSizeFloor; a length the source gives at most
//   kJobToolSizeMaxDiameters tool diameters, the longest the roughing's set-up takes);
// - "*LENGTH1" to "*LENGTH4" and "*DIAMETER1" to "*DIAMETER4" (the head keys name the holder's),
//   "*SHAFT_DIAMETER", "*FRLAENGE" and "*CUTTING_LENGTH" from 0 to the tool's size limit; a
//   holder with a diameter above 0 needs a length ("*LENGTH3" plus "*LENGTH4") above 0: a holder
//   of size 0 is one whose diameters are 0;
// - "*HOLDER_CLEARANCE" and "*HEAD_CLEARANCE" 0 or more;
// - "*TILT_MAX" from 0 to kJobTiltMaxDegrees; "*TILT_ANGLE" at most kJobTiltMaxDegrees (below 0.1
//   the set-up takes its own) and at most "*TILT_MAX" (no written axis may lean further than
//   the limit: the fault names both keys); "*TILT_MODE" ("*TILT_STRATEGY") a whole number from 0
//   to kJobTiltModeMax. The tilt keys are checked whatever the job's tilt mode;
// - a torus ("*FRTYP" 3) whose corner radius "*FRBOGEN" is negative or exceeds its radius
//   "*FRRADIUS" is no tool;
// - the allowances ("*AUFMASS_HORI" on the walls, of at least kZfinAllowanceEps in size, then
//   "*AUFMASS" all round, on the radius the first made, at least the corner radius of a ball or
//   torus as the set-up takes it): the cutter's radius with each must make a tool diameter from
//   kJobToolDiameterMin to kJobToolDiameterMax, and keep a share of the radius at
//   least (a narrower cutter stopped with collisions after a level or two). A negative allowance
//   that takes the radius to 0
//   or beyond leaves no cutter: it failed as "the computation failed" (3003), or as "no free
//   memory" (2001) after "allowance wrong" (330); a radial one of 6000 on a cutter of 10 failed
//   naming a tool diameter of 12010 the job never gave. Departure: such allowances were taken as
//   described.
// A key of two names is named as the source wrote it. Nothing is checked when the tool's diameter
// (twice "*FRRADIUS") lies outside its range (jobCheckValues names it).
void jobCheckToolValues(const CycleRecord* cycle);

// The same ranges for a parameter source, in its names: the tool description's lengths and
// diameters that it gives ("totalToolLength", "toolLength", "cuttingLength", "toolShaftDiameter",
// "toolHolderLength1" ... "toolHeadDiameter2"; a text that is no number is a fault "not a
// number"), a head with a
// diameter and lengths of 0, "maxTiltAngle" and "tiltAngle" (the record's values, given or not;
// "tiltAngle" at most "maxTiltAngle"), a torus whose "cornerRadius" exceeds its radius, and the
// allowances "planeAllowance" and "allowance" as "*AUFMASS_HORI" and "*AUFMASS" above.
// The tool's diameter, type (2 flat, 3 torus, else ball) and corner radius are the record's.
// Nothing is checked when the diameter lies outside its range (jobCheckValues names it). Without
// "totalToolLength" the tool's length "toolLength" is the free length (parSetToolFromParams) and
// is checked as that one.
struct JobToolParamValues {
  double toolDiameter;
  int toolType;
  double cornerRadius;
  double tiltAngle;
  double maxTiltAngle;
};
void jobCheckToolParams(const CycleRecord* cycle, const JobToolParamValues& values);

// Where the job puts the part and the tool (job_check_frames.cpp), in either source: the axes of
// a parameter source's model frame ("polyCs_x" .. "polyCs_z", which places an exchange-file
// part), of the NC frame ("frameCs_x" .. "frameCs_z", "*NCKO_X" .. "*NCKO_Z") and of the tool
// frame ("toolCs_x" .. "toolCs_z", "*WZKO_X" .. "*WZKO_Z"; the tool frame's axes and origin take
// the NC frame's where the job gives none, in either source: a ".CFG" job's block values are set
// so here), the scale of an exchange-file model ("ScaleXYZ") and the
// start point ("startPoint", "*ZUSTELL_PT_TCS" with "*ZUSTELL_OK"):
// - an axis of length 0 is a fault (message 1001): it gives no axis;
// - an axis whose length is not 1 (beyond kJobFrameUnitTol) is taken as the unit vector of its
//   direction, with note kJobMsgValueTaken naming the key; the unit vector is what every reader
//   of the key takes then (a parameter source's entry is rewritten, a ".CFG" source's block value
//   set);
// - two axes of a frame more than kJobFrameSquareDegrees from a right angle, or a left-handed
//   frame (its z axis against the cross product of x and y: a mirror image of the part), are a
//   fault naming the key the job gave;
// - a scale factor outside kJobScaleMin to kJobScaleMax (0 flattens the part, a negative factor
//   mirrors it) and a start point coordinate beyond kBndCoordMax (1e8) are faults, and so is a
//   frame origin coordinate ("frameCs_o", "toolCs_o", "*NCKO_O", "*WZKO_O") beyond it: the origin
//   moves the whole part (a tool origin that took the NC frame's is not named again);
// - an axis is made a unit vector without overflow (1e200,0,0 is 1,0,0 with the note); a tool key
//   that took an NC frame key's text that is no vector is not refused under its own name.
// Departure: the frames' axes are described as made unit vectors for the output header only (the
// roughing took the vectors as given: a frame axis 2,0,0 cut the part shrunk to half along it
// under a header that said 1,0,0), without a word, and a frame that is not orthogonal, a zero
// scale factor and any start point were taken as they came; a model frame with a zero or two
// parallel axes was told by a bare 333 "coordinate system polyCs cannot be inverted".
// A parameter source is checked where its reading starts (before its vectors are read), a ".CFG"
// source after its entries reached the block (jobCheckCfgRun).
inline constexpr int kJobMsgValueTaken = 1195;
inline constexpr double kJobFrameUnitTol = 1e-6;
inline constexpr double kJobFrameSquareDegrees = 0.001;
inline constexpr double kJobScaleMin = 1e-6;
inline constexpr double kJobScaleMax = 1e6;
void jobCheckPlacement(CycleRecord* cycle);

// Warns of keys of a ".CFG" source that the run sets itself whatever the source gives:
// "*STEP_MIN" (the largest deviation of the thinned moves, which the set-up derives from the
// machining tolerance "*PRECISION" on every run), and "*REPORT" when it names a file other than
// the report file "rep.txt" of the current folder, where the run's report lines go whatever it
// names.
void jobCheckIgnoredKeys(const CycleRecord* cycle);

// Warns of a file that a ".CFG" source names and that its reader would leave out without a word:
// the user macro files of "*MACRO_SNAME" and "*MACRO_ENAME" (with "*MACRO_START" or "*MACRO_END"
// 100: the moves then go without the macro) and the sync lines of "*SEG_SYNC" (with
// "*SEG_SYNC_OK"): "<key> <file>: cannot be read: <why>; the run goes on without it" when the
// file is missing, cannot be opened or is no regular file.
void jobCheckNamedInputs(const CycleRecord* cycle);

// Refuses a "*BOUNDARY" of a ".CFG" source that names something other than a regular file (a
// folder, a FIFO, a device): "[<file>:<line>: ]*BOUNDARY <name>: not a regular file (a folder, a
// FIFO or a device)", the one message of the fault (message 1001). The boundary's reader would
// have skipped it with a warning and then failed for want of a region. Not with
// "*BOUND_STRATEGY" 1, whose boundary the run computes into a file of its own. A missing file is
// left to the reader, which names it (705). Departure: such a boundary was warned of as skipped
// and then refused as corrupt (705), two messages of one fault.
void jobCheckCfgBoundary(const CycleRecord* cycle);

// The note of an inch job (message kJobMsgInchDefaults, a note: the run goes on): length
// defaults are the numbers the keys define whatever the job's unit, so a default made for
// millimetres (a clearance distance of 2, a clearance plane of 900) is that many inches. The
// note names the unit's key and value as the source wrote them (unit) and every length default
// the run took with its value: "<unit>: length defaults taken as inches: <key> <value>, ...", in
// notes of at most 300 characters (a message record holds no more; the later ones say "taken as
// inches, more:"). Nothing is noted when taken is empty.
inline constexpr int kJobMsgInchDefaults = 1193;
struct JobLengthTaken {
  const char* key;
  double value;
};
void jobNoteInchDefaults(const char* unitKey, std::span<const JobLengthTaken> taken);

// The checks of a ".CFG" run, after its entries were applied to the global parameter block:
// jobCheckCfgEntries, then jobCheckValues with "*VERTZUSTEL", the depth "*OBERFL" less "*TIEF",
// twice "*FRRADIUS", "*TMP_DIR", "*PRECISION", "*APPROX", "*SICHEBENE", "*OBERFL" and
// "*STEP_MAX", jobCheckTechnology with "*XVORSCHUB", "*ZVORSCHUB", "*RVORSCHUB", "*DREHZAHL" and
// "*SICHDIST" (and the same feed range for "*VVORSCHUB"; "*MACRO_SFEED", "*MACRO_EFEED" and
// "*MACRO_LFEED" may be 0, the feed of the move), jobCheckToolValues, jobCheckIgnoredKeys,
// jobCheckNamedInputs and jobCheckCfgBoundary; in an inch job ("*INCH" 1) the note of the length
// defaults taken (the block's length keys the source does not give, whose default is not 0, but for
// those the set-up derives itself: "*AUFLMAX", "*AUFLMIN", "*STEP_MIN", "*COLL_TOLERANCE"); then
// the job report is sent (jobReportSend). Returns the number of faults (0: the run may go on).
int jobCheckCfgRun(CycleRecord* cycle);
