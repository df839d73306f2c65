// Exchange interpreter: what it dispatches for small files (ids, levels, counters, variables), how
// handlers stop a run, long method texts read by handlers from the file, standard input and HOME.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/memory.h"
#include "framework/xchg_coord.h"
#include "framework/xchg_default_variable.h"
#include "framework/xchg_interp.h"
#include "framework/xchg_number.h"
#include "support/home_guard.h"
#include "support/temp_dir.h"
#include "test_xchg_support.h"

namespace {
using qdtest::TempDirTest;
using qdtest::writeFile;

using Log = std::vector<std::string>;

// Joins the log entries with one space between them, so {"o:L[1]()", "o:L[2]()"} becomes "o:L[1]()
// o:L[2]()" and an empty log gives "", the form in which the expected strings are written.
std::string joined(const Log& log) {
  std::string s;
  for (const std::string& l : log) s += (s.empty() ? "" : " ") + l;
  return s;
}

// xchgScopeGet hands back a string the caller must release: it is copied, then freed with memFree.
// A missing variable comes back as null and shows as "-", which is why the expected logs read
// "a=-".
std::string scopeValue(const XchgScope* scope, const char* name) {
  char* v = xchgScopeGet(scope, name);
  std::string s = v != nullptr ? v : "-";
  memFree(v);
  return s;
}

// Objects and methods: their rendering with the id they were given.
int logElement(XchgElement* e, XchgScope*, void* user) {
  // Returning 1 lets the run go on to the next element.
  static_cast<Log*>(user)->push_back(xchgtest::render(*e));
  return 1;
}
// A handler result other than 1 ends the run and becomes its result. As the second object,
// "oStop()" gets id 2 and ends the run with 0; as the fifth, it gets id 5 and ends it with 5.
int stopHere(XchgElement* e, XchgScope*, void* user) {
  static_cast<Log*>(user)->push_back(xchgtest::render(*e));
  return e->id != nullptr && std::strcmp(e->id, "5") == 0 ? 5 : 0;
}
// Scopes: the level and the value of the variable "a" after the default handler ran.
int logOpen(XchgElement* e, XchgScope* scope, void* user) {
  // The default handler runs before the level is logged, so opening from level 1 logs "{2".
  xchgDefaultOpenScope(e, scope, user);
  static_cast<Log*>(user)->push_back("{" + std::to_string(scope->level));
  return 1;
}
int logClose(XchgElement* e, XchgScope* scope, void* user) {
  // This is logged after the default close has run, so the entry shows the level returned to and
  // the values restored there, as in "}1:a=1,b=-".
  xchgDefaultCloseScope(e, scope, user);
  static_cast<Log*>(user)->push_back("}" + std::to_string(scope->level) + ":a=" +
                                     scopeValue(scope, "a") + ",b=" + scopeValue(scope, "b"));
  return 1;
}

// The log is the user data every handler receives. No variable handler is given, yet the cases
// show variables still being stored. Creation can return null, which the memory-failure test
// checks for.
XchgInterp* newLoggingInterp(Log* log) {
  XchgInterp* in = xchgInterpNew(log, nullptr, logOpen, logClose);
  if (in == nullptr) return nullptr;
  xchgInterpOnObject(in, "L", logElement);
  xchgInterpOnObject(in, "A", logElement);
  xchgInterpOnObject(in, "Stop", stopHere);
  xchgInterpOnMethod(in, "P", logElement);
  return in;
}
}  // namespace

