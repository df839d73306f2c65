// global_params.h - the global parameter block: every cycle parameter of the roughing and finishing
// computations as a typed field with its default, addressed by upper-case configuration keys.
// The computation reads its settings here rather than from the parameter list one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "framework/param_list.h"
#include "framework/path_join.h"

// Size of a text field of the block, terminating zero included: a file or folder key of either job
// kind ("*APPROX", "*BOUNDARY", "*TMP_DIR", and the parameter source's "polySource",
// "tempDirectory", ... copied here) holds a path as long as the system takes (PATH_MAX, its zero
// included). Departure: the fields held 255 characters, and a longer path was cut (a part file
// named by 256 characters or more failed as "file cannot be read", a boundary as unreadable).
inline constexpr int kParTextSize = static_cast<int>(kPathTextSize);

// The block: one field per configuration key, in table order, each holding its default at load.
// Field names are the key without '*' in lower camelCase ("*REPORT_CLASS" is reportClass); a key
// whose first word begins with a digit has that word moved last ("*3DF_DIR" is dir3df). Texts are
// zero-terminated and at most kParTextSize - 1 characters; three-double fields are x, y, z.
struct GlobalParams {
#define PAR_S(key, field, write, len, def) std::int16_t field = def;
#define PAR_D(key, field, write, len, def) double field = def;
#define PAR_L(key, field, write, len, def) std::int32_t field = def;
#define PAR_V(key, field, write, len, x, y, z) double field[3] = {x, y, z};
#define PAR_W(key, field, write, len, def) char field[kParTextSize] = def;
#define PAR_R(key, field, write, len, def) char field[kParTextSize] = def;
#include "framework/param_keywords.inc"
#undef PAR_S
#undef PAR_D
#undef PAR_L
#undef PAR_V
#undef PAR_W
#undef PAR_R
};

// Value types of a keyword row.
inline constexpr std::int16_t kParTypeShort = 0;
inline constexpr std::int16_t kParTypeDouble = 1;
inline constexpr std::int16_t kParTypeText = 2;
inline constexpr std::int16_t kParTypeLong = 3;
inline constexpr std::int16_t kParTypePoint = 4;

// Reading kinds of a keyword row: a number from the first word (for a text row the first word
// itself), the first word as text, the rest of the line with leading blanks removed, three numbers.
inline constexpr std::int16_t kParReadNumber = 0;
inline constexpr std::int16_t kParReadWord = 1;
inline constexpr std::int16_t kParReadRest = 2;
inline constexpr std::int16_t kParReadPoint = 15;

// One row of the keyword table, which ends with a row whose key is null.
// writeFlag 1: parCfgWrite writes the row as an active line; 0: as a comment line.
struct ParamKeyword {
  const char* key;
  std::int16_t type;
  std::int16_t writeFlag;
  std::int16_t readKind;
  void* target;
};

// The tool of a parameter source (a ".pcf" job's list) in the block, as a ".CFG" job's keys give
// it, so that the holder checks check the tool the job describes: the free length
// "*TOTAL_TOOL_LENGTH" from "totalToolLength", or from "toolLength" (the tool's length out of its
// holder) when the job gives no "totalToolLength"; "toolLength" also the tool length "*FRLAENGE";
// "cuttingLength" and "toolShaftDiameter"; the holder's parts "toolHolderLength1",
// "toolHolderDiameter1", "toolHolderLength2", "toolHolderDiameter2" the bands "*LENGTH1",
// "*DIAMETER1", "*LENGTH2" (the lower band, from the free length up) and "*DIAMETER2"; the head's
// "toolHeadLength2", "toolHeadDiameter2", "toolHeadLength1", "toolHeadDiameter1" the holder
// "*LENGTH3", "*DIAMETER3", "*LENGTH4", "*DIAMETER4". A job that gives one value of the holder's
// (or the head's) parts gives them all: those it leaves out are 0, no band. Keys the job does not
// give keep the block's values (the defaults). Values are read as the block reads a ".CFG"
// value. Returns 1 when the job gave any of these keys, else 0.
int parSetToolFromParams(const ParamNode* list);

