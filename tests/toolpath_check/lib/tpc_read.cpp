// tpc_read.cpp - the checker's own readers: the move lines of layer 31 and the records of layer 0
// of POF text, and STL meshes (binary or text). Written from the formats, not from the library
// under test, so a reader fault there shows up as a disagreement here.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string_view>

#include "tpc_internal.h"

namespace tpc {
namespace {

// Stands for a value not known: a part of a field that was not written, or a coordinate no move
// has set yet; the isfinite and finite3 tests later tell it apart from a real number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// An arc's end may lie this far off the circle through its start (numbers carry 6 to 8
// decimals); farther is a fault of the arc.
constexpr double kArcRadiusTol = 1e-4;

Status fail(const std::string& label, long line, const std::string& what) {
  Status s;
  s.ok = false;
  s.message = label;
  if (line > 0) {
    s.message += ':';
    s.message += std::to_string(line);
  }
  s.message += ": ";
  s.message += what;
  return s;
}

// Parses a whole field as a "C"-locale number (a leading '+' allowed); false when it is not one.
bool parseNumber(std::string_view text, double& out) {
  // std::from_chars rejects a leading '+', so it is dropped first; a lone "+" then fails as empty.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, out);
  // The whole field must be consumed: "1.5x" stops before 'x' and fails, and so does an
  // out-of-range value. from_chars also accepts "inf" and "nan", so a true result can still be
  // non-finite; callers test for that.
  return r.ec == std::errc() && r.ptr == end;
}

bool readWholeFile(const std::string& file, std::string& out) {
  // Binary mode hands the STL reader the bytes unchanged; the text readers strip a trailing '\r'
  // themselves.
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  out = ss.str();
  return true;
}

// Scales v to unit length; false (v unchanged) when it has no finite length above 1e-9.
bool unitAxis(double v[3]) {
  // A huge component overflows the sum to infinity and a NaN component gives NaN; both fail the
  // isfinite test, as does a length of 1e-9 or less.
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!std::isfinite(n) || !(n > 1e-9)) return false;
  for (int a = 0; a < 3; ++a) v[a] /= n;
  return true;
}

// One coordinate field "a[start/end/centre]" of a move line; missing parts are NaN and flagged.
struct Field {
  // start, end and centre stay NaN unless written; hasStart and hasCentre tell which parts were.
  bool given = false;
  bool hasStart = false, hasCentre = false;
  double start = kNaN, end = kNaN, centre = kNaN;
};

// The fields of one move line: x y z u v w and the arc turn.
struct MoveFields {
  // Indexed by the letter's place in "xyzuvw": 0 to 2 are the point, 3 to 5 the tool axis. turn is
  // 0 with no o field, else +1 or -1; nonFinite is set when any number parsed to inf or nan.
  Field axis[6];
  int turn = 0;
  bool nonFinite = false;
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Parses "( x[/1] y[/2] o[-] ... )" after the move keyword and its number; "" or a complaint.
std::string parseMoveBody(std::string_view body, MoveFields& mf) {
  body = trimmed(body);
  if (body.empty() || body.front() != '(' || body.back() != ')') return "move without its ( )";
  body = body.substr(1, body.size() - 2);
  // The letter's offset in this string picks its slot in MoveFields::axis.
  static constexpr char kAxes[] = "xyzuvw";
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] == ' ' || body[i] == '\t') {
      ++i;
      continue;
    }
    const char letter = body[i];
    // Each field is a single letter followed directly by '['; whitespace may only separate fields.
    if (i + 1 >= body.size() || body[i + 1] != '[')
      return std::string("field '") + letter + "' without [ ]";
    const std::size_t close = body.find(']', i + 2);
    if (close == std::string_view::npos) return std::string("field '") + letter + "' without ]";
    const std::string_view inside = body.substr(i + 2, close - i - 2);
    i = close + 1;
    if (letter == 'o') {
      if (inside == "+") {
        mf.turn = 1;
      } else if (inside == "-") {
        mf.turn = -1;
      } else {
        return "arc turn '" + std::string(inside) + "' is neither + nor -";
      }
      continue;
    }
    const char* at = std::strchr(kAxes, letter);
    // std::strchr also finds the string's terminator when asked for '\0', so that letter is
    // refused explicitly.
    if (at == nullptr || letter == '\0') return std::string("unknown field '") + letter + "'";
    Field& f = mf.axis[at - kAxes];
    // A second field for the same letter is an error rather than an override.
    if (f.given) return std::string("field '") + letter + "' twice";
    f.given = true;
    std::string_view parts[3];
    int n = 0;
    std::size_t from = 0;
    while (true) {
      const std::size_t slash = inside.find('/', from);
      // The test comes before storing, so a fourth part is refused: "1/2/3/4" stores three parts,
      // then finds another slash and fails.
      if (n == 3) return std::string("field '") + letter + "' has more than three parts";
      parts[n++] = inside.substr(
          from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
      if (slash == std::string_view::npos) break;
      from = slash + 1;
    }
    // One part is the end only, two are start/end, and three are start/end/centre; "x[1/2/3]"
    // gives start 1, end 2, centre 3.
    std::string_view startText, endText = parts[0], centreText;
    if (n >= 2) {
      startText = parts[0];
      endText = parts[1];
    }
    if (n == 3) centreText = parts[2];
    auto number = [&](std::string_view t, double& v) -> bool {
      if (!parseNumber(t, v)) return false;
      // A non-finite number is accepted but flagged, so the line is recorded in nonFiniteLines
      // instead of stopping the read.
      if (!std::isfinite(v)) mf.nonFinite = true;
      return true;
    };
    // An empty start, as in "x[/5]", leaves hasStart false, so the move starts from the modal
    // position.
    if (!startText.empty()) {
      if (!number(startText, f.start)) return "bad number '" + std::string(startText) + "'";
      f.hasStart = true;
    }
    // The end part is required; an empty one fails here with "bad number ''".
    if (!number(endText, f.end)) return "bad number '" + std::string(endText) + "'";
    if (n == 3) {
      if (!number(centreText, f.centre)) return "bad number '" + std::string(centreText) + "'";
      f.hasCentre = true;
    }
  }
  // An empty string means the body parsed.
  return std::string();
}