TEST_F(TempDirTest, XchgInterpDispatchesSmallFiles) {
  struct Case {
    const char* body;
    int result;
    const char* log;
  };
  // Each level numbers its objects and its methods separately from 1. An element without an id
  // takes the counter, and one with an id still advances it, so "oL( )\noL[7]( )\noL( )" gives 1,
  // 7, 3. Empty brackets count as no id. Elements of unregistered types such as Q are counted but
  // not logged. A new level restarts the numbering, and the outer level resumes on close.
  // Variables set inside a level are undone when it closes. An unreadable element ends the run
  // with 1 after what was read before it.
  const Case cases[] = {
      {"", 1, ""},
      {"oL( )\noL[7]( )\noL( )\n", 1, "o:L[1]() o:L[7]() o:L[3]()"},
      {"oL[]()\noL[ ]()\n", 1, "o:L[1]() o:L[2]()"},
      {"oL()\n{\noL()\noA()\n}\noL()\n", 1, "o:L[1]() {2 o:L[1]() o:A[2]() }1:a=-,b=- o:L[2]()"},
      {"vobjectCounter(10)\noL()\noL()\n", 1, "o:L[10]() o:L[11]()"},
      {"oL()\n{\nvobjectCounter(5)\noL()\n}\noL()\n", 1,
       "o:L[1]() {2 o:L[5]() }1:a=-,b=- o:L[2]()"},
      {"mP(1 2 3)\nmP[9](x)\noL()\nmP(y)\n", 1, "m:P[1](=1 2 3) m:P[9](=x) o:L[1]() m:P[3](=y)"},
      {"oQ( a[1] )\nmQ(z)\noL()\nmP(y)\n", 1, "o:L[2]() m:P[2](=y)"},
      {"va(1)\n{\nva(2)\nvb(3)\n}\n", 1, "{2 }1:a=1,b=-"},
      {"va(1)\n{\nvb(3)\n{\nva(2)\n}\n}\n", 1, "{2 {3 }2:a=1,b=3 }1:a=1,b=-"},
      {"{\nva(1)\n{\nva(2)\n}\n}\n", 1, "{2 {3 }2:a=1,b=- }1:a=-,b=-"},
      {"}\noL()\n", 1, "}1:a=-,b=- o:L[1]()"},
      {"oL()\noStop()\noL()\n", 0, "o:L[1]() o:Stop[2]()"},
      {"oL()\noL()\noL()\noL()\noStop()\noL()\n", 5,
       "o:L[1]() o:L[2]() o:L[3]() o:L[4]() o:Stop[5]()"},
      {"oL( x[1/2] y[3/4] )\noA( x[/5/6] )\n", 1, "o:L[1](x=1/2,y=3/4) o:A[2](x=/5/6)"},
      {"oL()\noL( x[ ( )\noL()\n", 1, "o:L[1]()"},
      {"oL()\noL( x[1", 1, "o:L[1]()"},
  };
  // Each case gets a fresh file and a fresh interpreter, since counters and variables carry over
  // between runs of one interpreter.
  for (const Case& c : cases) {
    writeFile("in.qdx", xchgtest::header() + c.body);
    Log log;
    XchgInterp* in = newLoggingInterp(&log);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(xchgInterpRun("in.qdx", in, nullptr), c.result) << c.body;
    EXPECT_EQ(joined(log), c.log) << c.body;
    xchgInterpFree(in);
  }
}

// A level-1 variable changed two levels down used to take the middle level on restore and was
// then deleted when that level closed.
TEST_F(TempDirTest, XchgVariableOfLevelOneSurvivesAChangeTwoLevelsDown) {
  // "a" is set at level 1 and changed at level 3. The close of level 3 must restore it as a
  // level-1 value, so the close of level 2 leaves it at 1.
  writeFile("in.qdx", xchgtest::header() + "va(1)\n{\n{\nva(2)\n}\n}\n");
  Log log;
  XchgInterp* in = newLoggingInterp(&log);
  ASSERT_EQ(xchgInterpRun("in.qdx", in, nullptr), 1);
  EXPECT_EQ(joined(log), "{2 {3 }2:a=1,b=- }1:a=1,b=-");
  xchgInterpFree(in);
}

TEST_F(TempDirTest, XchgLexicalErrorEndsTheRunAndIsRecorded) {
  // The byte 0x01 inside the third object's value is a lexical error.
  writeFile("in.qdx", xchgtest::header() + "oL()\noL()\noL( x[\x01] )\noL()\n");
  Log log;
  XchgInterp* in = newLoggingInterp(&log);
  EXPECT_EQ(xchgInterpRun("in.qdx", in, nullptr), 1) << "the run ends like at the end of the file";
  // Only the two objects before the bad one reach the handler.
  EXPECT_EQ(log.size(), 2u);
  XchgLexError err{};
  xchgLexLastError(&err);
  EXPECT_EQ(err.code, kXchgErrByte);
  EXPECT_EQ(err.line, 8);
  xchgInterpFree(in);
}

