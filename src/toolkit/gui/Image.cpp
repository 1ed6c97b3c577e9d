/*
 * Image controls default to 24 by 24 design pixels; SetPicture stores list, index and size, then
 * notifies the peer.
 */
#include "Image.h"

namespace tk {

Image::Image(Container& parent) : Control(&parent) {
  SetBounds(0, 0, 24, 24);
  AttachPeer(backend::CreatePeer(*this));
}

void Image::SetPicture(const ImageList* images, int index, int size) {
  images_ = images;
  index_ = index;
  size_ = size;
  Notify(backend::Property::Picture);
}

}  // namespace tk
