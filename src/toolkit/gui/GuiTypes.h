// Plain value types of the widget layer: geometry, anchors, colours, fonts,
// dialog results, mouse and keyboard input. Sizes and positions are design
// pixels (96 per inch); the backend scales them to the screen.
#pragma once

#include <cstdint>

namespace tk {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Which edges of its parent's client area a control keeps its distance to when
// the parent is resized. Left and Right together stretch the control.
using AnchorSet = unsigned;
namespace Anchor {
inline constexpr AnchorSet Left = 1;
inline constexpr AnchorSet Top = 2;
inline constexpr AnchorSet Right = 4;
inline constexpr AnchorSet Bottom = 8;
inline constexpr AnchorSet TopLeft = Left | Top;
inline constexpr AnchorSet All = Left | Top | Right | Bottom;
}  // namespace Anchor

// Client: the control always fills its parent's client area.
enum class AlignMode { None, Client };

class Color {
 public:
  // The control's ordinary colour as the theme draws it.
  static constexpr Color Default() { return Color(Kind::Default, 0, 0, 0); }
  // The theme's window background colour.
  static constexpr Color WindowBackground() { return Color(Kind::Window, 0, 0, 0); }
  static constexpr Color Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color(Kind::Rgb, r, g, b);
  }
  // A colour value written as $BBGGRR (blue in the high byte), the way the
  // window layouts note colours.
  static constexpr Color FromBgr(std::uint32_t bgr) {
    return Rgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  }

  bool IsDefault() const { return kind_ == Kind::Default; }
  bool IsWindowBackground() const { return kind_ == Kind::Window; }
  bool IsRgb() const { return kind_ == Kind::Rgb; }
  std::uint8_t Red() const { return r_; }
  std::uint8_t Green() const { return g_; }
  std::uint8_t Blue() const { return b_; }
  friend bool operator==(const Color&, const Color&) = default;

 private:
  enum class Kind : std::uint8_t { Default, Window, Rgb };
  constexpr Color(Kind kind, std::uint8_t r, std::uint8_t g, std::uint8_t b)
      : kind_(kind), r_(r), g_(g), b_(b) {}
  Kind kind_;
  std::uint8_t r_, g_, b_;
};

namespace colors {
inline constexpr Color Black = Color::Rgb(0, 0, 0);
inline constexpr Color White = Color::Rgb(255, 255, 255);
inline constexpr Color Red = Color::Rgb(255, 0, 0);
inline constexpr Color Green = Color::Rgb(0, 128, 0);
inline constexpr Color Blue = Color::Rgb(0, 0, 255);
inline constexpr Color Gray = Color::Rgb(128, 128, 128);
}  // namespace colors

struct FontStyle {
  bool bold = false;
  friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

// Result of a modal form or a message box.
enum class DialogResult { None, Ok, Cancel, Yes, No };

enum class MouseButton { Left, Right, Middle };

struct ShiftState {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  friend bool operator==(const ShiftState&, const ShiftState&) = default;
};

// Key codes of the key events: the virtual-key numbers that Windows uses, so
// that window code compares the same numbers on every platform. Letters and
// digits are their upper-case ASCII codes.
namespace keys {
inline constexpr std::uint16_t None = 0;
inline constexpr std::uint16_t Back = 8;
inline constexpr std::uint16_t Tab = 9;
inline constexpr std::uint16_t Return = 13;
inline constexpr std::uint16_t Escape = 27;
inline constexpr std::uint16_t Space = 32;
inline constexpr std::uint16_t PageUp = 33;
inline constexpr std::uint16_t PageDown = 34;
inline constexpr std::uint16_t End = 35;
inline constexpr std::uint16_t Home = 36;
inline constexpr std::uint16_t Left = 37;
inline constexpr std::uint16_t Up = 38;
inline constexpr std::uint16_t Right = 39;
inline constexpr std::uint16_t Down = 40;
inline constexpr std::uint16_t Select = 41;
inline constexpr std::uint16_t Insert = 45;
inline constexpr std::uint16_t Delete = 46;
inline constexpr std::uint16_t F1 = 112;
inline constexpr std::uint16_t Shift = 16;
inline constexpr std::uint16_t Control = 17;
inline constexpr std::uint16_t Alt = 18;
}  // namespace keys

}  // namespace tk