TEST_F(TempDirTest, XchgScopeAndCountersLiveFromRunToRun) {
  writeFile("a.qdx", xchgtest::header() + "va(1)\noL()\noL()\n");
  writeFile("b.qdx", xchgtest::header() + "oL()\n");
  Log log;
  XchgInterp* in = newLoggingInterp(&log);
  EXPECT_EQ(xchgInterpRun("a.qdx", in, nullptr), 1);
  EXPECT_EQ(xchgInterpRun("b.qdx", in, nullptr), 1);
  // The numbering went on across files: the second file's object gets id 3 after the first file's
  // 1 and 2.
  EXPECT_EQ(joined(log), "o:L[1]() o:L[2]() o:L[3]()");
  // The variable set by the first run is still in the interpreter's scope after the second run.
  EXPECT_EQ(scopeValue(in->scope, "a"), "1");
  xchgInterpFree(in);
}

TEST_F(TempDirTest, XchgHeaderCheckAndRefusedHeaderCallNoHandler) {
  // tmp.qdx has the kind "temporary", which the check below refuses; new.qdx carries version 1.1,
  // above what the header reader takes.
  writeFile("tmp.qdx", xchgtest::header("temporary") + "oL()\n");
  writeFile("new.qdx", std::string(xchgBanner) + "\nqDX-Version: 1.1\nGeometry\nx\noL()\n");
  Log log;
  XchgInterp* in = newLoggingInterp(&log);
  // Having no captures, the lambda converts to the plain function pointer that xchgInterpRun
  // takes. It accepts only the kind "Geometry" and returns 7 otherwise.
  auto geometryOnly = [](const XchgHeader* h) {
    return h->kind != nullptr && std::strcmp(h->kind, "Geometry") == 0 ? 1 : 7;
  };
  // A refused header makes the check's value the run's result, here 7.
  EXPECT_EQ(xchgInterpRun("tmp.qdx", in, geometryOnly), 7);
  EXPECT_EQ(xchgInterpRun("new.qdx", in, nullptr), 0);
  // A missing file, a null name and a null interpreter all give 0.
  EXPECT_EQ(xchgInterpRun("missing.qdx", in, nullptr), 0);
  EXPECT_EQ(xchgInterpRun(nullptr, in, nullptr), 0);
  EXPECT_EQ(xchgInterpRun("tmp.qdx", nullptr, nullptr), 0);
  // None of the refused runs reached a handler.
  EXPECT_TRUE(log.empty());
  // With no header check, the same file runs and its object is dispatched.
  EXPECT_EQ(xchgInterpRun("tmp.qdx", in, nullptr), 1);
  EXPECT_EQ(joined(log), "o:L[1]()");
  xchgInterpFree(in);
}

namespace {
// Reads a long method text from the file up to ')' or the end, as a point-list reader does; then
// reads on to the end of the file, which the interpreter must undo.
int readLongText(XchgElement* e, XchgScope*, void* user) {
  // A method's text arrives in one of two ways. Short texts come as the value of attrs. Long ones
  // come with attrs null and the element's stream placed at the text, which is then read up to the
  // closing ')' or the end of the file.
  std::string text;
  if (e->attrs != nullptr) {
    text = e->attrs->value;
  } else {
    for (int c = std::getc(e->stream); c != EOF && c != ')'; c = std::getc(e->stream)) {
      text += static_cast<char>(c);
    }
    // Draining leaves the stream at the end of the file. The later methods and the object are
    // still logged, so the interpreter puts the reading position back after the handler.
    while (std::getc(e->stream) != EOF) {
    }
  }
  // Each entry is the id, the length and the first three characters, for instance "2:5:sho" for
  // the text "short" of the second method.
  static_cast<Log*>(user)->push_back(std::string(e->id) + ":" + std::to_string(text.size()) + ":" +
                                     text.substr(0, 3));
  return 1;
}
}  // namespace

