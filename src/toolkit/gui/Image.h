// Image: shows one picture of an image list.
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
  // Centre the picture in the bounds (otherwise top left).
  bool Center() const { return center_; }
  void SetCenter(bool on);

 private:
  friend class Container;
  explicit Image(Container& parent);
  const ImageList* images_ = nullptr;
  int index_ = -1;
  int size_ = 16;
  bool center_ = false;
};

}  // namespace tk
