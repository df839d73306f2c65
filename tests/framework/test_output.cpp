// Output layers and records: sorted registration, dispatch to writers and listeners by output
// mode, message 312 once per run, modal moves, the tool axis, and fields cut to their size.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework/memory.h"
#include "framework/output.h"
#include "framework/output_records.h"
#include "framework/param_list.h"
#include "test_record.h"

using namespace qdtest;

namespace {
// Records that reach a writer are copied here by keep. A function-local static makes the vector
// exist before the static listener below is installed, and every test shares it.
std::vector<OutputRecord>& got() {
  static std::vector<OutputRecord> g;
  return g;
}
std::vector<std::string>& trace() {
  static std::vector<std::string> t;
  return t;
}
// Returns 1, and cycEmit passes a writer's result back to its caller, so an emit on a registered,
// enabled layer returns 1 in the record tests.
int keep(CycleRecord*, OutputRecord* r) {
  got().push_back(*r);
  return 1;
}
// The two writers return different numbers, so a cycEmit result shows which one ran: 5 for textW
// and 6 for exchW.
int textW(CycleRecord*, OutputRecord*) {
  trace().push_back("text");
  return 5;
}
int exchW(CycleRecord*, OutputRecord*) {
  trace().push_back("exchange");
  return 6;
}
// The user pointer given to cycAddListener is appended to the tag, so a trace entry such as "A1"
// names both the listener and the pointer it was called with. Listeners return 0, and cycEmit
// still returns the writer's number.
int listenA(CycleRecord*, OutputRecord*, void* u) {
  trace().push_back(std::string("A") + static_cast<const char*>(u));
  return 0;
}
int listenB(CycleRecord*, OutputRecord*, void* u) {
  trace().push_back(std::string("B") + static_cast<const char*>(u));
  return 0;
}
// Every test starts with nothing captured, whichever test ran before it in the process.
class CaptureReset : public ::testing::EmptyTestEventListener {
  // Clearing at each test start keeps one test's captures from leaking into the next test's
  // counts.
  void OnTestStart(const ::testing::TestInfo&) override {
    got().clear();
    trace().clear();
  }
};
// The initializer runs during static initialisation, before any test starts. Googletest takes
// ownership of the appended listener.
const bool kCaptureResetInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CaptureReset);
  return true;
}();
// Walks the layer list from its head, so the vector shows the order the list keeps.
std::vector<int> layerNumbers(const CycleRecord& r) {
  std::vector<int> out;
  for (const OutputLayer* l = r.layers; l != nullptr; l = l->next) out.push_back(l->layer);
  return out;
}
}  // namespace

// Layers 31, 0 and 10 are added out of order and read back as 0, 10, 31. Each registration logs
// the pair 131, 139. Registering 10 again swaps its writers but keeps both the single entry and
// its listener.
TEST(Layers, SortedOnceEachAndReRegistrationKeepsListeners) {
  testLog() = {};
  CycleRecord r = testRecord();
  ASSERT_EQ(cycRegisterLayer(&r, 31, textW, exchW, 1), 1);
  ASSERT_EQ(cycRegisterLayer(&r, 0, textW, exchW, 1), 1);
  ASSERT_EQ(cycRegisterLayer(&r, 10, textW, exchW, 1), 1);
  EXPECT_EQ(layerNumbers(r), (std::vector<int>{0, 10, 31}));
  EXPECT_EQ(testLog().events, (std::vector<int>{131, 139, 131, 139, 131, 139}));
  char u[] = "1";
  ASSERT_EQ(cycAddListener(&r, 10, listenA, u, nullptr, nullptr), 1);
  ASSERT_EQ(cycRegisterLayer(&r, 10, exchW, textW, 1), 1);
  EXPECT_EQ(layerNumbers(r), (std::vector<int>{0, 10, 31}));
  OutputRecord rec{};
  // With the first-output flag cleared, this emit only exercises the writers and the listener.
  r.firstOutputPending = 0;
  // The swapped writers make exchW the text-mode writer, so the result is 6. The trace shows the
  // writer runs before listener A with user "1".
  EXPECT_EQ(cycEmit(&r, 10, &rec), 6) << "the new text writer";
  EXPECT_EQ(trace(), (std::vector<std::string>{"exchange", "A1"}));
  // cycAddListener returns 0 when no layer has that number, and also when the function is null.
  EXPECT_EQ(cycAddListener(&r, 11, listenA, u, nullptr, nullptr), 0) << "layer not registered";
  EXPECT_EQ(cycAddListener(&r, 10, nullptr, u, nullptr, nullptr), 0) << "no function";
  cycFreeLayers(&r);
  EXPECT_EQ(r.layers, nullptr);
}