TEST_F(TempDirTest, XchgLongMethodIsReadFromTheFileAndTheRunGoesOnAfterIt) {
  // The text is 9003 characters, "abc" and 9000 x's, far above kXchgLongMethodChars.
  const std::string longText = "abc" + std::string(9000, 'x');
  // The third text is a line end followed by kXchgLongMethodChars y's, 4352 characters in all,
  // logged as "3:4352:\nyy".
  writeFile("in.qdx", xchgtest::header() + "mP(" + longText + ")\nmP(short)\nmP(\n" +
                          std::string(kXchgLongMethodChars, 'y') + ")\noL()\n");
  Log log;
  // No variable or scope handlers are given: only the method and the object matter here.
  XchgInterp* in = xchgInterpNew(&log, nullptr, nullptr, nullptr);
  xchgInterpOnMethod(in, "P", readLongText);
  xchgInterpOnObject(in, "L", logElement);
  EXPECT_EQ(xchgInterpRun("in.qdx", in, nullptr), 1);
  EXPECT_EQ(joined(log), "1:9003:abc 2:5:sho 3:4352:\nyy o:L[1]()");
  xchgInterpFree(in);
}

TEST_F(TempDirTest, XchgStandardInputIsReadAndNeverClosed) {
  writeFile("in.qdx", xchgtest::header() + "oL()\noA()\n");
  // Standard input is reopened on the file, so the name "| stdin" below reads it.
  ASSERT_NE(std::freopen("in.qdx", "rb", stdin), nullptr);
  Log log;
  XchgInterp* in = newLoggingInterp(&log);
  // The name "| stdin", with one blank after the bar, reads standard input. "| stdinx" and
  // "|stdin" do not match it and give 0.
  EXPECT_EQ(xchgInterpRun("| stdin", in, nullptr), 1);
  EXPECT_EQ(joined(log), "o:L[1]() o:A[2]()");
  EXPECT_EQ(xchgInterpRun("| stdinx", in, nullptr), 0);
  EXPECT_EQ(xchgInterpRun("|stdin", in, nullptr), 0);
  // Still open and usable: its end state was cleared, and it can be read again from the start.
  EXPECT_EQ(std::ferror(stdin), 0);
  EXPECT_EQ(std::feof(stdin), 0);
  // Rewinding starts the next read from the top; its two objects bring the log to 4 entries.
  std::rewind(stdin);
  EXPECT_EQ(xchgInterpRun("| stdin", in, nullptr), 1);
  EXPECT_EQ(log.size(), 4u);
  xchgInterpFree(in);
}

TEST_F(TempDirTest, XchgTildeStandsForTheHomeFolder) {
  writeFile("a.qdx", xchgtest::header() + "oL()\n");
  Log log;
  XchgInterp* in = newLoggingInterp(&log);
  // HOME is set for this test through the guard.
  qdtest::HomeGuard home;
  ASSERT_TRUE(home.set(tempPath()));
  // After moving to "/", a.qdx can be reached only by expanding the tilde to HOME.
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_EQ(xchgInterpRun("~/a.qdx", in, nullptr), 1);
  EXPECT_EQ(joined(log), "o:L[1]()");
  // A HOME of 600 characters makes the expanded path longer than the limit.
  ASSERT_TRUE(home.set(std::string(600, 'h')));
  EXPECT_EQ(xchgInterpRun("~/a.qdx", in, nullptr), 0) << "a path beyond 511 characters is refused";
  // With HOME unset, the tilde has nothing to expand to and the run gives 0.
  ASSERT_TRUE(home.set(nullptr));
  EXPECT_EQ(xchgInterpRun("~/a.qdx", in, nullptr), 0);
  // Returns to the temporary folder the test started in.
  ASSERT_EQ(::chdir(tempPath().c_str()), 0);
  xchgInterpFree(in);
}

TEST_F(TempDirTest, XchgRegistrationReplacesAndNullHandlerDoesNothing) {
  writeFile("in.qdx", xchgtest::header() + "oL()\noA()\n");
  Log log;
  XchgInterp* in = newLoggingInterp(&log);
  // Registering L again replaces logElement. stopHere then logs L[1] and returns 0, ending the run
  // with 0, so A is never reached.
  EXPECT_EQ(xchgInterpOnObject(in, "L", stopHere), 1);
  // A null handler is still accepted with 1, while a null interpreter or a null type name is
  // refused with 0.
  EXPECT_EQ(xchgInterpOnObject(in, "A", nullptr), 1);
  EXPECT_EQ(xchgInterpOnObject(nullptr, "A", nullptr), 0);
  EXPECT_EQ(xchgInterpOnMethod(in, nullptr, logElement), 0);
  // Forty more types are registered without checking the results; L's dispatch stays as set above.
  for (int i = 0; i < 40; ++i)
    xchgInterpOnObject(in, std::string("T").append(std::to_string(i)).c_str(), logElement);
  EXPECT_EQ(xchgInterpRun("in.qdx", in, nullptr), 0);
  EXPECT_EQ(joined(log), "o:L[1]()");
  xchgInterpFree(in);
}

