// xchg_file.h - opening exchange files (also standard input and names under the home folder) and
// reading their elements one at a time; the interpreter and every hand-written reader use these.
#pragma once

#include <cstdio>

#include "framework/xchg_lexer.h"

// Opens an exchange file and reads its header into *header (whose texts are freed first and
// whose version is set to 0.0). "| stdin" (exactly) is standard input; a leading '~' is replaced
// by the value of HOME (the resulting path must fit kPathTextSize - 1 characters); any other path
// is opened as raw bytes when it names a regular file (a folder, FIFO or device is refused at once,
// never waited on). Returns the stream positioned after the header; null when header is null, the
// path is null, HOME is not set or the name too long, the file cannot be opened or is no regular
// file, or the header is refused (the stream is then closed; standard input is never closed; why it
// was refused: xchgHeaderLastRefusal, which an open that fails earlier leaves empty).
std::FILE* xchgOpen(const char* path, XchgHeader* header);
// What the last xchgOpen found at its path (platform kinds): kPlatRegularFile opened (standard
// input counts as one), kPlatOtherFile refused as no regular file, kPlatNoFile not opened. Lets a
// reader whose run failed say why.
int xchgLastOpenKind();
// Whether the file path names (as xchgOpen names it: a name under HOME for '~') is one of the
// run's inputs found written again in place while the run read it (platInputChanged): a reader
// whose read ended early or made no sense asks, to tell the change rather than what it read.
bool xchgInputChanged(const char* path);
// Why the file path names (as xchgOpen names it) cannot be read, as platInputProblem tells it for
// the file it leads to (a name under HOME for '~', opened as the run's one open of that file);
// null when it opens, or for "| stdin". HOME not set, or a name too long with it, is told so.
const char* xchgInputProblem(const char* path);
// Test seam: the last open kind back to kPlatNoFile.
void xchgFileResetState();

// Closes a stream of xchgOpen. Standard input is never closed: only its error and end state are
// cleared. Accepts null.
void xchgClose(std::FILE* stream);

// Clears the element and reads the next one. Returns 1 when one was read; 0 at the end of the
// file, on a lexical error (see xchgLexLastError) or when an argument is null.
int xchgNextElement(std::FILE* stream, XchgElement* element);

// Clears the element and reads the next one from the text at *cursor, which is advanced past it.
// Returns 1 when one was read; 0 at the end of the text, on a lexical error, or when the cursor,
// the text or the element is null.
int xchgElementFromText(const char** cursor, XchgElement* element);
