// Exchange lexer: header acceptance, the element grammar, escapes, long method texts read back
// from the file, and the error record of truncated and corrupt files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/memory.h"
#include "framework/xchg_file.h"
#include "framework/xchg_lexer.h"
#include "framework/xchg_number.h"
#include "support/temp_dir.h"
#include "test_xchg_support.h"

namespace {
using qdtest::TempDirTest;
using qdtest::writeFile;

// Every element of a text, rendered and joined by " | ", then "!<code>" when a lexical error ended
// the reading.
std::string lexAll(const std::string& text) {
  // The record is cleared first, so a code left by an earlier text is not reported for this one.
  xchgLexErrorClear();
  const char* cursor = text.c_str();
  // One element is reused for every read, since each read clears it first.
  XchgElement e{0, nullptr, nullptr, nullptr, nullptr, -1, -1};
  std::string out;
  while (xchgElementFromText(&cursor, &e) == 1) {
    if (!out.empty()) out += " | ";
    out += xchgtest::render(e);
  }
  // Releases the strings of the last element read.
  xchgElementClear(&e);
  XchgLexError err{};
  xchgLexLastError(&err);
  // For instance, a stray "x" after an element gives "o:L()!11".
  if (err.code != 0) out.append("!").append(std::to_string(err.code));
  return out;
}

// Reads the header of a file; returns the accept result and fills kind, creator and version.
struct HeaderRead {
  int accepted;
  std::string kind;
  std::string creator;
  int major;
  int minor;
};
HeaderRead readHeader(const std::string& text) {
  writeFile("h.qdx", text);
  std::FILE* f = std::fopen("h.qdx", "rb");
  XchgHeader h{nullptr, 0, 0, nullptr};
  HeaderRead r{xchgReadHeader(f, &h), h.kind ? h.kind : "<none>", h.creator ? h.creator : "<none>",
               h.major, h.minor};
  // The strings are copied into the result before the header is freed.
  xchgHeaderFree(&h);
  std::fclose(f);
  return r;
}

std::string banner() { return xchgBanner; }
}  // namespace

TEST_F(TempDirTest, XchgHeaderAcceptsVersionsUpToOnePointZeroOnly) {
  struct Case {
    std::string text;
    int accepted;
    int major;
    int minor;
  };
  const std::string b = banner();
  // Only versions up to 1.0 pass. An empty or unreadable version counts as 0.0 and passes, while
  // -1.0 and a major too large to hold both read as 65535 and are refused. A wrong-cased
  // "qdx-Version", text after the banner, another banner, a missing or unended kind line and an
  // empty file are refused too.
  const std::vector<Case> cases = {
      {b + "\nqDX-Version: 1.0\nGeometry\ncreator\n\n", 1, 1, 0},
      {b + "\nqDX-Version: 1.1\nGeometry\ncreator\n", 0, 1, 1},
      {b + "\nqDX-Version: 2.0\nGeometry\ncreator\n", 0, 2, 0},
      {b + "\nqDX-Version: 0.9\nGeometry\ncreator\n", 1, 0, 9},
      {b + "\nqDX-Version:\nGeometry\ncreator\n", 1, 0, 0},
      {b + "\nqDX-Version: x.y\nGeometry\ncreator\n", 1, 0, 0},
      {b + "\nqDX-Version: -1.0\nGeometry\ncreator\n", 0, 65535, 0},
      {b + "\nqDX-Version: 99999999999999999999.0\nGeometry\ncreator\n", 0, 65535, 0},
      {b + "\nqdx-Version: 1.0\nGeometry\ncreator\n", 0, 0, 0},
      {b + "x\nqDX-Version: 1.0\nGeometry\ncreator\n", 0, 0, 0},
      {"other banner\nqDX-Version: 1.0\nGeometry\ncreator\n", 0, 0, 0},
      {b + "\nqDX-Version: 1.0\nGeometry", 0, 1, 0},  // line 3 not ended
      {b + "\nqDX-Version: 1.0\n", 0, 1, 0},
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const HeaderRead r = readHeader(c.text);
    EXPECT_EQ(r.accepted, c.accepted) << c.text;
    EXPECT_EQ(r.major, c.major) << c.text;
    EXPECT_EQ(r.minor, c.minor) << c.text;
  }
}

