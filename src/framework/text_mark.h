// text_mark.h - the UTF-8 byte-order mark that editors put at the start of a text file, and the
// line ends they write (LF, CR LF, or CR alone): every reader of a text the library or the host is
// given passes over the mark and takes each of the three as the end of a line here, so that a job,
// a parameter source or a geometry file saved by any editor reads as one written with LF.
#pragma once

#include <cstddef>
#include <cstdio>

// The mark's three bytes.
inline constexpr char kTextByteOrderMark[] = "\xef\xbb\xbf";
inline constexpr std::size_t kTextByteOrderMarkSize = 3;

// Passes over a UTF-8 byte-order mark at the stream's position (call it on a freshly opened
// stream, before the first read). Returns 1 when a mark was passed over; 0 when none stands there
// (also for a null stream): the stream then reads as before the call (a seekable stream is put
// back; on a pipe the bytes read are pushed back).
int textSkipByteOrderMark(std::FILE* stream);
// The length of the mark at the start of text (kTextByteOrderMarkSize), or 0 when it does not
// begin with one (also for null).
std::size_t textByteOrderMarkLength(const char* text);

// Whether c, just read from stream, ends a line: LF, CR alone, or the CR of CR LF, whose LF is
// then taken from the stream too (a CR at the end of the stream ends its line). Any other c
// (EOF too) is no line end and leaves the stream as it was.
bool textTakeLineEnd(std::FILE* stream, int c);