bool finite3(const double p[3]) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

}  // namespace

// Reads the text line by line as "layer:body". Layer-0 "error" records are collected, layer-31
// move lines become Moves carried on a modal position and tool axis, and all other layers are
// skipped. The pass and its moves are added to path only at the end, so any failed line leaves
// path untouched.
Status readPofText(Path& path, const std::string& text, const Tool& tool,
                   const std::string& label) {
  // The negated comparisons also reject a NaN radius or corner.
  if (!(tool.radius > 0) || !std::isfinite(tool.radius) || !(tool.corner >= 0) ||
      !(tool.corner <= tool.radius) || !std::isfinite(tool.refAboveTip)) {
    return fail(label, 0, "tool needs 0 < R, 0 <= corner <= R and a finite reference");
  }
  // The index this pass will have once it is pushed at the end.
  const int passIndex = static_cast<int>(path.passes.size());
  Pass pass;
  pass.source = label;
  pass.tool = tool;
  std::vector<Move> moves;
  double pos[3] = {kNaN, kNaN, kNaN};  // programmed point; NaN: not known yet
  double axis[3] = {0, 0, 1};          // tool axis u, v, w (vertical until a move gives one)
  bool axisGiven = false;
  std::string_view all(text);
  std::string_view lastLine;
  long lineNo = 0;
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t nl = all.find('\n', at);
    if (nl == std::string_view::npos) nl = all.size();
    const std::string_view raw = all.substr(at, nl - at);
    // Past the last '\n', at moves beyond the text and the loop ends. Blank lines still count
    // toward lineNo.
    at = nl + 1;
    ++lineNo;
    const std::string_view line = trimmed(raw);
    if (line.empty()) continue;
    lastLine = line;
    std::size_t k = 0;
    long layer = 0;
    // At most six digits are read, and a ':' must follow them directly: "31: oL(...)" is layer 31,
    // while a seven-digit layer fails as "no layer number".
    while (k < line.size() && k < 6 && line[k] >= '0' && line[k] <= '9')
      layer = layer * 10 + (line[k++] - '0');
    if (k == 0 || k >= line.size() || line[k] != ':') return fail(label, lineNo, "no layer number");
    const std::string_view body = trimmed(line.substr(k + 1));
    if (layer == 0) {
      const std::size_t open = body.find('(');
      // Only the record's name before '(' matters; error records keep the text between the
      // parentheses and their line.
      if (open == std::string_view::npos || body.back() != ')')
        return fail(label, lineNo, "layer-0 record without ( )");
      const std::string name(body.substr(0, open));
      if (name == "error") {
        pass.errors.push_back(
            {name, std::string(body.substr(open + 1, body.size() - open - 2)), lineNo});
      }
      continue;
    }
    if (layer != 31) continue;
    // The move keyword and its optional number.
    std::string_view kw;
    for (std::string_view cand : {"oPos", "oM", "oL", "oA"}) {
      if (body.substr(0, cand.size()) == cand) {
        kw = cand;
        break;
      }
    }
    if (kw.empty()) continue;  // contours, values and comments of the layer
    // Counts every move keyword line, including those that end up producing no Move.
    ++pass.moveLines;
    std::string_view rest = body.substr(kw.size());
    if (!rest.empty() && rest.front() == '[') {
      const std::size_t close = rest.find(']');
      if (close == std::string_view::npos) return fail(label, lineNo, "move number without ]");
      // An optional "[digits]" move number is checked and dropped; an empty "[]" passes.
      for (std::size_t d = 1; d < close; ++d) {
        if (rest[d] < '0' || rest[d] > '9') return fail(label, lineNo, "bad move number");
      }
      rest = rest.substr(close + 1);
    }
    MoveFields mf;
    const std::string why = parseMoveBody(rest, mf);
    if (!why.empty()) return fail(label, lineNo, why);
    const bool arc = kw == "oA";
    if (arc) {
      if (mf.turn == 0 || !mf.axis[0].hasCentre || !mf.axis[1].hasCentre) {
        return fail(label, lineNo, "arc needs o[+] or o[-] and x, y with end and centre");
      }
    } else if (mf.turn != 0) {
      return fail(label, lineNo, "turn o[..] on a straight move");
    }
    for (int a = 0; a < 3; ++a) {
      if (!arc && mf.axis[a].hasCentre) return fail(label, lineNo, "centre on a straight move");
    }
    if (mf.nonFinite) pass.nonFiniteLines.push_back(lineNo);
    double from[3], to[3];
    // Modal coordinates: a missing start is the last position, and a missing end is the start.
    // With pos (0,0,5), "x[10]" gives from (0,0,5) and to (10,0,5).
    for (int a = 0; a < 3; ++a) {
      from[a] = mf.axis[a].hasStart ? mf.axis[a].start : pos[a];
      to[a] = mf.axis[a].given ? mf.axis[a].end : from[a];
    }
    // The axis: modal like the coordinates, a unit vector; one of no length or not finite keeps
    // the axis before it.
    double axisFrom[3], axisTo[3];
    for (int a = 0; a < 3; ++a) {
      const Field& f = mf.axis[a + 3];
      axisFrom[a] = f.hasStart ? f.start : axis[a];
      axisTo[a] = f.given ? f.end : axisFrom[a];
    }
    bool givenHere = false;
    for (int a = 3; a < 6; ++a) givenHere = givenHere || mf.axis[a].given;
    // The first axis given: the tool stood on it already (no turn from an unknown axis).
    if (givenHere && !axisGiven) {
      for (int a = 0; a < 3; ++a) {
        if (!mf.axis[a + 3].hasStart) axisFrom[a] = axisTo[a];
      }
    }
    axisGiven = axisGiven || givenHere;
    // A start with no usable length keeps the previous axis; an end with none keeps the start.
    if (!unitAxis(axisFrom)) std::copy(axis, axis + 3, axisFrom);
    if (!unitAxis(axisTo)) std::copy(axisFrom, axisFrom + 3, axisTo);
    Move m;
    // oM and oPos are rapids; oL and oA are feeds.
    m.kind = (kw == "oM" || kw == "oPos") ? MoveKind::Rapid : MoveKind::Feed;
    m.pass = passIndex;
    m.line = lineNo;
    m.axisFrom = {axisFrom[0], axisFrom[1], axisFrom[2]};
    m.axisTo = {axisTo[0], axisTo[1], axisTo[2]};
    m.axisGiven = axisGiven;
    // The programmed point lies refAboveTip above the tip along the axis.
    const double ref = tool.refAboveTip;
    // The tip lies refAboveTip below the programmed point along the axis: with ref 3, axis (0,0,1)
    // and programmed z 10, the tip is at z 7.
    m.to = {to[0] - ref * axisTo[0], to[1] - ref * axisTo[1], to[2] - ref * axisTo[2]};
    if (finite3(from) && finite3(to)) {
      m.from = {from[0] - ref * axisFrom[0], from[1] - ref * axisFrom[1],
                from[2] - ref * axisFrom[2]};
      if (arc) {
        m.turn = mf.turn;
        m.cx = mf.axis[0].centre;
        m.cy = mf.axis[1].centre;
        // Radii are measured on the programmed points in plan view, not on the tip points.
        const double r0 = std::hypot(from[0] - m.cx, from[1] - m.cy);
        const double r1 = std::hypot(to[0] - m.cx, to[1] - m.cy);
        if (!std::isfinite(m.cx) || !std::isfinite(m.cy) || !(r0 > 1e-9) ||
            std::fabs(r0 - r1) > kArcRadiusTol) {
          // A bad arc is recorded but its move is still kept; turn is cleared only when the centre
          // itself is not finite.
          pass.badArcLines.push_back(lineNo);
          if (!std::isfinite(m.cx) || !std::isfinite(m.cy)) m.turn = 0;
        }
      }
      moves.push_back(m);
    } else if (finite3(to)) {
      // The first fully known position: a move of no length, so that checks see the point.
      m.from = m.to;
      moves.push_back(m);
    }
    // A non-finite end component returns to unknown instead of being carried forward.
    for (int a = 0; a < 3; ++a) pos[a] = std::isfinite(to[a]) ? to[a] : kNaN;
    std::copy(axisTo, axisTo + 3, axis);
  }
  // Requires the last non-blank line to start exactly with "0:" and then, after spaces,
  // "cycleEnd(".
  pass.endsWithCycleEnd =
      lastLine.substr(0, 2) == "0:" && trimmed(lastLine.substr(2)).substr(0, 9) == "cycleEnd(";
  path.passes.push_back(std::move(pass));
  path.moves.insert(path.moves.end(), moves.begin(), moves.end());
  return Status{};
}