TEST_F(TempDirTest, XchgHeaderSkipsLeadingBlanksAndEmptyLinesAndTrimsTrailingBlanks) {
  // Blanks and empty lines before the banner and between lines are skipped, and trailing blanks
  // and CRs are trimmed, while a blank inside the creator line stays.
  const HeaderRead r = readHeader("\n \t" + banner() + " \t\r\n\r\n  qDX-Version: 1.0\r\n" +
                                  "\ttemporary  \r\n\n  rupp 1.2 \t\r\n\r\noL()\n");
  EXPECT_EQ(r.accepted, 1);
  EXPECT_EQ(r.kind, "temporary");
  EXPECT_EQ(r.creator, "rupp 1.2");
  // A missing creator line leaves creator null.
  const HeaderRead noCreator = readHeader(banner() + "\nqDX-Version: 1.0\nGeometry\n");
  EXPECT_EQ(noCreator.accepted, 1) << "a missing creator line does not refuse the header";
  EXPECT_EQ(noCreator.creator, "<none>");
}

// A refused header once left its reader nothing to say but that the file was no exchange file
// of its kind: the refusal now keeps the file's line and what is wrong there, for the reader's
// message; an accepted header, or a later open that fails before any header, leaves none.
TEST_F(TempDirTest, XchgHeaderRefusalNamesTheLineAndWhatIsWrong) {
  const std::string b = banner();
  // Shared text of the messages for files that do not open with the banner.
  const std::string opens = ": an exchange file opens with the line \"qdmill exchange file\"";
  const std::string notBanner = "the first line is not \"qdmill exchange file\" but \"";
  struct Case {
    const char* what;
    std::string text;
    long line;
    std::string why;
  };
  const Case cases[] = {
      {"another banner", "robot boundary \nqDX-Version: 1.0\nGeometry\nrobot\n\n", 1,
       notBanner + "robot boundary\""},
      {"a banner after blank lines", "\n\r\n  Robot\nqDX-Version: 1.0\nGeometry\n", 3,
       notBanner + "Robot\""},
      {"binary bytes",
       std::string("\x7f"
                   "ELF\x02\x01\x01\n",
                   8),
       1, notBanner + "?ELF???\""},
      {"a long first line", std::string(60, 'b') + "\n", 1,
       notBanner + std::string(48, 'b') + "...\""},
      {"an empty file", "", 1, "the file is empty" + opens},
      {"no version line", b + "\nGeometry\nrobot\n\n", 2,
       "\"Geometry\" stands where the version line \"qDX-Version: 1.0\" belongs"},
      {"a version above 1.0", b + "\r\nqDX-Version: 1.1\r\nGeometry\r\n", 2,
       "version 1.1: this reader takes versions up to 1.0"},
      {"the banner alone", b + "\n", 2,
       "the file ends before its version line \"qDX-Version: 1.0\""},
      {"no kind line", b + "\nqDX-Version: 1.0\n\n", 4,  // where the reader stood at the end
       "the file ends before its kind line (\"Geometry\")"},
      {"a kind line without its end", b + "\nqDX-Version: 1.0\nGeometry", 3,
       "the file ends within its kind line"},
      {"accepted", b + "\nqDX-Version: 1.0\n\nGeometry\nrobot\n\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("h.qdx", c.text);
    XchgHeader h{nullptr, 0, 0, nullptr};
    // xchgOpen also reads the header and returns null when it refuses it.
    std::FILE* f = xchgOpen("h.qdx", &h);
    EXPECT_EQ(f != nullptr, c.line == 0);
    xchgClose(f);
    XchgHeaderRefusal refusal{};
    xchgHeaderLastRefusal(&refusal);
    EXPECT_EQ(refusal.line, c.line);
    EXPECT_EQ(std::string(refusal.what), c.why);
    if (c.line == 0) {
      EXPECT_EQ(xchgHeaderKindLine(), 4) << "the kind line after a blank line";
    }
    xchgHeaderFree(&h);
  }
  // a refusal is forgotten by the next open, even one that finds no file
  writeFile("h.qdx", "robot boundary\n");
  XchgHeader h{nullptr, 0, 0, nullptr};
  // The first open is refused and records a refusal; the second, which finds no file, clears it.
  ASSERT_EQ(xchgOpen("h.qdx", &h), nullptr);
  ASSERT_EQ(xchgOpen("missing.qdx", &h), nullptr);
  XchgHeaderRefusal refusal{};
  xchgHeaderLastRefusal(&refusal);
  EXPECT_EQ(refusal.line, 0);
  xchgHeaderFree(&h);
}

TEST(XchgLexer, ElementsOfSmallTexts) {
  struct Case {
    const char* text;
    const char* elements;
  };
  // An escape is a backslash and up to three decimal digits. "\065" and "\65" give 'A', "\0659"
  // gives 'A' then '9', and "\032x" gives a blank that value trimming drops, leaving "x". "\000"
  // and "\0", which give zero, and "\256", above 255, are errors. A value ends at ')', at a line
  // end or at the end of the text, and it keeps inner blanks. A ';' starts a comment to the line
  // end. A 0x1A byte between elements ends the text; inside a value it is an error. A raw byte
  // above 127 is an error, while the same byte escaped reads.
  const Case cases[] = {
      {"", ""},
      {"  \r\n\t ; only a comment", ""},
      {"vprecision(6) ; digits\n", "v:precision=6"},
      {"vname(abc\n", "v:name=abc"},
      {"vname(abc", "v:name=abc"},
      {"vname(\\041\\\\x)", "v:name=)\\x"},
      {"vname(\\06x)", "v:name=\x06x"},
      {"vname(\\65)", "v:name=A"},
      {"vname(\\065)", "v:name=A"},
      {"vname(\\0659)", "v:name=A9"},
      {"vname(\\))", "v:name=)"},
      {"v name ( a  b \t )", "v:name=a  b"},
      {"vname()x)", "v:name=x"},
      {"vname(\\032x)", "v:name=x"},
      {"vname(( [)", "!11"},
      {"vname( a(b )", "v:name=a(b"},
      {"v;", "!2"},
      {"v(", "!11"},
      {"vname[1](x)", "!11"},
      {"vname", "!1"},
      {"vname(", "!1"},
      {"oContour( )", "o:Contour()"},
      {"oL[]( x[/5] )", "o:L(x=/5)"},
      {"o Contour [ 1 2 ] ( x[ /1.5 ] t[  a b  ] )", "o:Contour[12](x=/1.5,t=  a b  )"},
      {"oL( x[1] ;note\ny[2] )", "o:L(x=1,y=2)"},
      {"oL( x[a[b] )", "!11"},
      {"oL( t[] k[] k2[ ] )", "o:L(t=,k,k2)"},
      {"oL( t[ a\nb] )", "!11"},
      {"oL( k[ \n a ] )", "o:L(k=a)"},
      {"oL( k[ a \n] )", "!11"},  // the line end ended the value; ']' is then out of place
      {"oL( x [1] y\n[2] )", "o:L(x=1,y=2)"},
      {"oL( x[1\\2] )", "o:L(x=1\\2)"},
      {"oL( x[1]y[2])", "o:L(x=1,y=2)"},
      {"oL( x; )", "!2"},
      {"o;", "!2"},
      {"oL ; note\n [3] ; more\n ( )", "o:L[3]()"},
      {"oL[a\n(x[1])", "o:L[a](x=1)"},
      {"oL[a\n](x[1])", "!11"},
      {"oL[a b](x[`])", "!11"},
      {"oL( x[1] ", "!1"},
      {"oL( x[1", "!1"},
      {"oL( ( )", "!11"},
      {"oL( x[1] ; note", "!1"},
      {"mP[3]( 1 2\r\n3 )", "m:P[3](= 1 2\n3 )"},
      {"mV()a/b)", "m:V(=a/b)"},
      {"mV(a(b)", "!11"},
      {"mV(", "!1"},
      {"{ } {", "{ | } | {"},
      {"oL() x", "o:L()!11"},
      {"oA(x[1]) \x1a oB()", "o:A(x=1)"},
      {"oA(x[1\x1a])", "!1"},
      {"oA(x[\xe4])", "!11"},
      {"vname(\\228)", "v:name=\xe4"},
      {"vname(\\000)", "!11"},
      {"vname(\\256)", "!11"},
      {"vname(\\0)", "!11"},
      {"va(1)\nob[2](c[3])\nmd[4](5)\n{\n}\n", "v:a=1 | o:b[2](c=3) | m:d[4](=5) | { | }"},
  };
  for (const Case& c : cases) EXPECT_EQ(lexAll(c.text), c.elements) << "text: " << c.text;
}

TEST(XchgLexer, TextCursorStopsJustAfterTheElementRead) {
  // "oL(x[1])" is 8 characters, so the cursor stops right after its ')' and before the blanks.
  const char* text = "oL(x[1])  oM()";
  const char* cursor = text;
  XchgElement e{0, nullptr, nullptr, nullptr, nullptr, -1, -1};
  ASSERT_EQ(xchgElementFromText(&cursor, &e), 1);
  EXPECT_EQ(cursor - text, 8);
  ASSERT_EQ(xchgElementFromText(&cursor, &e), 1);
  EXPECT_EQ(xchgtest::render(e), "o:M()");
  EXPECT_EQ(xchgElementFromText(&cursor, &e), 0);
  EXPECT_EQ(e.kind, 0) << "the element is cleared before each read";
  // A null cursor, or a cursor pointing at null, reads nothing.
  const char* none = nullptr;
  EXPECT_EQ(xchgElementFromText(&none, &e), 0);
  EXPECT_EQ(xchgElementFromText(nullptr, &e), 0);
  xchgElementClear(&e);
}

// Every byte value a text can hold passes through the escape rule and the variable-value reader.
TEST(XchgLexer, EscapedTextsOfEveryByteReadBackUnchanged) {
  std::string all;
  // Bytes 1 to 255 are used, since a zero byte would end the C string.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  // Backslashes and parentheses, which the escape must hide.
  std::vector<std::string> texts = {all, "\\\\(x)\\"};
  for (int c = 1; c < 256; ++c) texts.push_back(std::string("a") + static_cast<char>(c) + "b");
  for (const std::string& in : texts) {
    // Room for four characters per byte, a backslash and three digits, plus the terminator.
    std::string escaped(4 * in.size() + 1, '\0');
    const int n = xchgEscapeText(escaped.data(), escaped.size(), in.c_str());
    ASSERT_GT(n, 0);
    escaped.resize(static_cast<std::size_t>(n));
    for (char ch : escaped) {
      const auto u = static_cast<unsigned char>(ch);
      // The escaped text holds only printable ASCII and no parentheses, so it fits inside
      // "vtext(...)" without ending it.
      ASSERT_TRUE(u >= ' ' && u <= '~' && ch != '(' && ch != ')') << "escaped text is plain";
    }
    const std::string line = "vtext(" + escaped + ")\n";
    const char* cursor = line.c_str();
    XchgElement e{0, nullptr, nullptr, nullptr, nullptr, -1, -1};
    ASSERT_EQ(xchgElementFromText(&cursor, &e), 1) << escaped;
    // The value read back equals the bytes before escaping.
    EXPECT_EQ(std::string(e.id), in) << escaped;
    xchgElementClear(&e);
  }
}

TEST_F(TempDirTest, XchgLongMethodTextsAreFramedInTheFileAboveTheLimit) {
  // The lengths lie on both sides of kXchgLongMethodChars and far above it.
  for (const int length : {1, kXchgLongMethodChars - 1, kXchgLongMethodChars,
                           kXchgLongMethodChars + 1, 5000, 300000}) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>('0' + i % 10);
    // A line end inside the text checks that LF survives both paths.
    if (length > 10) text[5] = '\n';
    const std::string before = xchgtest::header() + "oA()\nmP[1](";
    // A CR stands right after '('. It is dropped from texts held in memory and kept between the
    // offsets.
    writeFile("m.qdx", before + "\r" + text + ")\noB()\n");
    XchgHeader h{nullptr, 0, 0, nullptr};
    std::FILE* f = xchgOpen("m.qdx", &h);
    ASSERT_NE(f, nullptr);
    XchgElement e{0, nullptr, nullptr, nullptr, nullptr, -1, -1};
    ASSERT_EQ(xchgNextElement(f, &e), 1);
    ASSERT_EQ(xchgNextElement(f, &e), 1);
    EXPECT_EQ(e.kind, 'm');
    // Up to kXchgLongMethodChars characters, the text arrives in attrs with no stream and offsets
    // of -1. Longer texts come with the stream and the offsets instead.
    if (length <= kXchgLongMethodChars) {
      ASSERT_NE(e.attrs, nullptr) << length;
      EXPECT_EQ(std::string(e.attrs->value), text) << "CR dropped, LF kept: " << length;
      EXPECT_EQ(e.stream, nullptr);
      EXPECT_EQ(e.textStart, -1);
      EXPECT_EQ(e.textEnd, -1);
    } else {
      EXPECT_EQ(e.attrs, nullptr) << length;
      EXPECT_EQ(e.stream, f);
      // textStart is the offset of the CR right after '('.
      EXPECT_EQ(e.textStart, static_cast<std::int64_t>(before.size()));
      // textEnd is one past ')': for length 5000 it is before.size() + 1 for the CR + 5000 + 1.
      EXPECT_EQ(e.textEnd, static_cast<std::int64_t>(before.size() + 1 + text.size() + 1));
      // The text read back from the file between the two offsets, without the closing ')'.
      const std::string file = qdtest::readFile("m.qdx");
      EXPECT_EQ(file.substr(e.textStart, e.textEnd - 1 - e.textStart), "\r" + text);
    }
    // The lexer stands after ')' again, so the next element reads normally.
    ASSERT_EQ(xchgNextElement(f, &e), 1) << "reading goes on after the method";
    EXPECT_EQ(xchgtest::render(e), "o:B()");
    EXPECT_EQ(xchgNextElement(f, &e), 0);
    XchgLexError err{};
    xchgLexLastError(&err);
    EXPECT_EQ(err.code, 0);
    xchgElementClear(&e);
    xchgHeaderFree(&h);
    xchgClose(f);
  }
}

