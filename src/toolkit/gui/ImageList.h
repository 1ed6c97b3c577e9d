// Image list: numbered pictures, rendered on first use at the pixel size a
// control asks for (16 and 24 design pixels, times the screen scale).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VectorArt.h"

namespace tk {

class ImageList {
 public:
  // Throws std::runtime_error for a malformed description (VectorArt.h).
  static ImageList FromArt(std::string_view description);

  int Count() const { return static_cast<int>(pictures_.size()); }
  const std::string& Name(int index) const { return pictures_.at(index).name; }
  // The picture at index, size x size pixels. The reference stays valid as
  // long as the list.
  const RgbaImage& Picture(int index, int size) const;

 private:
  std::vector<ArtPicture> pictures_;
  mutable std::map<std::pair<int, int>, RgbaImage> rendered_;
};

// The program's seven images, in this order: query failed (red circle with a
// cross), locked (closed padlock), domain (three coloured nodes in a ring),
// up to date (green circle with a check mark), can update (blue circle with
// an upward arrow), not supported (grey prohibition sign), warning (yellow
// triangle with an exclamation mark). Built from resources/images/image-list.txt.
const ImageList& ProgramImageList();
std::string_view ProgramImageListDescription();

}  // namespace tk
