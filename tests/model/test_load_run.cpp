// Whole roughing runs of parts whose files the loaders mend or refuse: the run's moves and its
// messages, the moves judged by the independent toolpath checker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycles/rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "test_stl_writers.h"

namespace {

namespace gen = qdtest::gen;

using qdtest::kBoxTop;
using qdtest::kPlateTop;

// The box on the plate (rough_job.h), with `copies` copies of its facets after them, turned and
// every other one the other way round.
gen::Mesh boxOnPlate(int copies) {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, 0}, {60, 40, kPlateTop});
  gen::detail::box(m, {20, 15, kPlateTop}, {40, 25, kBoxTop});
  const std::size_t n = m.tris.size();
  for (int i = 0; i < copies; ++i) {
    const gen::Tri& t = m.tris[static_cast<std::size_t>(i) % n];
    const int k = i % 3;
    gen::Tri c{{t.v[k], t.v[(k + 1) % 3], t.v[(k + 2) % 3]}};
    if (i % 2 == 1) std::swap(c.v[1], c.v[2]);
    m.tris.push_back(c);
  }
  return m;
}

// A part file with a thousand copies of its facets (a broken export) roughs with the moves of the
// part alone, and the run says once how many copies its load removed. The copies were kept, and
// every drop tested each of them: a million made the run take minutes and gigabytes.
TEST(LoadRun, RepeatedFacetsGiveThePartsMovesAndOneNote) {
  qdtest::ScopedTempDir dir;
  const gen::Mesh alone = boxOnPlate(0);
  ASSERT_TRUE(gen::writeStl("part.stl", alone, gen::Encoding::kBinary));
  // Two levels around the box: enough moves to compare, cheap to run.
  qdtest::writeRoughJob("alone", 10, 6, 15);
  const tpc::Path plain = qdtest::checkedRoughRun("alone", 10);
  ASSERT_FALSE(plain.moves.empty());
  EXPECT_TRUE(qdtest::messagesOf(plain, 1110).empty());

  ASSERT_TRUE(gen::writeStl("part.stl", boxOnPlate(1000), gen::Encoding::kBinary));
  qdtest::writeRoughJob("copied", 10, 6, 15);
  const tpc::Path copied = qdtest::checkedRoughRun("copied", 10);
  ASSERT_EQ(copied.moves.size(), plain.moves.size());
  for (std::size_t i = 0; i < plain.moves.size(); ++i) {
    const tpc::Move &a = plain.moves[i], &b = copied.moves[i];
    ASSERT_TRUE(a.kind == b.kind && a.from.x == b.from.x && a.from.y == b.from.y &&
                a.from.z == b.from.z && a.to.x == b.to.x && a.to.y == b.to.y && a.to.z == b.to.z &&
                a.turn == b.turn && a.cx == b.cx && a.cy == b.cy)
        << "move " << i << " (POF lines " << a.line << " and " << b.line << ")";
  }
  EXPECT_EQ(qdtest::messagesOf(copied, 1110),
            std::vector<std::string>{
                "1110,part.stl: 1000 duplicate facets (the corners of an earlier facet again) "
                "passed over at load, " +
                std::to_string(alone.tris.size()) + " kept"});
}

// Every message of the run (the layer-0 "error" records) but the set-up's note of the tilt angle
// (7102, sent before the model is read), in order.
std::vector<std::string> allMessages(const tpc::Path& path) {
  std::vector<std::string> out;
  for (const tpc::Pass& p : path.passes) {
    for (const tpc::Layer0Record& e : p.errors) {
      if (e.text.rfind("7102,", 0) != 0) out.push_back(e.text);
    }
  }
  return out;
}