TEST_F(TempDirTest, XchgLongMethodAtTheEndOfTheFileEndsThere) {
  const std::string before = xchgtest::header() + "mP(";
  writeFile("m.qdx", before + std::string(6000, '7'));
  XchgHeader h{nullptr, 0, 0, nullptr};
  std::FILE* f = xchgOpen("m.qdx", &h);
  ASSERT_NE(f, nullptr);
  XchgElement e{0, nullptr, nullptr, nullptr, nullptr, -1, -1};
  ASSERT_EQ(xchgNextElement(f, &e), 1);
  EXPECT_EQ(e.textStart, static_cast<std::int64_t>(before.size()));
  // With no ')', textEnd is the end of the file, before.size() + 6000.
  EXPECT_EQ(e.textEnd, static_cast<std::int64_t>(before.size() + 6000));
  xchgElementClear(&e);
  xchgHeaderFree(&h);
  xchgClose(f);
}

// A pipe cannot be read twice: its long method texts stay in memory instead of being lost.
TEST(XchgLexer, LongMethodFromAPipeIsKeptInMemory) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text(6000, 'k');
  const std::string body = "mP(" + text + ") oB()";
  // Closing the write end lets the reader meet the end after the body.
  ASSERT_EQ(::write(fds[1], body.data(), body.size()), static_cast<ssize_t>(body.size()));
  ::close(fds[1]);
  std::FILE* f = ::fdopen(fds[0], "rb");
  ASSERT_NE(f, nullptr);
  XchgElement e{0, nullptr, nullptr, nullptr, nullptr, -1, -1};
  // A pipe cannot seek back, so even a 6000-character text is kept in attrs with no stream.
  ASSERT_EQ(xchgLexElement(f, &e), 1);
  ASSERT_NE(e.attrs, nullptr);
  EXPECT_EQ(std::string(e.attrs->value), text);
  EXPECT_EQ(e.stream, nullptr);
  xchgElementClear(&e);
  ASSERT_EQ(xchgLexElement(f, &e), 1);
  EXPECT_EQ(xchgtest::render(e), "o:B()");
  xchgElementClear(&e);
  std::fclose(f);
}

