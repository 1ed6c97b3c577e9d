/*
 * Parses a line-based description of named pictures made of filled shapes and renders one picture
 * into an RGBA image. ParseArt starts a new picture at each "image" line and adds each shape line
 * to the latest one, checking the colour and the count of numbers per kind. RenderArt samples
 * every pixel on a grid, tests each shape with Contains and composites the hits in file order.
 * Coordinates are in art units, ArtGrid of them across the image whatever its pixel size.
 */
#include "VectorArt.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace tk {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int SamplesPerAxis = 5;

struct KindInfo {
  const char* word;
  ArtShape::Kind kind;
  int numbersBeforeColor;  // -1: the color comes after the first number
};

std::uint8_t HexByte(std::string_view text, std::size_t at) {
  return static_cast<std::uint8_t>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16));
}

// Accepts "#" followed by six or eight hex digits; with six digits the alpha is 255.
bool ParseColor(std::string_view word, std::uint8_t rgba[4]) {
  if (word.size() != 7 && word.size() != 9) return false;
  if (word[0] != '#') return false;
  if (word.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string_view::npos) return false;
  rgba[0] = HexByte(word, 1);
  rgba[1] = HexByte(word, 3);
  rgba[2] = HexByte(word, 5);
  rgba[3] = word.size() == 9 ? HexByte(word, 7) : 255;
  return true;
}

// Projects the point onto the segment and clamps the projection to the segment's ends; a segment
// of zero length measures the distance to its start.
double DistanceToSegment(double px, double py, double x1, double y1, double x2, double y2) {
  double dx = x2 - x1, dy = y2 - y1;
  double lengthSquared = dx * dx + dy * dy;
  double t = lengthSquared > 0 ? ((px - x1) * dx + (py - y1) * dy) / lengthSquared : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  double cx = x1 + t * dx - px, cy = y1 + t * dy - py;
  return std::sqrt(cx * cx + cy * cy);
}

// Even-odd crossing test over the vertices from index first on. Each edge joins vertex j to the
// next vertex i, starting with the closing edge from the last vertex to the first.
bool InPolygon(const std::vector<double>& xy, std::size_t first, double px, double py) {
  bool inside = false;
  std::size_t count = (xy.size() - first) / 2;
  for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
    double xi = xy[first + 2 * i], yi = xy[first + 2 * i + 1];
    double xj = xy[first + 2 * j], yj = xy[first + 2 * j + 1];
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

bool Contains(const ArtShape& s, double x, double y) {
  const std::vector<double>& n = s.numbers;
  switch (s.kind) {
    case ArtShape::Kind::Circle:
      return (x - n[0]) * (x - n[0]) + (y - n[1]) * (y - n[1]) <= n[2] * n[2];
    case ArtShape::Kind::Ring:
    // Numbers are centre, radius and line width; the point must lie within half the width of the
    // circle. An arc also needs the point's angle, in degrees from the x axis, to lie within the
    // span from n[4] to n[5]. Adding 720 keeps fmod's argument positive: an angle of -90 with from
    // 0 gives 270.
    case ArtShape::Kind::Arc: {
      double d = std::hypot(x - n[0], y - n[1]);
      if (std::fabs(d - n[2]) > n[3] / 2) return false;
      if (s.kind == ArtShape::Kind::Ring) return true;
      double angle = std::atan2(y - n[1], x - n[0]) * 180.0 / Pi;
      double from = n[4], span = n[5] - n[4];
      return std::fmod(angle - from + 720.0, 360.0) <= span;
    }
    case ArtShape::Kind::Line:
      return DistanceToSegment(x, y, n[0], n[1], n[2], n[3]) <= n[4] / 2;
    case ArtShape::Kind::Polyline:
      // n[0] is the line width and the pairs after it are the vertices; each two consecutive
      // vertices form one segment.
      for (std::size_t i = 1; i + 3 < n.size(); i += 2)
        if (DistanceToSegment(x, y, n[i], n[i + 1], n[i + 2], n[i + 3]) <= n[0] / 2) return true;
      return false;
    case ArtShape::Kind::Polygon:
      return InPolygon(n, 0, x, y);
    case ArtShape::Kind::Rect: {
      double left = n[0], top = n[1], right = n[0] + n[2], bottom = n[1] + n[3], r = n[4];
      if (x < left || x > right || y < top || y > bottom) return false;
      // Rounded corners: the point is clamped into the rectangle shrunk by r and must lie within r
      // of that point. With r of 0, every point inside the bounds passes.
      double cx = std::clamp(x, left + r, right - r), cy = std::clamp(y, top + r, bottom - r);
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    }
  }
  return false;
}

// Numbers each kind takes: a fixed count, or a fixed count followed by
// coordinate pairs (at least minimumPairs of them).
struct Arity {
  std::size_t fixed;
  bool pairs;
  std::size_t minimumPairs;
};

Arity ArityOf(ArtShape::Kind kind) {
  switch (kind) {
    case ArtShape::Kind::Circle: return {3, false, 0};
    case ArtShape::Kind::Ring: return {4, false, 0};
    case ArtShape::Kind::Arc: return {6, false, 0};
    case ArtShape::Kind::Line: return {5, false, 0};
    case ArtShape::Kind::Polyline: return {1, true, 2};
    case ArtShape::Kind::Polygon: return {0, true, 3};
    case ArtShape::Kind::Rect: return {5, false, 0};
  }
  return {0, false, 0};
}

}  // namespace

