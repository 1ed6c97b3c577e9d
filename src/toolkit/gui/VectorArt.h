// Small vector pictures described as text, rendered with anti-aliasing into
// RGBA pixels at any size. One description serves every backend and every
// screen density.
//
// The text holds pictures in a 24 x 24 unit grid:
//   # comment
//   image NAME                               starts the next picture
//   circle CX CY R COLOR                     filled disc
//   ring CX CY R WIDTH COLOR                 circle outline
//   arc CX CY R WIDTH FROM TO COLOR          part of a ring, degrees, 0 at
//                                            the right, clockwise on screen
//   line X1 Y1 X2 Y2 WIDTH COLOR             stroke with round ends
//   polyline WIDTH COLOR X1 Y1 X2 Y2 ...     joined strokes
//   polygon COLOR X1 Y1 X2 Y2 X3 Y3 ...      filled (even-odd)
//   rect X Y W H RADIUS COLOR                filled, rounded corners
// COLOR is #RRGGBB or #RRGGBBAA. Later shapes paint over earlier ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

struct RgbaImage {
  int width = 0;
  int height = 0;
  // Row by row from the top, 4 bytes per pixel (red, green, blue, alpha),
  // alpha not premultiplied.
  std::vector<std::uint8_t> pixels;

  std::uint32_t PixelAt(int x, int y) const;  // 0xRRGGBBAA
};

struct ArtShape {
  enum class Kind { Circle, Ring, Arc, Line, Polyline, Polygon, Rect } kind;
  std::vector<double> numbers;  // as written, the coordinates last
  std::uint8_t rgba[4];
};

struct ArtPicture {
  std::string name;
  std::vector<ArtShape> shapes;
};

inline constexpr double ArtGrid = 24.0;

// Throws std::runtime_error naming the line of a malformed description.
std::vector<ArtPicture> ParseArt(std::string_view text);
RgbaImage RenderArt(const ArtPicture& picture, int size);

}  // namespace tk
