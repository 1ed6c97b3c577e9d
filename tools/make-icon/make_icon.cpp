// Renders one picture of a vector art description into a Windows icon file:
//   make_icon ART_FILE PICTURE_NAME OUTPUT.ico SIZE...
// Each size becomes one 32-bit image (a DIB with alpha and its AND mask), the
// form every Windows version since XP reads, 256 pixels included.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "VectorArt.h"

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// BITMAPINFOHEADER, the colour rows bottom-up as BGRA, then the AND mask
// (1 bit a pixel, rows padded to 32 bits; all clear, alpha decides).
std::vector<std::uint8_t> IconImage(const tk::RgbaImage& image) {
  const int size = image.width;
  std::vector<std::uint8_t> out;
  Put32(out, 40);             // header size
  Put32(out, size);           // width
  Put32(out, 2 * size);       // height of colour and mask together
  Put16(out, 1);              // planes
  Put16(out, 32);             // bits per pixel
  Put32(out, 0);              // BI_RGB
  Put32(out, 0);              // image size (may be 0 for BI_RGB)
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * size + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  const std::size_t maskRow = ((static_cast<std::size_t>(size) + 31) / 32) * 4;
  out.insert(out.end(), maskRow * size, 0);
  return out;
}

std::vector<std::uint8_t> IconFile(const tk::ArtPicture& picture, const std::vector<int>& sizes) {
  std::vector<std::vector<std::uint8_t>> images;
  for (int size : sizes) images.push_back(IconImage(tk::RenderArt(picture, size)));

  std::vector<std::uint8_t> out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // type: icon
  Put16(out, static_cast<unsigned>(sizes.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::uint8_t side = sizes[i] >= 256 ? 0 : static_cast<std::uint8_t>(sizes[i]);
    out.insert(out.end(), {side, side, 0, 0});  // width, height, colours, reserved
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits per pixel
    Put32(out, static_cast<std::uint32_t>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: make_icon ART_FILE PICTURE_NAME OUTPUT.ico SIZE...\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const tk::ArtPicture* picture = nullptr;
    const std::vector<tk::ArtPicture> pictures = tk::ParseArt(text);
    for (const tk::ArtPicture& p : pictures)
      if (p.name == argv[2]) picture = &p;
    if (!picture) throw std::runtime_error(std::string("no picture named ") + argv[2]);

    std::vector<int> sizes;
    for (int i = 4; i < argc; ++i) {
      const int size = std::atoi(argv[i]);
      if (size < 1 || size > 256) throw std::runtime_error(std::string("bad size ") + argv[i]);
      sizes.push_back(size);
    }
    const std::vector<std::uint8_t> file = IconFile(*picture, sizes);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "make_icon: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