// memTestFailAt(1) makes the next allocation fail, and memTestFailAt(0) turns that off again.
// After a failed registration and a failed listener add, the list still holds only layer 5 with no
// listeners.
TEST(Layers, MemoryFailureLeavesTheListAsItWas) {
  CycleRecord r;
  cycRegisterLayer(&r, 5, textW, nullptr, 1);
  memTestFailAt(1);
  EXPECT_EQ(cycRegisterLayer(&r, 6, textW, nullptr, 1), 0);
  memTestFailAt(1);
  EXPECT_EQ(cycAddListener(&r, 5, listenA, nullptr, nullptr, nullptr), 0);
  memTestFailAt(0);
  EXPECT_EQ(layerNumbers(r), std::vector<int>{5});
  EXPECT_EQ(r.layers->listeners, nullptr);
  cycFreeLayers(&r);
}

// The first emit logs 312 even though layer 3 is not registered yet. Clearing the log afterwards
// shows that later emits never log it again.
TEST(Dispatch, FirstRecordSends312OnceWriterThenListenersByMode) {
  testLog() = {};
  trace().clear();
  CycleRecord r = testRecord();
  OutputRecord rec{};
  EXPECT_EQ(cycEmit(&r, 3, &rec), 0) << "no such layer";
  EXPECT_EQ(testLog().events, std::vector<int>{312}) << "312 even for an unregistered layer";
  cycRegisterLayer(&r, 3, textW, exchW, 1);
  // Registered with 0 as its last argument, layer 4 reaches no writer, and cycEmit returns 0 for
  // it.
  cycRegisterLayer(&r, 4, textW, exchW, 0);
  char one[] = "1";
  char two[] = "2";
  // Each cycAddListener call takes two pairs: a text-mode function with its user pointer, then an
  // exchange-mode pair. This call adds A with "1" for text mode and B with "2" for exchange mode.
  // The next call adds B with "1" for text mode only.
  cycAddListener(&r, 3, listenA, one, listenB, two);
  cycAddListener(&r, 3, listenB, one, nullptr, nullptr);
  testLog().events.clear();
  EXPECT_EQ(cycEmit(&r, 3, &rec), 5);
  EXPECT_EQ(cycEmit(&r, 4, &rec), 0) << "disabled layer";
  EXPECT_TRUE(testLog().events.empty()) << "312 only once";
  // In text mode, textW runs first, then the text-mode listeners in the order they were added: A1,
  // then B1.
  EXPECT_EQ(trace(), (std::vector<std::string>{"text", "A1", "B1"}));
  trace().clear();
  r.outputMode = kCycOutputExchange;
  EXPECT_EQ(cycEmit(&r, 3, &rec), 6);
  // In exchange mode exchW runs, and only B2 follows. The second listener has no exchange
  // function, so it does not run.
  EXPECT_EQ(trace(), (std::vector<std::string>{"exchange", "B2"}));
  cycFreeLayers(&r);
}

namespace {
// Every layer the record builders below use gets keep as both writers, so all records land in
// got(). The caller receives the layer list with the record and must free it with cycFreeLayers.
CycleRecord moveRecord() {
  CycleRecord r;
  r.firstOutputPending = 0;
  for (std::uint16_t l :
       {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{10}, std::uint16_t{11}, std::uint16_t{12},
        std::uint16_t{31}, std::uint16_t{32}, std::uint16_t{41}, std::uint16_t{42}}) {
    cycRegisterLayer(&r, l, keep, keep, 1);
  }
  got().clear();
  return r;
}
}  // namespace

