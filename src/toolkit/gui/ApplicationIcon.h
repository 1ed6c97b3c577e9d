// The program's icon, described as vector art in
// resources/images/application-icon.txt and rendered at any pixel size:
// every backend takes its window icons from the same picture.
#pragma once

#include <string_view>

#include "VectorArt.h"

namespace tk {

// The picture named "application-icon". Throws std::runtime_error when the
// description is malformed or lacks it.
const ArtPicture& ApplicationIconArt();
// size x size RGBA pixels.
RgbaImage RenderApplicationIcon(int size);
std::string_view ApplicationIconDescription();

}  // namespace tk
