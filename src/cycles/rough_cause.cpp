// rough_cause.cpp - the roughing's 3003 and 1511 with their cause: the engines' code tables (a
// sentence and what the job can change for every code an engine function reports) and the one
// sender of both messages.
#include "cycles/rough_cause.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "framework/cycle.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "geometry/bnd_text.h"
#include "pocket/engine_state.h"

namespace {

// The level the two messages are sent at.
constexpr int kCauseLevel = 9;

// The pocket engine's message of a code without a row of its own.
constexpr const char* kPocketOwnMessage = "1511";

// The pocket engine's codes: its failures (3000 to 3199), its warnings and its own fault codes
// beyond them, and 1, the offset's doubtful result after its retries. Every code a function of
// the engine reports has a row (a test lists them from the engine's sources).
constexpr RoughCodeSentence kPocketCodes[] = {
    {1, "an offset of the level's contours stayed doubtful after every retry",
     "another stepover, or a boundary without features closer than the tool", true},
    {3001, "the level's contours handed to the pocket are faulty", nullptr, false},
    {3002, "the level's contours handed to the pocket are faulty", nullptr, false},
    {3003, "the level's contours handed to the pocket are faulty", nullptr, false},
    {3011, "a contour of the level is not closed", nullptr, false},
    {3020, "a step of the pocket failed, reported as want of memory", nullptr, false},
    {3021, "the pocket met a case it does not handle", "another strategy", false},
    {3022, "a contour of the level is faulty", nullptr, false},
    {3023, "the pocket's rings cannot be linked from their start",
     "another stepover or start point", false},
    {3024, "a ring of the pocket cannot be read or its walk does not end", "another stepover",
     false},
    {3025, "the level's contours cannot be read", nullptr, false},
    {3026, "the pocket's output cannot be written", "room in the temporary folder", false},
    {3027, "a contour of the level crosses itself", "a boundary that does not cross itself", true},
    {3028, "a contour of the level crosses itself", "a boundary that does not cross itself", true},
    {3029, "the level's pocket exceeds the pocket's element limit",
     "a boundary with fewer, wider features", true},
    {3030, "the contours of the level cross in more places than the pocket holds",
     "a boundary with fewer, wider features", true},
    {3033, "the level has more contours than the pocket holds", "fewer islands or regions", true},
    {3040, "the tool radius is below the pocket's smallest (0.0001)", "a larger tool", false},
    {3041, "the pocket's rings exceed the engine's work limit",
     "a larger stepover, or fewer features", true},
    {3042, "the outer pocket must come first", nullptr, false},
    {3043, "regions left between rings exceed the pocket engine's work limit",
     "a smaller stepover, or fewer features", true},
    {3044, "a step of the pocket failed without naming its cause", "another stepover or strategy",
     false},
    {3045, "the rest pass's corners touch the pocket walls in more places than it holds (10000)",
     "a larger rest reference radius, or fewer features", true},
    {3046, "a row of the level's rest check is wider than its cell budget (4000000 cells)",
     "a larger tool, or a smaller part", false},
    {3051, "the axis-parallel passes cannot be joined into one path",
     "another stepover, the contour-parallel strategy, or a boundary with fewer points", true},
    {3052, "contours of the level cross each other at features narrower than the tool",
     "thin them or move them apart", true},
    {3053, "the level's contours cannot be divided into the axis-parallel passes",
     "another stepover, the contour-parallel strategy, or a boundary with fewer points", true},
    {3054, "the axis-parallel pocket's temporary file cannot be written",
     "room in the temporary folder", false},
    {3055, "the level is wider than a million axis-parallel passes", "a larger stepover", false},
    {3119, "inner pockets cross", nullptr, false},
    {3120, "no closed contour was chosen", nullptr, false},
    {3123, "the helix entry collides with the pocket walls", "another entry, or a smaller helix",
     false},
    {3201, "the stepover is outside what the pocket takes", "a stepover below the tool diameter",
     false},
    {3210, "a further tree of rings follows", nullptr, false},
    {3211, "the spans between rings changed", nullptr, false},
    {3212, "the islands between rings changed", nullptr, false},
    {3213, "no toolpath fits: the tool is too big for the level's pocket", "a smaller tool", false},
    {3214, "an island lies outside the pocket", nullptr, false},
    {3241, "the pocket's link tables are full", "a larger stepover, or fewer features", true},
    {3250, "the rest information cannot be written", "room in the temporary folder", false},
    {3251, "no rest information was made", nullptr, false},
    {3252, "the rest information cannot be read", nullptr, false},
    {3253, "the radius is too big for rest machining", "a smaller tool", false},
    {3255, "one small rest area was skipped", nullptr, false},
    {3256, "the level's rest pass ended", nullptr, false},
    {3297, "the pocket's offset cannot be traced round features closer than the tool",
     "thin or widen them", true},
    {3298, "a region was left between rings", nullptr, false},
};

// The level engine's codes: the slicing, the walk, the closing of the paths, the flat-area
// finder and the loop builder; several engines share a number, so each sentence covers every
// engine that returns it. Every negative code these engines declare has a row (a test lists
// them from their headers).
constexpr RoughCodeSentence kLevelCodes[] = {
    {-1, "memory ran out", "more memory for the run", false},
    {-2, "the run was asked to stop", nullptr, false},
    {-3, "the walk round the part found no way on after every rollback",
     "another machiningTolerance", false},
    {-4, "a walk started outside the region, or the paths reach beyond it",
     "a boundary that keeps clear of the part", true},
    {-5, "the walk found no contact, or traced contacts added no segment",
     "another machiningTolerance", false},
    {-8, "the walk's last two positions coincide", "another machiningTolerance", false},
    {-11, "a facet of the part has no plane", "a part without facets of no area", false},
    {-20, "a value is out of the engine's range (a height, radius, factor or tolerance)",
     "the tool, machiningTolerance and the loops' factors", false},
    {-28,
     "two ends of the level's contour pieces coincide, or the walk ran out of rollbacks, or a "
     "flat area's outline cannot be made",
     "another machiningTolerance", false},
    {-30, "the tracing of the level made no progress", "another machiningTolerance", false},
    {-31, "a step of the walk leaves the region where no boundary point is found",
     "a boundary that keeps clear of the part", true},
    {-41, "the level's contour crosses itself, or its piece ends do not alternate",
     "another machiningTolerance", false},
    {-42, "the walk runs back along itself or never comes back", "another machiningTolerance",
     false},
    {-45,
     "contours of the level cross each other at features narrower than the tool, or inside the "
     "part",
     "thin them or move them out", true},
    {-48, "the retrace of the level found no start", "another machiningTolerance", false},
    {-50, "the boundary's pieces at the level do not pair",
     "a boundary that keeps clear of the part", true},
    {-70, "no point inside a path of the level was found", "another machiningTolerance", false},
    {-71, "no point inside an island of the level was found", "another machiningTolerance", false},
    {-60, "a start contact lies outside the region or gouges the part",
     "a boundary moved off the part's middle and edges, or another machiningTolerance", true},
    {-202, "a piece end of the level lies on no contour of the region",
     "a boundary that keeps clear of the part", true},
};

// The keys the tables' advice names, as a parameter source (".pcf") writes them, with the key a
// ".CFG" source gives the same value by: the advice names the key of the job's own form.
struct CauseKey {
  const char* pcf;
  const char* cfg;
};
constexpr CauseKey kCauseKeys[] = {
    {"machiningTolerance", "*PRECISION"},
};

// Whether the running job came from a ".CFG" source.
bool causeJobIsCfg() {
  const CycleRecord* cycle = out3dCycle();
  return cycle != nullptr && cycle->sourceIsCfg == 1;
}

// The advice with every key it names written in the job's own form.
std::string causeKeysOfJob(std::string change) {
  if (!causeJobIsCfg()) return change;
  for (const CauseKey& k : kCauseKeys) {
    const std::size_t length = std::strlen(k.pcf);
    for (std::size_t at = change.find(k.pcf); at != std::string::npos;
         at = change.find(k.pcf, at + 1)) {
      change.replace(at, length, k.cfg);
    }
  }
  return change;
}

const RoughCodeSentence* causeRow(const RoughCodeSentence* begin, const RoughCodeSentence* end,
                                  int code) {
  const RoughCodeSentence* row =
      std::find_if(begin, end, [code](const RoughCodeSentence& r) { return r.code == code; });
  return row != end ? row : nullptr;
}

const char* causeStageText(RoughStage stage) {
  switch (stage) {
    case RoughStage::kSetUp: return "the run's set-up";
    case RoughStage::kSlice: return "slicing a level";
    case RoughStage::kFlatAreas: return "finding the flat areas";
    case RoughStage::kReadBack: return "reading back the levels' paths";
    case RoughStage::kPocket: return "clearing a level";
    case RoughStage::kResample: return "the trochoidal loops";
  }
  return "the computation";
}

// Cuts text to at most room characters at the last blank within them (at room where it has
// none).
void causeCutAtWord(std::string& text, std::size_t room) {
  if (text.size() <= room) return;
  std::size_t at = text.rfind(' ', room);
  if (at == std::string::npos || at == 0) at = room;
  text.resize(at);
}

}  // namespace

