/*
 * Keeps two views of the same entries: items_ in the order of adding for indexing, and folded_
 * with each entry lower-cased for constant-time Contains. Add and Clear keep the two in step.
 */
#include "CaselessStringList.h"

namespace tk {
namespace {

// Only 'A' to 'Z' are changed, so bytes of UTF-8 sequences and other non-letters pass through
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = Lower(c);
  return folded;
}

}  // namespace

void CaselessStringList::Add(std::string text) {
  // Duplicates that differ only in case collapse to one folded key but stay separate entries in
  // items_.
  folded_.insert(Folded(text));
  items_.push_back(std::move(text));
}

void CaselessStringList::Clear() {
  items_.clear();
  folded_.clear();
}

bool CaselessStringList::Contains(std::string_view text) const {
  return folded_.contains(Folded(text));
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Scans items_ linearly rather than using folded_, because the set holds no positions.
int CaselessStringList::IndexOf(std::string_view text) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (SameTextIgnoringCase(items_[i], text)) return static_cast<int>(i);
  return -1;
}

}  // namespace tk