TEST(Records, ModalMovesCompareTheirTexts) {
  CycleRecord r = moveRecord();
  double lx = 1, ly = 2, lz = 3, lu = 0, lv = 0, lw = 1;
  // 3.0000004 gives the same text as the last z of 3, so nothing is sent and lz keeps 3. With
  // 3.000001 the text changes, which sends a record with only setZ raised, followed by its 4007
  // twin.
  EXPECT_EQ(cycFeed3D(&r, &lx, &ly, &lz, 1, 2, 3.0000004, &lu, &lv, &lw, 0, 0, 1), 0);
  EXPECT_TRUE(got().empty()) << "same texts: nothing";
  EXPECT_EQ(lz, 3) << "the last value stays when its text did not change";
  cycFeed3D(&r, &lx, &ly, &lz, 1, 2, 3.000001, &lu, &lv, &lw, 0, 0, 1);
  ASSERT_EQ(got().size(), 2u);
  EXPECT_EQ(got()[0].type, 3114);
  EXPECT_EQ(got()[1].type, 4007);
  EXPECT_EQ(got()[0].modal.setX, 0);
  EXPECT_EQ(got()[0].modal.setZ, 1);
  EXPECT_EQ(got()[0].modal.z, 3.000001);
  EXPECT_EQ(lz, 3.000001);
  got().clear();
  // Only u changes here (0 to 0.5), so exactly one set flag is raised. The record still carries w
  // = 1 from the last values.
  cycRapid3D(&r, &lx, &ly, &lz, 1, 2, 3.000001, &lu, &lv, &lw, 0.5, 0, 1);
  ASSERT_EQ(got().size(), 2u);
  EXPECT_EQ(got()[0].type, 3109);
  EXPECT_EQ(got()[1].type, 4019);
  const OutputModalForm& m = got()[0].modal;
  EXPECT_EQ(m.setU + m.setV + m.setW + m.setX + m.setY + m.setZ, 1);
  EXPECT_EQ(m.setU, 1);
  EXPECT_EQ(m.u, 0.5);
  EXPECT_EQ(m.w, 1);
  cycFreeLayers(&r);
}

// Each explicit move sends a layer-31 record (31xx) and then its G-code twin (40xx). Both arcs
// give 3121, and the twin's number follows the direction: 1 gives 4008 and -1 gives 4009.
TEST(Records, ExplicitMovesGoToLayer31ThenTheirGCodeTwin) {
  CycleRecord r = moveRecord();
  cycRapidXY(&r, 1, 2);
  cycFeedZ(&r, -3);
  cycFeedXYZ(&r, 4, 5, 6);
  cycArcXY(&r, 1, 7, 8, 9, 10);
  cycArcXY(&r, -1, 7, 8, 9, 10);
  std::vector<int> types;
  for (const auto& g : got()) types.push_back(g.type);
  EXPECT_EQ(types, (std::vector<int>{3101, 4001, 3112, 4005, 3113, 4006, 3121, 4008, 3121, 4009}));
  EXPECT_EQ(got()[0].move.y, 2);
  EXPECT_EQ(got()[1].nc.y, 2);
  EXPECT_EQ(got()[2].move.z, -3);
  EXPECT_EQ(got()[6].arc.cy, 10);
  EXPECT_EQ(got()[7].nc.j, 10);
  cycFreeLayers(&r);
}

