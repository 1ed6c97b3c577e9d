// Image: shows one picture of an image list at the top left of its bounds.
#pragma once

#include "Control.h"

namespace tk {

class ImageList;

class Image : public Control {
 public:
  // The picture at index in the list, drawn size x size design pixels.
  void SetPicture(const ImageList* images, int index, int size);
  const ImageList* Images() const { return images_; }
  int ImageIndex() const { return index_; }
  int ImageSize() const { return size_; }

 private:
  friend class Container;
  explicit Image(Container& parent);
  const ImageList* images_ = nullptr;
  int index_ = -1;
  int size_ = 16;
};

}  // namespace tk
