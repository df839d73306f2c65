// stl_file.h - the STL reader: text or binary STL (binary also written big-endian), detected
// from the content, delivered as triangles in file coordinates. Mapping into the tool system,
// filtering and sorting are the model loaders' work.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "geometry/lists.h"

constexpr int kStlHeaderBytes = 84;  // 80-byte header and the u32 facet count
constexpr int kStlRecordBytes = 50;  // normal, three vertices (12 f32) and a u16 attribute

// Where a reader puts the facets without area (facetTriHasArea) when the caller asks it to sort
// them out: counted, and those whose three corners differ kept apart in distinct (a new list, the
// caller's to free; null when there is none): such a facet lies along an edge of others where
// facets meet with a corner inside another's edge, and closes their edges (modelOpenEdgeCount).
// The others (corners repeated) are only counted. Nothing of them goes into the reader's list.
struct StlFlatFacets {
  long long count = 0;
  Tri3List* distinct = nullptr;
};

// Reads the STL file (out must not be null). Returns 1 with *out a new list of the triangles
// (empty, not null, when the file holds no facet); -1 memory exhausted; -2 the file cannot be
// read: empty or null name, missing file, a path that names no regular file (a folder, FIFO or
// device: refused at once, never waited on), a file that is neither binary nor text STL (see
// stlIsBinary), a file cut short (a text file that ends inside a facet or without the
// "endsolid" line of its last solid; a binary file with fewer whole records than its count), a
// binary file with bytes after the records its count declares (a partial record or whole ones:
// refused, naming how many bytes, where the trailing partial record was once ignored), a
// bad text facet (stlReadFacet: its line named), a coordinate that is not a finite number, or a
// corner beyond any machine's travel (a coordinate above kBndCoordMax, 1e8, in magnitude: the
// reason names the text line or the binary facet, counted from 1), a read that failed ("the file
// cannot be read to its end": a failed read ends the file for the readers as its end would), or a
// file the run found written again in place while it read it (kPlatChangedWhy, whatever the
// reading made of it where it stopped: platInputChanged). On failure *out is null and *why
// (when given) says why in a few words. With flat, the facets without area are sorted out into it
// (on failure it is empty, nothing to free); without, they stay in the list with the others.
int stlReadFile(const char* path, Tri3List** out, const char** why, StlFlatFacets* flat = nullptr);

// stlReadFile without the reason: the list, or null on failure.
Tri3List* stlRead(const char* path);

// 1 when the file is binary STL, 0 when it is text, -1 when it is neither. Binary: the facet
// count at offset 80 (either byte order) is above 0 and at most the number of whole 50-byte
// records after the 84-byte header, or is one more when the last record is cut short (a text file
// puts letters there, a count of hundreds of millions). Otherwise text: after an optional UTF-8
// byte-order mark and blanks or line ends the file begins with "solid" in any case, and its first
// 1024 bytes hold no NUL byte. A file that cannot be opened counts as text (the text reader then
// fails).
int stlIsBinary(const char* path);

// Decides from the first binary record whether the file was written big-endian: 1 when a
// component of its normal, read little-endian, has a magnitude above 2, or its squared length is
// above 2. A normal can only mislead this way round: a big-endian normal whose components
// byte-reversed stay small - any axis-aligned normal such as (0, 0, 1), or (0, 0, 0), whose low
// mantissa bytes are zero - reads as a little-endian normal, and the file is then misread without
// a word (its coordinates become tiny or huge). A little-endian file whose first normal is not a
// unit vector (some writers leave it unnormalised or fill it with garbage) is likewise misjudged
// as big-endian.
int stlNeedsSwap(const unsigned char* record);

// Decodes the nine vertex values of a 50-byte record into a triangle, each 4-byte value read
// byte-reversed (a big-endian record).
void stlReadSwappedRecord(const unsigned char* record, Tri3D* tri);

// Reads the binary records of an open file of the given size: the count at byte 80 (either byte
// order) must equal the number of whole records, and no byte may follow them (the reason then
// says how many). Results as stlReadFile.
int stlReadBinary(std::FILE* f, long long size, Tri3List** out, const char** why,
                  StlFlatFacets* flat = nullptr);
// The reasons of a text file cut short.
inline constexpr char kStlCutWhy[] =
    "text STL cut short: the file ends without the \"endsolid\" line of its solid";
// The reason of a read that a stop request ended (the run ends as stopped: nothing reports it).
inline constexpr char kStlStoppedWhy[] = "read stopped by a stop request";
inline constexpr char kStlCutInFacetWhy[] = "text STL cut short: the file ends inside a facet";
// Reads an open text STL file. Results as stlReadFile.
int stlReadAscii(std::FILE* f, Tri3List** out, const char** why, StlFlatFacets* flat = nullptr);

// A buffered reader of whole lines of any length.
struct StlLineReader {
  std::FILE* file;
  std::size_t pos;
  std::size_t len;
  bool afterCr;    // the last line ended in a CR: an LF that follows belongs to it
  long long line;  // the number of the last line read (1 for the first)
  unsigned char buf[65536];
};
// Reads the next line into *line without its line end: an LF, a CR LF or a CR alone (the three
// line ends editors write). Returns 1 when a line was read (the last line of a file may lack its
// line end); 0 at the end.
int stlReadLine(StlLineReader* reader, std::string* line);
// Number of lines of the open file (the count of line ends, LF, CR LF or a CR alone, plus one for
// a last line without one), leaving the file at its start.
long long stlCountLines(std::FILE* f);
// What stlReadFacet answers for a facet it refuses (reader->line is the line refused).
inline constexpr int kStlBadVertex = -1;     // not "vertex" and three numbers, or one not finite
inline constexpr int kStlFourthVertex = -3;  // a vertex line where "endloop" belongs
inline constexpr int kStlNoEndLoop = -4;     // another line where "endloop" belongs
inline constexpr int kStlNoEndFacet = -5;    // a line other than "endfacet" after "endloop"
inline constexpr int kStlBeyondTravel = -6;  // a coordinate above kBndCoordMax in magnitude
// Reads one facet after its "facet" line: skips the outer-loop line, reads three vertex lines
// (the keyword "vertex" and three numbers each, nothing after them but blanks), then requires
// the "endloop" and "endfacet" lines (keywords in any case). Blank lines are passed over, inside
// a facet as between facets (an exporter that writes one inside a facet wrote no other fault).
// Returns 1 read; 0 the file ended inside the facet; below 0 a refused facet (the codes above).
// Departure: the vertex lines were read as "%s %lf %lf %lf" and the two end lines skipped
// unread: text after the third number passed, a fourth vertex line was taken for "endloop", and
// a facet without "endloop" swallowed the next facet's first line, so that facet was lost.
int stlReadFacet(StlLineReader* reader, std::string* line, Tri3D* tri);