// A refused part file ends the run with its one message, 1107 naming the file and the line or
// facet (a blank line before a bad line is no fault). A bad vertex line was followed by a second
// "509: No Model File"; text after a vertex line's numbers and a fourth vertex line were read
// without a word; a facet without "endloop" was lost with warning 1100 (its three open edges); a
// corner at 1e9, text or binary, was passed over with note 1110 as a facet without area; an empty
// model's true 1107 was followed by a false 1184 ("1e+09 x 1e+09 tool diameters").
TEST(LoadRun, ARefusedPartFileIsToldOnce) {
  qdtest::ScopedTempDir dir;
  const std::string head = "solid x\nfacet normal 0 0 1\n\nouter loop\n";
  const std::string ends = "endloop\nendfacet\nendsolid\n";
  std::vector<Tri3D> far = qdtest::roofMesh();
  far[1].v[0].z = 1e9;
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // the key that names the part and the part, then the reason
  const std::string bad =
      "1107,*APPROX part.stl: bad vertex line in a text facet (not \"vertex\" and three numbers) ";
  const std::string beyond =
      "1107,*APPROX part.stl: corner beyond any machine's travel (a coordinate above 1e8 in "
      "magnitude) at ";
  const Case cases[] = {
      {"two_numbers", head + "vertex 0 0 0\nvertex 1 0\nvertex 0 1 0\n" + ends, bad + "at line 6"},
      {"word_after", head + "vertex 0 0 0 abc\nvertex 1 0 0\nvertex 0 1 0\n" + ends,
       bad + "at line 5"},
      {"letters_joined", head + "vertex 0 0 0\nvertex 1 0 0abc\nvertex 0 1 0\n" + ends,
       bad + "at line 6"},
      {"fourth_number", head + "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0 7\n" + ends,
       bad + "at line 7"},
      {"fourth_vertex", head + "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 1 1 0\n" + ends,
       "1107,*APPROX part.stl: a fourth vertex line in a text facet (a facet has three) at line 8"},
      {"no_endloop", head + "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\nendsolid\n",
       "1107,*APPROX part.stl: a text facet without \"endloop\" after its three vertex lines at "
       "line 8"},
      {"far_text", head + "vertex 0 0 0\nvertex 1e9 0 0\nvertex 0 1 0\n" + ends, beyond + "line 6"},
      {"far_binary", qdtest::binaryStl(far, false), beyond + "facet 2"},
      {"empty", "solid x\nendsolid x\n",
       "1107,*APPROX part.stl: no facet in the file, the model is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qdtest::writeFile("part.stl", c.bytes);
    qdtest::writeRoughJob(c.name, 10, 4, 15);
    EXPECT_EQ(qdtest::runRoughJob(c.name), 1);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, std::string(c.name) + ".pof", tpc::Tool::flat(5))));
    EXPECT_TRUE(path.moves.empty());
    EXPECT_EQ(allMessages(path), std::vector<std::string>{c.message});
  }
}

// A part far too large for its tool (here 200000 x 100000 tool diameters, as a scaled-up part
// gives) was told "767: model file probably damaged" and then a bare "1184": one refusal now
// names the part's size in tool diameters, the grid's limit and the key to change.
TEST(LoadRun, APartTooLargeForTheToolIsRefusedOnceByItsSize) {
  qdtest::ScopedTempDir dir;
  gen::Mesh m;
  gen::detail::box(m, {0, 0, 0}, {2e6, 1e6, 8});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
  qdtest::writeRoughJob("big", 10, 4, 15);
  EXPECT_EQ(qdtest::runRoughJob("big"), 1);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "big.pof", tpc::Tool::flat(5))));
  EXPECT_TRUE(path.moves.empty());
  const std::vector<std::string> refusals = qdtest::messagesOf(path, 1184);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].rfind("1184,*FRRADIUS 5: the part's region is 200", 0), 0u) << refusals[0];
  EXPECT_NE(refusals[0].find(" x 100"), std::string::npos) << refusals[0];
  EXPECT_NE(refusals[0].find("tool diameters, too large for the tool"), std::string::npos);
  EXPECT_NE(refusals[0].find("at most 268435456"), std::string::npos) << refusals[0];
  EXPECT_NE(refusals[0].find("a larger *FRRADIUS"), std::string::npos) << refusals[0];
  for (int other : {767, 509, 3003}) EXPECT_TRUE(qdtest::messagesOf(path, other).empty()) << other;
}

}  // namespace