const RoughCodeSentence* roughPocketCodeRow(int code) {
  return causeRow(std::begin(kPocketCodes), std::end(kPocketCodes), code);
}

const RoughCodeSentence* roughLevelCodeRow(int code) {
  return causeRow(std::begin(kLevelCodes), std::end(kLevelCodes), code);
}

std::string roughCauseText(const RoughCause& cause) noexcept {
  try {
    const RoughCodeSentence* row = nullptr;
    if (cause.engineCode != 0) {
      row = cause.stage == RoughStage::kPocket ? roughPocketCodeRow(cause.engineCode)
                                               : roughLevelCodeRow(cause.engineCode);
    }
    std::string head = causeStageText(cause.stage);
    if (cause.engineCode != 0) head += " (engine code " + std::to_string(cause.engineCode) + ")";
    const char* sentence = cause.sentence != nullptr ? cause.sentence
                           : row != nullptr          ? row->sentence
                                                     : nullptr;
    if (sentence != nullptr && sentence[0] != '\0') head += std::string(": ") + sentence;
    const char* change = cause.change != nullptr ? cause.change
                         : row != nullptr        ? row->change
                                                 : nullptr;
    if (change != nullptr && change[0] != '\0') head += ": " + causeKeysOfJob(change);
    std::string where;
    const bool blamed = row == nullptr || row->boundary;
    if (blamed && cause.where != nullptr && cause.where[0] != '\0') {
      where = std::string(" in ") + cause.where;
    }
    // the name is never cut: the words before it give way
    const std::size_t room = kCauseTextMax > where.size() ? kCauseTextMax - where.size() : 0;
    causeCutAtWord(head, room);
    return head + where;
  } catch (...) {
    return std::string();
  }
}

std::string roughBoundaryWhere() noexcept {
  try {
    const GlobalParams* g = parGlobalBlock();
    if (g == nullptr || g->boundary[0] == '\0') return std::string();
    return bndTextWhere("*BOUNDARY", g->boundary, 0);
  } catch (...) {
    return std::string();
  }
}

int roughSendPocketFailure(int engineCode, const char* where, const char* sentence) noexcept {
  const char* id = pockMessageId(engineCode);
  const bool own = id != nullptr && std::strcmp(id, kPocketOwnMessage) == 0;
  RoughCause cause;
  cause.stage = RoughStage::kPocket;
  cause.engineCode = engineCode;
  cause.sentence = sentence;
  cause.where = where;
  return roughSendCause(own ? kCauseMsgEngine : kCauseMsgComputation, cause);
}

int roughSendCause(int message, const RoughCause& cause) noexcept {
  const std::string text = roughCauseText(cause);
  // level 9: level 1 with the trace bit, sent as msgSendText sends it
  if ((kCauseLevel & ~kMsgTraceBit) > (out3dMsgLevel() & ~kMsgTraceBit)) return 2;
  msgSendJobMessage(out3dCycle(), message,
                    text.empty() ? causeStageText(cause.stage) : text.c_str());
  return 1;
}
