// The UTF-8 byte-order mark at the start of a text: passed over where it stands whole, and the
// stream left as it was where it does not, from a file and from a pipe; and the readers of job
// sources, parameter files and exchange files read a marked file as the same file without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/cfg_reader.h"
#include "framework/param_file.h"
#include "framework/param_list.h"
#include "framework/text_mark.h"
#include "framework/xchg_file.h"
#include "support/temp_dir.h"

using qdtest::TempDirTest;

namespace {
std::string rest(std::FILE* f) {
  std::string s;
  for (int c; (c = std::getc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

struct MarkCase {
  const char* what;
  std::string text;
  int skipped;       // what textSkipByteOrderMark answers
  std::string left;  // what the stream reads after it
};
const MarkCase kMarkCases[] = {
    {"empty", "", 0, ""},
    {"plain text", "polySource := a.stl\n", 0, "polySource := a.stl\n"},
    {"the mark alone", "\xef\xbb\xbf", 1, ""},
    {"the mark and text", "\xef\xbb\xbf*APPROX a.stl\n", 1, "*APPROX a.stl\n"},
    {"the first byte only", "\xef", 0, "\xef"},
    {"two bytes of it", "\xef\xbbx", 0, "\xef\xbbx"},
    {"two marks", "\xef\xbb\xbf\xef\xbb\xbfx", 1, "\xef\xbb\xbfx"},
};
}  // namespace

TEST_F(TempDirTest, ByteOrderMarkSkippedFromAFile) {
  for (const MarkCase& c : kMarkCases) {
    qdtest::writeFile("t.txt", c.text);
    std::FILE* f = std::fopen("t.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(textSkipByteOrderMark(f), c.skipped) << c.what;
    EXPECT_EQ(rest(f), c.left) << c.what;
    std::fclose(f);
  }
  EXPECT_EQ(textSkipByteOrderMark(nullptr), 0);
}

// A pipe cannot be put back: the bytes read are pushed back instead.
TEST(TextMark, ByteOrderMarkSkippedFromAPipe) {
  for (const MarkCase& c : kMarkCases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], c.text.data(), c.text.size()), static_cast<ssize_t>(c.text.size()));
    ::close(fds[1]);
    std::FILE* f = ::fdopen(fds[0], "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(textSkipByteOrderMark(f), c.skipped) << c.what;
    EXPECT_EQ(rest(f), c.left) << c.what;
    std::fclose(f);
  }
}

TEST(TextMark, LengthAtTheStartOfAText) {
  EXPECT_EQ(textByteOrderMarkLength("\xef\xbb\xbfX1"), 3u);
  EXPECT_EQ(textByteOrderMarkLength("X1\xef\xbb\xbf"), 0u);
  EXPECT_EQ(textByteOrderMarkLength("\xef\xbb"), 0u);
  EXPECT_EQ(textByteOrderMarkLength(nullptr), 0u);
}

// The first key of a marked source was "<mark>polySource" (".pcf": not a parameter; ".CFG": no
// "*KEY" line), and a marked exchange file had no banner: each reads as without the mark.
TEST_F(TempDirTest, ReadersTakeAMarkedFileAsTheFileWithoutIt) {
  const std::string mark = "\xef\xbb\xbf";
  qdtest::writeFile("plain.pcf", "polySource := part.stl\ntoolDiameter := 10\n");
  qdtest::writeFile("marked.pcf", mark + "polySource := part.stl\ntoolDiameter := 10\n");
  qdtest::writeFile("plain.CFG", "*APPROX part.stl\n*FRRADIUS 5\n");
  qdtest::writeFile("marked.CFG", mark + "*APPROX part.stl\n*FRRADIUS 5\n");
  const auto entries = [](ParamNode* list) {
    std::string s;
    for (const ParamNode* n = list; n != nullptr; n = n->next) {
      s += std::string(n->name) + "=" + (n->value != nullptr ? n->value : "") + ";";
    }
    parListFree(list);
    return s;
  };
  EXPECT_EQ(entries(parLoadFile(nullptr, "marked.pcf", kParKindSource)),
            entries(parLoadFile(nullptr, "plain.pcf", kParKindSource)));
  EXPECT_EQ(entries(cfgLoadFile(nullptr, "marked.CFG", kParKindSource)),
            entries(cfgLoadFile(nullptr, "plain.CFG", kParKindSource)));
  EXPECT_EQ(parLoadFaultCount(), 0);

  const std::string body = "qdmill exchange file\nqDX-Version: 1.0\nGeometry\ntester\n\n{\n}\n";
  qdtest::writeFile("marked.qdx", mark + body);
  XchgHeader h{};
  std::FILE* f = xchgOpen("marked.qdx", &h);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(h.kind, nullptr);
  EXPECT_STREQ(h.kind, "Geometry");
  XchgElement e{};
  EXPECT_EQ(xchgNextElement(f, &e), 1);
  EXPECT_EQ(e.kind, '{');
  EXPECT_EQ(xchgLexLine(), 6);  // lines count as in the file
  xchgElementClear(&e);
  xchgHeaderFree(&h);
  xchgClose(f);
}
