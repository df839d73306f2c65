// text_mark.cpp - passing over the UTF-8 byte-order mark at the start of a text.
#include "framework/text_mark.h"

#include <cstring>

int textSkipByteOrderMark(std::FILE* stream) {
  if (stream == nullptr) return 0;
  const long start = std::ftell(stream);
  int read[kTextByteOrderMarkSize];
  std::size_t n = 0;
  for (; n < kTextByteOrderMarkSize; ++n) {
    read[n] = std::getc(stream);
    if (read[n] != static_cast<unsigned char>(kTextByteOrderMark[n])) break;
  }
  if (n == kTextByteOrderMarkSize) return 1;
  // No mark: back to where the stream stood. A stream that cannot be positioned (a pipe) gets the
  // bytes back one by one, newest first.
  std::clearerr(stream);
  if (start < 0 || std::fseek(stream, start, SEEK_SET) != 0) {
    for (std::size_t i = n + 1; i-- > 0;) {
      if (read[i] != EOF) std::ungetc(read[i], stream);
    }
  }
  return 0;
}

std::size_t textByteOrderMarkLength(const char* text) {
  if (text == nullptr) return 0;
  return std::strncmp(text, kTextByteOrderMark, kTextByteOrderMarkSize) == 0
             ? kTextByteOrderMarkSize
             : 0;
}

bool textTakeLineEnd(std::FILE* stream, int c) {
  if (c == '\n') return true;
  if (c != '\r') return false;
  if (stream != nullptr) {
    const int next = std::getc(stream);
    if (next != '\n' && next != EOF) std::ungetc(next, stream);
  }
  return true;
}