TEST_F(TempDirTest, XchgTruncatedOrCorruptFileEndsLikeTheEndAndRecordsWhere) {
  struct Case {
    std::string body;
    int elements;  // read before the reading ends
    int code;
    std::int64_t offsetInBody;  // -1: the end of the body
    std::int64_t line;          // counted from the first header line
  };
  const std::string head = xchgtest::header();  // five lines
  const std::vector<Case> cases = {
      {"oL( x[1] )\noL( x[2", 1, kXchgErrEnd, -1, 7},
      {"oL( x[1] )\r\noL( x[2] )\r\noL( x[\x80] )\n", 2, kXchgErrByte, 30, 8},
      {"oL( x[1] )\n\n  oL( y[\x1a] )\noL( x[2] )\n", 1, kXchgErrEnd, 20, 8},
      {"oL()\nvname(\\999)\n", 1, kXchgErrByte, 14, 7},
      {"oL()\n\noL( x; )\n", 1, kXchgErrName, 11, 8},
      {"oL()\n; a comment at the end", 1, 0, 0, 0},
      {"oL()\n\x1a garbage ((((", 1, 0, 0, 0},
      // A backslash before a zero byte gave a value cut short at that byte ("a" for "a\<0>b").
      {std::string("oL()\nvname(a\\\0b)\noL()\n", 22), 1, kXchgErrByte, 13, 7},
  };
  for (const Case& c : cases) {
    writeFile("t.qdx", head + c.body);
    XchgHeader h{nullptr, 0, 0, nullptr};
    std::FILE* f = xchgOpen("t.qdx", &h);
    ASSERT_NE(f, nullptr);
    XchgElement e{0, nullptr, nullptr, nullptr, nullptr, -1, -1};
    int read = 0;
    while (xchgNextElement(f, &e) == 1) ++read;
    EXPECT_EQ(e.kind, 0) << "no partial element is handed out";
    EXPECT_EQ(read, c.elements) << c.body;
    XchgLexError err{};
    xchgLexLastError(&err);
    // A normal or cut-off end is lasting: one more read still gives 0.
    if (c.code == 0 || c.code == kXchgErrEnd) {
      EXPECT_EQ(xchgNextElement(f, &e), 0) << "the end stays the end: " << c.body;
    }
    EXPECT_EQ(err.code, c.code) << c.body;
    if (c.code != 0) {
      const std::int64_t offset =
          c.offsetInBody < 0 ? static_cast<std::int64_t>(c.body.size()) : c.offsetInBody;
      // The recorded offset counts from the start of the file, so the header's length is added.
      EXPECT_EQ(err.offset, static_cast<std::int64_t>(head.size()) + offset) << c.body;
      EXPECT_EQ(err.line, c.line) << c.body;
    }
    xchgHeaderFree(&h);
    xchgClose(f);
  }
}