// "demoSquareSide := 1e400" wrote "G1 Xinf Y0": a record whose numbers are not all finite reaches
// no writer and no host; the run fails with message 1108 instead. Fields the record's type does
// not use may hold anything.
TEST(Records, NonFiniteCoordinatesNeverReachAWriter) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<int(CycleRecord*)> send;
    std::size_t kept;  // records that reached the writer of layer 31, 32 or 42
  };
  double lx = 0, ly = 0, lz = 0, lu = 0, lv = 0, lw = 0;
  const Case cases[] = {
      {"rapid x inf", [](CycleRecord* r) { return cycRapidXY(r, inf, 0); }, 0},
      {"feed z nan", [](CycleRecord* r) { return cycFeedZ(r, nan); }, 0},
      {"arc centre -inf", [](CycleRecord* r) { return cycArcXY(r, 1, 1, 1, -inf, 0); }, 0},
      {"modal nan",
       [&](CycleRecord* r) {
         return cycFeed3D(r, &lx, &ly, &lz, 1, nan, 1, &lu, &lv, &lw, 0, 0, 0);
       },
       0},
      {"collision mark", [](CycleRecord* r) { return cycCollisionPoint(r, 0, nan, 0); }, 0},
      {"finite", [](CycleRecord* r) { return cycFeedXY(r, 1e300, -1e300); }, 2},
  };
  // Each case gets a fresh record. The run is marked failed exactly when nothing reached a writer,
  // and no record of type 101 is ever passed on. cycRunFailClear resets the mark before the next
  // case.
  for (const Case& c : cases) {
    CycleRecord r = moveRecord();
    got().clear();
    c.send(&r);
    EXPECT_EQ(got().size(), c.kept) << c.what;
    for (const OutputRecord& g : got()) EXPECT_NE(g.type, 101) << c.what;
    EXPECT_EQ(cycRunFailed(&r), c.kept == 0 ? 1 : 0) << c.what;
    EXPECT_EQ(r.status, c.kept == 0 ? kCycStatusFailed : 0) << c.what;
    cycRunFailClear(&r);
    cycFreeLayers(&r);
  }
  // An unused field of the form may be anything: a z move does not look at x.
  CycleRecord r = moveRecord();
  // A hand-built z move is emitted directly on layer 31. The NaN sits in x, which a 3112 record
  // does not use, so the emit returns keep's 1 and the run does not fail.
  OutputRecord z{};
  z.type = 3112;
  z.move.x = nan;
  z.move.z = 1;
  EXPECT_EQ(cycEmit(&r, 31, &z), 1);
  EXPECT_EQ(cycRunFailed(&r), 0);
  // The number of a call argument is a text: "inf" is refused there too, naming the argument.
  EXPECT_EQ(cycSendCallArg(&r, "depth", inf), 0);
  EXPECT_EQ(cycRunFailed(&r), 1);
  cycRunFailClear(&r);
  cycFreeLayers(&r);
}

// The tool direction is sent as a 3131 text record named "toolAxis", with its components joined by
// commas.
TEST(Records, ToolAxisThroughTheFrames) {
  CycleRecord r = moveRecord();
  cycSendFrameToolAxis(&r, 0, 0, 1);
  ASSERT_EQ(got().size(), 1u);
  EXPECT_EQ(got()[0].type, 3131);
  EXPECT_STREQ(got()[0].text.name, "toolAxis");
  EXPECT_STREQ(got()[0].text.text, "0,0,1");
  got().clear();
  // a tool frame tilted 90 degrees about x, with an origin that must not matter
  r.tool.m[5] = 0;
  r.tool.m[6] = -1;
  r.tool.m[9] = 1;
  r.tool.m[10] = 0;
  r.tool.m[3] = 50;
  cycSendFrameToolAxis(&r, 0, 0, 2);
  ASSERT_EQ(got().size(), 1u);
  EXPECT_STREQ(got()[0].text.text, "0,-1,0");
  got().clear();
  // A zero direction returns 0 and sends nothing.
  EXPECT_EQ(cycSendFrameToolAxis(&r, 0, 0, 0), 0);
  EXPECT_TRUE(got().empty());
  cycFreeLayers(&r);
}

// Each text is cut to its field. A 2000-character input comes out as 254 characters for part data,
// 255 for a text name, 519 for a text, and 775 for a single text. cycSetLocal sends two records: a
// text record and a 203.
TEST(Records, TextsAreCutToTheirFields) {
  CycleRecord r = moveRecord();
  const std::string longText(2000, 'k');
  cycBeginPart(&r, 7, longText.c_str(), "use");
  cycSetLocal(&r, longText.c_str(), longText.c_str());
  cycSendLiteralNc(&r, longText.c_str());
  ASSERT_EQ(got().size(), 4u);
  EXPECT_EQ(got()[0].type, 5001);
  EXPECT_EQ(got()[0].part.kind, 1);
  EXPECT_EQ(got()[0].part.number, 7);
  EXPECT_EQ(std::string(got()[0].part.data).size(), 254u);
  EXPECT_STREQ(got()[0].part.usage, "use");
  EXPECT_EQ(std::string(got()[1].text.name).size(), 255u);
  EXPECT_EQ(std::string(got()[1].text.text).size(), 519u);
  EXPECT_EQ(got()[2].type, 203);
  EXPECT_EQ(std::string(got()[2].text.text).size(), 519u);
  EXPECT_EQ(got()[3].type, 4101);
  EXPECT_EQ(std::string(got()[3].single).size(), 775u);
  got().clear();
  cycClearPart(&r, 7);
  ASSERT_EQ(got().size(), 1u);
  EXPECT_EQ(got()[0].type, 5003);
  EXPECT_EQ(got()[0].part.kind, 1);
  EXPECT_EQ(got()[0].part.number, 7);
  cycFreeLayers(&r);
}

