/*
 * Reads captions whose "&" marks the next character, producing the shown text, the accelerator
 * character or the GTK mnemonic form, each in one scan where "&" consumes its follower.
 */
#include "Accelerator.h"

#include <cctype>

namespace tk {

std::string StripAccelerator(std::string_view caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // A lone "&" at the very end is kept, since nothing follows for it to mark; "&&" yields one
    // "&".
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

char AcceleratorKey(std::string_view caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    // "&&" is skipped as a literal, so "A&&B &C" gives 'c'.
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i + 1])));
  }
  return 0;
}

std::string AcceleratorToMnemonic(std::string_view caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    char c = caption[i];
    if (c == '&' && i + 1 < caption.size()) {
      char marked = caption[++i];
      if (marked == '&') {
        out += '&';
      } else if (marked == '_') {
        out += "__";
      } else {
        out += '_';
        out += marked;
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tk