TEST_F(TempDirTest, XchgOpeningANewFileForgetsTheLastError) {
  // bad.qdx ends inside an object, which records the end error.
  writeFile("bad.qdx", xchgtest::header() + "oL(");
  writeFile("good.qdx", xchgtest::header() + "oL()");
  XchgHeader h{nullptr, 0, 0, nullptr};
  std::FILE* f = xchgOpen("bad.qdx", &h);
  XchgElement e{0, nullptr, nullptr, nullptr, nullptr, -1, -1};
  EXPECT_EQ(xchgNextElement(f, &e), 0);
  xchgClose(f);
  XchgLexError err{};
  xchgLexLastError(&err);
  EXPECT_EQ(err.code, kXchgErrEnd);
  // Just opening good.qdx resets the record to 0, before any element is read.
  f = xchgOpen("good.qdx", &h);
  xchgLexLastError(&err);
  EXPECT_EQ(err.code, 0);
  xchgClose(f);
  xchgHeaderFree(&h);
}

TEST_F(TempDirTest, XchgMethodNamesEndedByWhiteSpaceGoToTheTraceFile) {
  // A and B, whose names are followed by a blank and by a comment, go to the trace file. C and D,
  // followed directly by '(' or '[', do not.
  EXPECT_EQ(lexAll("mA (x) mB;c\n(y) mC(z) mD[1](w)"), "m:A(=x) | m:B(=y) | m:C(=z) | m:D[1](=w)");
  EXPECT_EQ(qdtest::readFile(kXchgTraceFile), " methode = 'A'\n methode = 'B'\n");
  // With the trace switched off, E adds nothing to the file.
  EXPECT_EQ(xchgLexSetTrace(0), 1);
  EXPECT_EQ(lexAll("mE (x)"), "m:E(=x)");
  EXPECT_EQ(qdtest::readFile(kXchgTraceFile), " methode = 'A'\n methode = 'B'\n");
  xchgLexResetState();
}