TEST(Records, SmallBuildersTable) {
  CycleRecord r = moveRecord();
  // comment_2 is missing, so only comment_1 and comment_3 are sent, and cycSendComments returns 2.
  r.params = parListSet(r.params, "lastComment", "3", 21);
  r.params = parListSet(r.params, "comment_1", "first", 21);
  r.params = parListSet(r.params, "comment_3", "third", 21);
  EXPECT_EQ(cycSendComments(&r), 2);
  cycBeginContour(&r, "c1", "note", "u1");
  // An empty note leaves the cmnt[...] part out of the contour text, as the expected table shows.
  cycBeginContour(&r, "c2", "", "u2");
  cycEndContour(&r);
  cycAuxFirstPoint(&r, 1, 2, 3);
  cycSendCallArg(&r, "depth", 2.5);
  cycSendAliasDef(&r, "a", "b", "c", "");
  cycBegin5Axis(&r);
  cycEnd5Axis(&r);
  cycSendToolText(&r, "T1");
  // An empty literal and a context without a name each return 0 and send nothing, so neither
  // appears in the table.
  EXPECT_EQ(cycSendLiteralNc(&r, ""), 0);
  EXPECT_EQ(cycBeginContext(&r, "", "d", "u"), 0);
  cycBeginContext(&r, "ctx", "d", "");
  cycClearAll(&r);
  cycMoveKindPath(&r);
  cycCollisionPoint(&r, 4, 5, 6);
  parListFree(r.params);
  r.params = nullptr;
  struct Expect {
    int type;
    std::string a;  // name, single text or part name
    std::string b;  // text
  };
  const std::vector<Expect> expected = {{1001, "first", ""},
                                        {1001, "third", ""},
                                        {3001, "c1", "cmnt[note] u[u1]"},
                                        {3001, "c2", "u[u2]"},
                                        {3002, "", ""},
                                        {3103, "", ""},
                                        {301, "arg", "F:\"depth\":=2.5"},
                                        {301, "aliasDef", "a,b,c,1"},
                                        {301, "tr", "5X"},
                                        {301, "tr", "5X0"},
                                        {3199, "T1", ""},
                                        {5001, "ctx", ""},
                                        {5004, "", ""},
                                        {5005, "", ""},
                                        {7001, "", ""}};
  ASSERT_EQ(got().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const OutputRecord& g = got()[i];
    EXPECT_EQ(g.type, expected[i].type) << i;
    // Record types fill different forms of the record, so each type is checked in the field it
    // uses. 5004, 5005 and 7001 are checked after the loop, by index.
    if (g.type == 1001 || g.type == 3199) {
      EXPECT_EQ(std::string(g.single), expected[i].a) << i;
    } else if (g.type == 5001) {
      EXPECT_EQ(std::string(g.part.name), expected[i].a);
      EXPECT_EQ(g.part.kind, 4);
    } else if (g.type != 5005 && g.type != 7001 && g.type != 5004) {
      EXPECT_EQ(std::string(g.text.name), expected[i].a) << i;
      EXPECT_EQ(std::string(g.text.text), expected[i].b) << i;
    }
  }
  // cycAuxFirstPoint(1, 2, 3) puts its third number into move.z of the 3103 record.
  EXPECT_EQ(got()[5].move.z, 3);
  EXPECT_EQ(got()[13].part.kind, 115);
  EXPECT_EQ(got()[14].mark.zero, 0);
  // cycCollisionPoint(4, 5, 6) puts its second number at mark.p[2][1].
  EXPECT_EQ(got()[14].mark.p[2][1], 5);
  cycFreeLayers(&r);
}