// Packs the pixel's four bytes as 0xRRGGBBAA; x and y must lie inside the image.
std::uint32_t RgbaImage::PixelAt(int x, int y) const {
  std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)) * 4;
  return (std::uint32_t{pixels[at]} << 24) | (std::uint32_t{pixels[at + 1]} << 16) |
         (std::uint32_t{pixels[at + 2]} << 8) | pixels[at + 3];
}

std::vector<ArtPicture> ParseArt(std::string_view text) {
  static const KindInfo kinds[] = {
      {"circle", ArtShape::Kind::Circle, 3},   {"ring", ArtShape::Kind::Ring, 4},
      {"arc", ArtShape::Kind::Arc, 6},         {"line", ArtShape::Kind::Line, 5},
      {"polyline", ArtShape::Kind::Polyline, -1}, {"polygon", ArtShape::Kind::Polygon, 0},
      {"rect", ArtShape::Kind::Rect, 5},
  };
  std::vector<ArtPicture> pictures;
  std::istringstream lines{std::string(text)};
  std::string line;
  int lineNumber = 0;
  auto fail = [&](const std::string& why) {
    throw std::runtime_error("image description, line " + std::to_string(lineNumber) + ": " + why);
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    // Only the first "#" on the line is examined.
    if (std::size_t hash = line.find('#'); hash != std::string::npos) {
      // A comment starts with "#" followed by a blank or at the line's start;
      // colours are "#" followed by hex digits.
      if (hash + 1 >= line.size() || line[hash + 1] == ' ' ||
          line.find_first_not_of(" \t") == hash)
        line.erase(hash);
    }
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "image") {
      ArtPicture picture;
      if (!(words >> picture.name)) fail("image without a name");
      pictures.push_back(std::move(picture));
      continue;
    }
    const KindInfo* info = nullptr;
    for (const KindInfo& k : kinds)
      if (word == k.word) info = &k;
    if (!info) fail("unknown shape '" + word + "'");
    if (pictures.empty()) fail("shape before the first image line");

    ArtShape shape{info->kind, {}, {0, 0, 0, 255}};
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    // Word positions count the shape word as word 1, so rest[0] is word 2. A circle's colour must
    // be rest[3], the fifth word; a polyline's comes after its width, and a polygon's comes first.
    std::size_t colorAt = info->numbersBeforeColor >= 0
                              ? static_cast<std::size_t>(info->numbersBeforeColor)
                              : 1;
    if (rest.size() <= colorAt || !ParseColor(rest[colorAt], shape.rgba))
      fail("colour expected as word " + std::to_string(colorAt + 2));
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (i == colorAt) continue;
      // stod throws invalid_argument or out_of_range, both logic_error. Trailing characters, as in
      // "10px", raise the same error, and all of them are reported through fail.
      try {
        std::size_t used = 0;
        shape.numbers.push_back(std::stod(rest[i], &used));
        if (used != rest[i].size()) throw std::invalid_argument(rest[i]);
      } catch (const std::logic_error&) {
        fail("number expected, found '" + rest[i] + "'");
      }
    }
    Arity arity = ArityOf(shape.kind);
    std::size_t count = shape.numbers.size();
    // A polyline needs its width plus at least two pairs (5, 7, ... numbers), a polygon at least
    // three pairs, and every other kind exactly its fixed count.
    bool ok = arity.pairs ? count >= arity.fixed + 2 * arity.minimumPairs &&
                                (count - arity.fixed) % 2 == 0
                          : count == arity.fixed;
    if (!ok) fail("wrong number of values for '" + word + "'");
    pictures.back().shapes.push_back(std::move(shape));
  }
  return pictures;
}

RgbaImage RenderArt(const ArtPicture& picture, int size) {
  RgbaImage image;
  image.width = image.height = std::max(size, 0);
  image.pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 0);
  const double unitsPerPixel = ArtGrid / size;
  const int samples = SamplesPerAxis * SamplesPerAxis;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double sum[4] = {0, 0, 0, 0};  // premultiplied
      for (int s = 0; s < samples; ++s) {
        // Samples sit at the centres of a 5 by 5 grid of cells inside the pixel and are then
        // scaled to art units.
        double x = (px + (s % SamplesPerAxis + 0.5) / SamplesPerAxis) * unitsPerPixel;
        double y = (py + (s / SamplesPerAxis + 0.5) / SamplesPerAxis) * unitsPerPixel;
        double c[4] = {0, 0, 0, 0};
        for (const ArtShape& shape : picture.shapes) {
          if (!Contains(shape, x, y)) continue;
          double a = shape.rgba[3] / 255.0;
          // Later shapes are painted over earlier ones with the premultiplied "over" operator.
          for (int k = 0; k < 3; ++k) c[k] = shape.rgba[k] / 255.0 * a + c[k] * (1 - a);
          c[3] = a + c[3] * (1 - a);
        }
        for (int k = 0; k < 4; ++k) sum[k] += c[k];
      }
      std::uint8_t* out = &image.pixels[(static_cast<std::size_t>(py) * size + px) * 4];
      // Averages the 25 samples and then divides out alpha. One opaque red sample gives alpha 1/25
      // with full red colour, so edges fade through alpha and not through colour.
      double alpha = sum[3] / samples;
      for (int k = 0; k < 3; ++k)
        out[k] = alpha > 0 ? static_cast<std::uint8_t>(std::lround(
                                 std::clamp(sum[k] / samples / alpha, 0.0, 1.0) * 255))
                           : 0;
      out[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return image;
}

}  // namespace tk
