/*
 * Image lists parse their art description once and render each picture lazily, caching it per
 * index and pixel size.
 */
#include "ImageList.h"

namespace tk {

ImageList ImageList::FromArt(std::string_view description) {
  ImageList list;
  list.pictures_ = ParseArt(description);
  return list;
}

// std::map keeps references stable across later insertions, so a returned picture stays valid; a
// bad index makes at() throw before anything is cached.
const RgbaImage& ImageList::Picture(int index, int size) const {
  auto key = std::make_pair(index, size);
  auto it = rendered_.find(key);
  if (it == rendered_.end())
    it = rendered_.emplace(key, RenderArt(pictures_.at(index), size)).first;
  return it->second;
}

const ImageList& ProgramImageList() {
  // Built on the first call; a malformed description throws out of that call.
  static const ImageList list = ImageList::FromArt(ProgramImageListDescription());
  return list;
}

}  // namespace tk
