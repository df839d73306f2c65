// rough_cause.h - the roughing's failures that have no message of their own, sent with their
// cause. Message 3003 ("the computation failed") and 1511 (a pocket engine failure without a
// message of its own) alone tell a user nothing: here they are sent only with the stage that
// failed, the engine's own code with its sentence from the engines' code tables, and what the job
// can change, naming the key and file where one is to blame.
#pragma once

#include <cstddef>
#include <string>

// The two messages.
inline constexpr int kCauseMsgComputation = 3003;  // "* Error in computation"
inline constexpr int kCauseMsgEngine = 1511;       // "* Interner nicht zuordenbarer Fehler"

// The stage of the roughing that failed.
enum class RoughStage {
  kSetUp,      // the run's set-up, before any level
  kSlice,      // slicing a level of the part (the level engine)
  kFlatAreas,  // finding the flat areas of the optimized levels
  kReadBack,   // reading back the levels' paths from the run's temporary file
  kPocket,     // clearing a level with the 2D pocket engine
  kResample,   // the trochoidal loops of a stretch too narrow for the full width
};

// What failed and what the job can change.
struct RoughCause {
  RoughStage stage = RoughStage::kSetUp;
  // The engine's own code (a pocket engine code for kPocket, a level engine code for kSlice and
  // kFlatAreas, the loop builder's for kResample); 0 when the stage has none.
  int engineCode = 0;
  // What failed where the code has no row or the stage no code; null takes the code's own.
  const char* sentence = nullptr;
  // What the job can change; null takes the code's own from its table.
  const char* change = nullptr;
  // The file to blame as a refusal names it ("*BOUNDARY <file>", bndTextWhere); null or empty:
  // none.
  const char* where = nullptr;
};

// One row of an engine's code table: what the code means, what a job can change about it (null:
// nothing the job gives; the code is the engine's own fault), and whether the job's boundary is
// to blame where it has one (its features, its points or its place).
struct RoughCodeSentence {
  int code;
  const char* sentence;
  const char* change;
  bool boundary;
};

// The row of a pocket engine code (the codes its functions report through pockMessage, 1 the
// offset's doubtful result included); null when the table has none.
const RoughCodeSentence* roughPocketCodeRow(int code);
// The row of a level engine code (the negative codes of the slicing, the walk, the closing of
// the paths, the flat-area finder and the loop builder); null when the table has none.
const RoughCodeSentence* roughLevelCodeRow(int code);

// The argument text of the cause: "<stage> (engine code <n>): <sentence>: <change> in <where>",
// each part there when the cause has it; the file is named where the code's row blames the
// boundary, or the code has no row. A key the tables' advice names is written in the running
// job's own form: "machiningTolerance" for a parameter source, "*PRECISION" for a ".CFG" one. A
// text longer than kCauseTextMax (within the message record's text) loses words of its stage,
// sentence and change from their end, never a character of the file it names. Empty when memory for
// the text cannot be had.
inline constexpr std::size_t kCauseTextMax = 500;
std::string roughCauseText(const RoughCause& cause) noexcept;

// Sends message (kCauseMsgComputation or kCauseMsgEngine) at level 9 with the cause's text,
// whole (the senders of framework/messages.h cut a text at 127 characters, which cut the name of
// a long boundary file). Returns 2 filtered out, else 1 (sent, or dropped without an output).
int roughSendCause(int message, const RoughCause& cause) noexcept;

// A failed pocket of a level whose engine reported engineCode (its first fault; 0: none) as the
// roughing sends it: message 1511 where the engine's own message of the code is 1511 (a code
// without a message of its own), else 3003; stage kPocket, the code's row, where (the boundary)
// named where the row blames it, sentence in place of the row's where not null. Returns
// roughSendCause's result.
int roughSendPocketFailure(int engineCode, const char* where,
                           const char* sentence = nullptr) noexcept;

// How a refusal names the job's boundary ("*BOUNDARY <file>", bndTextWhere); empty without one,
// or without memory for the text.
std::string roughBoundaryWhere() noexcept;