// Calls fn for every length key of the block (the keys parScaleUnits scales) that entries (a
// ".CFG" job's lines) does not set under either of its names and whose value is not 0 (a length
// of 0 is one in any unit): its key and its value ("%g", three for a point). Run before the
// scaling, the values are the defaults the job took. A key of two names is named once.
using ParLengthTakenFn = void (*)(const char* key, const char* value, void* context);
void parForEachLengthTaken(const ParamNode* entries, ParLengthTakenFn fn, void* context);

// Reads a configuration file (lines of a key and a value, '#' starts a comment) into the block.
// Keys match without regard to case; unknown keys, empty lines and comments are skipped. A line
// is read up to kParLineMax characters (a key and a path as long as the system takes); the rest
// of a longer line is discarded. Numbers are read as in
// the "C" locale. Once read, the message level becomes "*REPORT_CLASS" (out3dSetMsgLevel).
// Returns 1 read; 0 the file cannot be opened (block and message level unchanged) or a read of it
// failed (a file written again in place while read: the keys before the failure are set).
inline constexpr int kParLineMax = 2 * kParTextSize;
int parCfgRead(const char* path);

// Stores the value of every list entry whose name is a configuration key (any case), read by the
// row's reading kind as if it were the rest of a configuration line; other entries are skipped.
// Texts longer than a field are cut to kParTextSize - 1 characters. Afterwards the message level
// becomes "*REPORT_CLASS" (out3dSetMsgLevel). Returns 1 (also for null).
int parSetFromList(const ParamNode* list);

// Writes the whole block as a configuration file: three header lines with the local time, then
// one line per row in table order, rows with write flag 0 as comment lines. Numbers are written
// as in the "C" locale. The file is opened as the run's temporary files are (platOpenNoLink): a
// symbolic link under its name is refused (errno ELOOP), never written through.
// Returns 1 written; 0 the file cannot be created or written (errno set).
int parCfgWrite(const char* path);

// Sets the write flag of every row to 1 (it stays so), then parCfgWrite. Returns as parCfgWrite.
int parCfgWriteAll(const char* path);

// Multiplies every length field by factor, after keeping the unscaled "*PRECISION" and raising
// "*GRID_FACTOR" to at least 0.01; then caps "*PRECISION" at 0.01 and keeps it as the precision
// bound of parCollTolerance. Applied twice, it scales twice.
void parScaleUnits(double factor);

// The smaller of "*COLL_TOLERANCE" and the precision bound (0.01 until parScaleUnits ran).
double parCollTolerance();

// "*PRECISION" as it was before the last parScaleUnits; its default 0.01 until then. The level
// planning and the roughing read this unscaled precision.
double parUnscaledPrecision();

// "*SKIP_LAST_PLANE" and "*FINISH_PASS".
int parSkipLastPlane();
int parFinishPass();

// The process-wide block. Never null.
GlobalParams* parGlobalBlock();

// The keyword table, ended by a row whose key is null. Never null.
const ParamKeyword* parKeywordTable();
// The other key of a value that has two names ("*TILT_STRATEGY" and "*TILT_MODE", "*DIAMETER3"
// and "*HEAD_DIAMETER2", ...), or null. Reading either key stores both; when one of the two is a
// length, parScaleUnits scales the value once and both keys hold the scaled value.
const char* parTwinKey(const char* key);
// The bytes of the value a row holds (0 for null or an unknown type).
std::size_t parValueSize(const ParamKeyword* row);
// The unit a row of the keyword table holds its value in, as its note names it (the units of
// `qdmill -P cfg`: "length", "point", "angle", "factor", "feed", "count", "text", ...); null for a
// row that is not the table's.
const char* parKeywordUnit(const ParamKeyword* row);

// Test seam: the header of parCfgWrite shows this time instead of the clock's; null restores
// the clock. Returns whether a time was set before (the reset at load puts the clock back).
bool parTestSetTime(const std::time_t* t);

// Restores the block, the write flags and the kept precision values to their values at load, as
// every cycle run starts (the cycles' run-start reset calls it). The test clock stays.
void parRunReset();

// Restores every default: the block, the write flags, the kept precision values and the clock.
void parResetState();