Status readPof(Path& path, const std::string& file, const Tool& tool) {
  std::string text;
  if (!readWholeFile(file, text)) return fail(file, 0, "cannot read the file");
  // The file name serves as the label in messages and as the pass's source.
  return readPofText(path, text, tool, file);
}

// Scans the layer-10 header lines for toolReference(...) and toolReferenceLength(...), with the
// last occurrence of each winning. It then returns tool with refAboveTip set: 0 for tip, or the
// length for center or centre.
Status readPofReference(const std::string& file, const Tool& tool, Tool& out) {
  std::string text;
  if (!readWholeFile(file, text)) return fail(file, 0, "cannot read the file");
  std::string reference;
  double length = kNaN;
  long lineNo = 0, referenceLine = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    // A prefix test: only lines beginning exactly with "10:" count.
    if (line.rfind("10:", 0) != 0) continue;
    const std::string_view body = trimmed(std::string_view(line).substr(3));
    const auto value = [&body](std::string_view name) -> std::string_view {
      // Returns empty both for a different name and for "name()", so an empty reference counts as
      // absent.
      if (body.substr(0, name.size()) != name || body.size() < name.size() + 2) return {};
      if (body[name.size()] != '(' || body.back() != ')') return {};
      return body.substr(name.size() + 1, body.size() - name.size() - 2);
    };
    // "toolReferenceLength(...)" does not match here, because the character after "toolReference"
    // is 'L', not '('.
    if (const std::string_view v = value("toolReference"); !v.empty()) {
      reference = std::string(v);
      referenceLine = lineNo;
    } else if (const std::string_view l = value("toolReferenceLength"); !l.empty()) {
      if (!parseNumber(l, length)) return fail(file, lineNo, "toolReferenceLength: not a number");
    }
  }
  // out is overwritten before any check, even when a failure follows.
  out = tool;
  if (reference.empty()) return fail(file, 0, "no toolReference in the header");
  // With a tip reference, any toolReferenceLength is ignored.
  if (reference == "tip") {
    out.refAboveTip = 0;
    return Status{};
  }
  if (reference != "center" && reference != "centre") {
    return fail(file, referenceLine, "toolReference(" + reference + "): neither tip nor center");
  }
  if (!std::isfinite(length) || length < 0) {
    return fail(file, referenceLine, "toolReference(center) without a toolReferenceLength");
  }
  out.refAboveTip = length;
  return Status{};
}

