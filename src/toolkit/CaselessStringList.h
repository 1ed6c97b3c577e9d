// An unsorted list of strings that keeps the order of adding and looks its
// entries up ignoring letter case (ASCII), as address lists need it. Contains
// takes the same time however long the list is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Text.h"

namespace tk {

class CaselessStringList {
 public:
  void Add(std::string text);
  void Clear();
  // Index of the first entry equal to text ignoring letter case, -1 for none.
  int IndexOf(std::string_view text) const;
  bool Contains(std::string_view text) const;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  const std::string& operator[](std::size_t index) const { return items_.at(index); }
  const StringList& Items() const { return items_; }

 private:
  StringList items_;
  std::unordered_set<std::string> folded_;  // every entry in lower case
};

// Equal ignoring the letter case of ASCII letters; other bytes compare exactly.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tk