// A "qdx_methods.trc" link planted in the working folder got the trace lines appended to the file
// it names. The trace is never written through a link, nor into a FIFO or another user's file:
// the named file stays.
TEST_F(TempDirTest, XchgTraceIsNeverWrittenThroughALink) {
  qdtest::writeFile("secret.txt", "secret\n");
  // The trace file name is made a link to another file; after a traced method, that file still
  // holds its one line.
  ASSERT_EQ(symlink("secret.txt", kXchgTraceFile), 0);
  EXPECT_EQ(lexAll("mA (x)"), "m:A(=x)");
  EXPECT_EQ(qdtest::readFile("secret.txt"), "secret\n");
  ASSERT_EQ(unlink(kXchgTraceFile), 0);
  // This is a FIFO with no reader. A blocking open for writing would wait for one, so the read
  // returning shows the trace did not open it that way.
  ASSERT_EQ(mkfifo(kXchgTraceFile, 0600), 0);
  EXPECT_EQ(lexAll("mB (x)"), "m:B(=x)");  // a hang here is the fault
  // Another user's file at its name (planted where he may add names) got the lines appended,
  // where his report file stopped the run: it gets nothing.
  if (geteuid() == 0) {
    ASSERT_EQ(unlink(kXchgTraceFile), 0);
    qdtest::writeFile(kXchgTraceFile, "his\n");
    ASSERT_EQ(chown(kXchgTraceFile, 65534, 65534), 0);
    ASSERT_EQ(chmod(kXchgTraceFile, 0666), 0);
    EXPECT_EQ(lexAll("mC (x)"), "m:C(=x)");
    EXPECT_EQ(qdtest::readFile(kXchgTraceFile), "his\n");
  }
  xchgLexResetState();
}

// Every allocation of a read fails in turn: the read reports nothing, records error 91 or
// succeeds, and leaks nothing.
TEST(XchgLexer, MemoryFailuresEndTheReadCleanly) {
  // An object, a method and a variable, with an id, attributes of each form and an escape, so the
  // reads allocate in many places.
  const std::string text = "o Contour[12]( x[1/2] t[ a ] k[] ) mP( 1 2 3 ) vv(\\065)";
  for (long n = 1; n < 40; ++n) {
    // State and error record are reset each round, so a failure in one round does not show in the
    // next.
    xchgLexResetState();
    xchgLexErrorClear();
    memTestFailAt(n);
    const std::string got = lexAll(text);
    // Failures stop before the output is compared.
    memTestFailAt(0);
    // In a failed round, the elements read before the failing allocation may stand in front of the
    // error code.
    const bool whole = got == "o:Contour[12](x=1/2,t= a ,k) | m:P(= 1 2 3 ) | v:v=A";
    EXPECT_TRUE(whole || (got.size() >= 3 && got.substr(got.size() - 3) == "!91"))
        << n << ": " << got;
  }
  xchgLexResetState();
}