// Builds the axis-aligned bounds of all vertices; an empty mesh gets zero bounds instead of
// infinity and minus infinity.
Mesh makeMesh(std::vector<Triangle> triangles) {
  Mesh m;
  m.triangles = std::move(triangles);
  const double inf = std::numeric_limits<double>::infinity();
  m.lo = {inf, inf, inf};
  m.hi = {-inf, -inf, -inf};
  for (const Triangle& t : m.triangles) {
    for (const Vec3& v : t.v) {
      m.lo = {std::min(m.lo.x, v.x), std::min(m.lo.y, v.y), std::min(m.lo.z, v.z)};
      m.hi = {std::max(m.hi.x, v.x), std::max(m.hi.y, v.y), std::max(m.hi.z, v.z)};
    }
  }
  if (m.triangles.empty()) m.lo = m.hi = Vec3{};
  return m;
}

namespace {

std::uint32_t le32(const unsigned char* p) {
  // Assembles the bytes least significant first, whatever the host's byte order.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float leFloat(const unsigned char* p) {
  const std::uint32_t bits = le32(p);
  float f;
  // Copies the bits into a float through memcpy rather than a pointer cast.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Whitespace tokens of a text STL with their line numbers.
class StlTokens {
 public:
  explicit StlTokens(std::string_view text) : text_(text) {}
  // Newlines skipped before a token are counted first, so line() afterwards is that token's line.
  bool next(std::string_view& tok) {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (pos_ >= text_.size()) return false;
    const std::size_t b = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    tok = text_.substr(b, pos_ - b);
    return true;
  }
  void skipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }
  long line() const { return line_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  long line_ = 1;
};

// Reads facets of the form "facet normal n n n outer loop" with three "vertex x y z" lines, then
// "endloop endfacet". The normal is parsed but discarded, and every number must be finite. "solid"
// and "endsolid" lines may appear anywhere once the first token has been one of them.
Status readStlText(const std::string& file, std::string_view text, std::vector<Triangle>& out) {
  StlTokens tk(text);
  std::string_view tok;
  auto expect = [&](std::string_view word) -> bool { return tk.next(tok) && tok == word; };
  auto number = [&](double& v) -> bool {
    return tk.next(tok) && parseNumber(tok, v) && std::isfinite(v);
  };
  bool sawSolid = false;
  while (tk.next(tok)) {
    if (tok == "solid" || tok == "endsolid") {
      sawSolid = true;
      tk.skipLine();  // the solid's name
      continue;
    }
    if (!sawSolid)
      return fail(file, tk.line(), "neither a binary STL nor a text STL beginning with \"solid\"");
    if (tok != "facet") return fail(file, tk.line(), "unexpected '" + std::string(tok) + "'");
    double v;
    if (!expect("normal")) return fail(file, tk.line(), "facet without normal");
    for (int i = 0; i < 3; ++i) {
      if (!number(v)) return fail(file, tk.line(), "bad normal");
    }
    if (!expect("outer") || !expect("loop"))
      return fail(file, tk.line(), "facet without outer loop");
    Triangle t;
    for (Vec3& p : t.v) {
      if (!expect("vertex") || !number(p.x) || !number(p.y) || !number(p.z)) {
        return fail(file, tk.line(), "bad vertex");
      }
    }
    if (!expect("endloop") || !expect("endfacet"))
      return fail(file, tk.line(), "facet without endloop endfacet");
    out.push_back(t);
  }
  return Status{};
}

}  // namespace

Status readStl(const std::string& file, Mesh& mesh) {
  std::string bytes;
  if (!readWholeFile(file, bytes)) return fail(file, 0, "cannot read the file");
  std::vector<Triangle> tris;
  const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::uint64_t size = bytes.size();
  // The file counts as binary only when its size is exactly 84 + 50 × count; two facets mean 184
  // bytes. The 64-bit product cannot overflow, and a text file whose size happens to match is read
  // as binary.
  const bool binary = size >= 84 && size == 84 + 50 * static_cast<std::uint64_t>(le32(u + 80));
  if (binary) {
    const std::uint32_t count = le32(u + 80);
    tris.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      // Each 50-byte record holds a 12-byte normal (skipped here), three 12-byte vertices, and a
      // 2-byte field that is ignored.
      const unsigned char* f = u + 84 + 50 * static_cast<std::uint64_t>(i) + 12;
      Triangle t;
      for (int k = 0; k < 3; ++k) {
        t.v[k] = {leFloat(f + 12 * k), leFloat(f + 12 * k + 4), leFloat(f + 12 * k + 8)};
        if (!std::isfinite(t.v[k].x) || !std::isfinite(t.v[k].y) || !std::isfinite(t.v[k].z)) {
          return fail(file, 0, "facet " + std::to_string(i) + " has a non-finite vertex");
        }
      }
      tris.push_back(t);
    }
  } else {
    Status s = readStlText(file, bytes, tris);
    if (!s) return s;
  }
  // A file with no facets is refused, so makeMesh is never given an empty list from here.
  if (tris.empty()) return fail(file, 0, "no facets");
  mesh = makeMesh(std::move(tris));
  return Status{};
}

}  // namespace tpc
