/*
 * Parses the icon description once and keeps the picture named "application-icon" for the rest of
 * the run. Each render draws that one cached picture at the requested size.
 */
#include "ApplicationIcon.h"

#include <stdexcept>
#include <vector>

namespace tk {
namespace {

ArtPicture IconFrom(std::string_view description) {
  for (ArtPicture& picture : ParseArt(description))
    if (picture.name == "application-icon") return std::move(picture);
  throw std::runtime_error("image description: no picture named 'application-icon'");
}

}  // namespace

const ArtPicture& ApplicationIconArt() {
  // Parsing runs on the first call only; if it throws, the static stays uninitialized and the next
  // call parses again.
  static const ArtPicture icon = IconFrom(ApplicationIconDescription());
  return icon;
}

RgbaImage RenderApplicationIcon(int size) { return RenderArt(ApplicationIconArt(), size); }

}  // namespace tk