// Every allocation fails in turn, from creating the interpreter to the end of a run: each step
// fails cleanly and nothing leaks.
TEST_F(TempDirTest, XchgInterpMemoryFailuresAreWalkedThrough) {
  // The file makes allocations in every part of a run: variables at two levels, an object with an
  // attribute, a scope and a method.
  writeFile("in.qdx", xchgtest::header() + "va(1)\noL( x[1] )\n{\nva(2)\nmP(1 2)\n}\noA()\n");
  // n runs from 1 to 119, so each round makes a different allocation fail.
  for (long n = 1; n < 120; ++n) {
    Log log;
    memTestFailAt(n);
    XchgInterp* in = newLoggingInterp(&log);
    // When the failure hits creation, in is null and no run takes place.
    if (in != nullptr) xchgInterpRun("in.qdx", in, nullptr);
    // Failures stop before freeing, so the cleanup runs with memory available.
    memTestFailAt(0);
    xchgInterpFree(in);
    // The lexer's state is reset so each round starts like the first.
    xchgLexResetState();
  }
}

TEST(XchgScope, SetGetPushPop) {
  // A new scope starts at level 1, and its counters read as variables: objectCounter is "1".
  XchgScope* s = xchgScopeNew();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->level, 1);
  EXPECT_EQ(scopeValue(s, "objectCounter"), "1");
  // Set returns 0 for a new name and 1 for a changed one. An empty value, an empty or null name
  // and a null scope all give 0, and "a" stays "2".
  EXPECT_EQ(xchgScopeSet(s, "a", "1"), 0) << "new";
  EXPECT_EQ(xchgScopeSet(s, "a", "2"), 1) << "changed";
  EXPECT_EQ(xchgScopeSet(s, "a", ""), 0);
  EXPECT_EQ(xchgScopeSet(s, "", "1"), 0);
  EXPECT_EQ(xchgScopeSet(s, nullptr, "1"), 0);
  EXPECT_EQ(xchgScopeSet(nullptr, "a", "1"), 0);
  EXPECT_EQ(scopeValue(s, "a"), "2");
  EXPECT_EQ(xchgScopePop(s), 0) << "level 1 does not close";
  // The field is set directly. Push gives the new level its own counter starting from 1, and pop
  // brings back 4.
  s->objectCounter = 4;
  EXPECT_EQ(xchgScopePush(s), 1);
  EXPECT_EQ(s->objectCounter, 1);
  // Setting the variable methodCounter writes the field. The change belongs to the level it was
  // made in, so pop restores 1.
  EXPECT_EQ(xchgScopeSet(s, "methodCounter", "12"), 1);
  EXPECT_EQ(s->methodCounter, 12);
  EXPECT_EQ(xchgScopePop(s), 1);
  EXPECT_EQ(s->objectCounter, 4) << "the outer level's numbering goes on";
  EXPECT_EQ(s->methodCounter, 1);
  xchgScopeFree(s);
}

TEST(XchgScope, LevelsStopAtTheLargestU16) {
  XchgScope* s = xchgScopeNew();
  int pushed = 0;
  while (xchgScopePush(s) == 1) ++pushed;
  EXPECT_EQ(pushed, kXchgScopeMaxLevel - 1);
  EXPECT_EQ(s->level, kXchgScopeMaxLevel);
  // Popping down to level 1 restores the first level's counter.
  while (xchgScopePop(s) == 1) {
  }
  EXPECT_EQ(s->level, 1);
  EXPECT_EQ(scopeValue(s, "objectCounter"), "1");
  xchgScopeFree(s);
}

TEST(XchgScope, CountingGivesIdsOnlyToElementsWithoutOne) {
  XchgScope* s = xchgScopeNew();
  XchgElement o{'o', nullptr, nullptr, nullptr, nullptr, -1, -1};
  XchgElement v{'v', nullptr, nullptr, nullptr, nullptr, -1, -1};
  // The first count gives the object the id "1" and returns 1. The second returns 0, as the object
  // now has an id, yet the counter still moves on, reaching 3 after both.
  EXPECT_EQ(xchgCountObject(s, &o), 1);
  EXPECT_STREQ(o.id, "1");
  EXPECT_EQ(xchgCountObject(s, &o), 0) << "has an id now";
  EXPECT_EQ(s->objectCounter, 3);
  // Counting an object as a method, or a variable as an object, gives 0 and leaves the method
  // counter at 1.
  EXPECT_EQ(xchgCountMethod(s, &o), 0) << "not a method";
  EXPECT_EQ(xchgCountObject(s, &v), 0);
  EXPECT_EQ(s->methodCounter, 1);
  // Clearing releases the id the count allocated.
  xchgElementClear(&o);
  xchgScopeFree(s);
}

TEST(XchgScope, DefaultVariableHandlerStoresAndAlwaysGoesOn) {
  XchgScope* s = xchgScopeNew();
  XchgElement v{'v', nullptr, nullptr, nullptr, nullptr, -1, -1};
  // A variable's value travels in its id, as "vprecision(6)" yields the name precision and the id
  // 6.
  v.name = memStrDup("precision");
  v.id = memStrDup("6");
  EXPECT_EQ(xchgDefaultVariable(&v, s, nullptr), 1);
  EXPECT_EQ(scopeValue(s, "precision"), "6");
  xchgElementClear(&v);
  EXPECT_EQ(xchgDefaultVariable(&v, s, nullptr), 1) << "nothing to store, the run goes on";
  xchgScopeFree(s);
}

namespace {
// A small point reader: "P" objects and compact "P" methods fill a point table; the variables
// "chrTab", "base" and "scale" set the codec as the point-list readers do.
struct PointReader {
  // Stays null until the test creates it with xchgPointTableGrow.
  XchgPointTable* table = nullptr;
  // Holds the codec settings as the variables last set them; they are applied before each method
  // decodes.
  std::string alphabet = xchgNumDefaultAlphabet;
  int base = 10;
  double scale = 1.0;
};
int pointVariable(XchgElement* e, XchgScope* scope, void* user) {
  auto* r = static_cast<PointReader*>(user);
  // The default handler still stores every variable; only the three names below also change the
  // codec.
  xchgDefaultVariable(e, scope, user);
  if (std::strcmp(e->name, "chrTab") == 0) r->alphabet = e->id;
  if (std::strcmp(e->name, "base") == 0) r->base = std::atoi(e->id);
  if (std::strcmp(e->name, "scale") == 0) r->scale = std::strtod(e->id, nullptr);
  return 1;
}
int pointObject(XchgElement* e, XchgScope*, void* user) {
  auto* r = static_cast<PointReader*>(user);
  XchgCoord c;
  // Coordinates default to "0", so "oP[3]( x[4] )" yields 4, 0, 0.
  xchgCoordPreset(&c, "0", "0", "0");
  xchgCoordParse(&c, e);
  // Objects go to row 0, at the column given by their id, and the set's result becomes the
  // handler's result.
  return xchgPointTableSet(r->table, 0, std::atoi(e->id), std::strtod(c.first[0], nullptr),
                           std::strtod(c.first[1], nullptr), std::strtod(c.first[2], nullptr));
}
int pointMethod(XchgElement* e, XchgScope*, void* user) {
  auto* r = static_cast<PointReader*>(user);
  // The codec is set on every method, since the variables before it may have changed the base and
  // the scale.
  xchgNumSetAlphabet(r->alphabet.c_str());
  xchgNumSetScaleBase(r->scale, r->base);
  std::vector<double> v;
  std::string text = e->attrs->value;
  std::size_t i = 0;
  // Splits the text into numbers. A number starts at any non-blank and runs until a blank, '*',
  // '+' or '-', so "+1A-1A* +10+0+1" gives "+1A", "-1A", "*", "+10", "+0" and "+1".
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && std::strchr(" *+-", text[j]) == nullptr) ++j;
    // With base 72 and scale 1000, "+1A" is 1*72+10 = 82 units and decodes to 0.082; the expected
    // points show "*" decoding to 0.
    v.push_back(xchgNumDecode(text.substr(i, j - i).c_str()));
    i = j;
  }
  // Values are taken in whole triples, each stored as point k/3+1 in the row given by the method
  // id; one or two values left over are dropped.
  for (std::size_t k = 0; k + 2 < v.size(); k += 3) {
    const int row = std::atoi(e->id);
    if (!xchgPointTableSet(r->table, row, static_cast<int>(k / 3) + 1, v[k], v[k + 1], v[k + 2])) {
      return 0;
    }
  }
  return 1;
}
}  // namespace

TEST_F(TempDirTest, XchgPointsAndCompactNumbersThroughHandlers) {
  writeFile("p.qdx", xchgtest::header() +
                         "oP[1]( x[1.5] y[-2] z[0.25] )\noP[3]( x[4] )\n"
                         "vbase(72)\nvscale(1000)\nmP[2](+1A-1A* +10+0+1)\n"
                         "vbase(10)\nvscale(1)\nmP[5](+7-8+9)\n");
  PointReader r;
  r.table = xchgPointTableGrow(nullptr, 1);
  XchgInterp* in = xchgInterpNew(&r, pointVariable, nullptr, nullptr);
  xchgInterpOnObject(in, "P", pointObject);
  xchgInterpOnMethod(in, "P", pointMethod);
  ASSERT_EQ(xchgInterpRun("p.qdx", in, nullptr), 1);
  struct Expected {
    int row;
    int col;
    double x;
    double y;
    double z;
  };
  // Row 2 holds the two points of the compact method. Row 5 holds the plain decimal one, read
  // after the base and the scale went back to 10 and 1.
  const Expected points[] = {{0, 1, 1.5, -2.0, 0.25},
                             {0, 3, 4.0, 0.0, 0.0},
                             {2, 1, 0.082, -0.082, 0.0},
                             {2, 2, 0.072, 0.0, 0.001},
                             {5, 1, 7.0, -8.0, 9.0}};
  double x = 0, y = 0, z = 0;
  for (const Expected& p : points) {
    ASSERT_EQ(xchgPointTableGet(r.table, p.row, p.col, &x, &y, &z), 1) << p.row << "," << p.col;
    EXPECT_DOUBLE_EQ(x, p.x) << p.row << "," << p.col;
    EXPECT_DOUBLE_EQ(y, p.y) << p.row << "," << p.col;
    EXPECT_DOUBLE_EQ(z, p.z) << p.row << "," << p.col;
  }
  EXPECT_EQ(xchgPointTableGet(r.table, 4, 1, &x, &y, &z), 0) << "a row without points";
  xchgInterpFree(in);
  xchgPointTableFree(r.table);
  // The codec settings are global, so they are reset here.
  xchgNumResetState();
}

// The fuzzing seeds are valid files: each reads to its end without a lexical error.
TEST(XchgInterp, FuzzSeedsReadWithoutError) {
  const std::string dir = std::string(QDMILL_SOURCE_DIR) + "/fuzz/corpus/xchg/";
  int files = 0;
  for (const char* name :
       {"contour.qdx", "polyhedron.qdx", "scopes.qdx", "long_method.qdx", "tool.qdx"}) {
    Log log;
    XchgInterp* in = xchgInterpNew(&log, nullptr, nullptr, nullptr);
    // Every object type the seed files use is registered, so each file yields log entries.
    for (const char* type : {"L", "A", "M", "P", "Contour", "Tool", "POF", "Face", "Pset"}) {
      xchgInterpOnObject(in, type, logElement);
    }
    // The trace is off, so method names followed by blanks write no trace file.
    xchgLexSetTrace(0);
    EXPECT_EQ(xchgInterpRun((dir + name).c_str(), in, nullptr), 1) << name;
    XchgLexError err{};
    xchgLexLastError(&err);
    // A lexical error also ends a run with 1, so only the error record tells a normal read apart.
    EXPECT_EQ(err.code, 0) << name << " line " << err.line;
    EXPECT_FALSE(log.empty()) << name;
    files += log.empty() ? 0 : 1;
    xchgInterpFree(in);
  }
  // Checks that all five seeds produced entries.
  EXPECT_EQ(files, 5);
}
