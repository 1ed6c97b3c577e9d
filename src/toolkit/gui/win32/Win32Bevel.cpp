// Bevel: an etched (lowered) or bumped (raised) edge drawn by this backend.
#include "Bevel.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

// Draws a bevel itself on a painted window. The style picks an etched edge for Lowered and a
// bumped edge otherwise, and the shape picks which sides of the client rectangle get it; Box and
// Frame both draw all four. The preferred size is the bevel's own size, so layout never fits it to
// text.
class BevelPeer final : public Peer<ControlPeer> {
 public:
  explicit BevelPeer(Bevel& bevel) : Peer(bevel), bevel_(bevel) { Create(PaintedClass, 0, 0); }

  Size PreferredSize(int) override { return Size{bevel_.Width(), bevel_.Height()}; }

  bool IsPainted() const override { return true; }

  void PaintContent(HDC dc, const RECT& client) override {
    UINT edge = bevel_.Style() == BevelStyle::Lowered ? EDGE_ETCHED : EDGE_BUMP;
    UINT sides = BF_RECT;
    switch (bevel_.Shape()) {
      case BevelShape::Box:
      case BevelShape::Frame: sides = BF_RECT; break;
      case BevelShape::TopLine: sides = BF_TOP; break;
      case BevelShape::BottomLine: sides = BF_BOTTOM; break;
      case BevelShape::LeftLine: sides = BF_LEFT; break;
      case BevelShape::RightLine: sides = BF_RIGHT; break;
    }
    RECT area = client;
    DrawEdge(dc, &area, edge, sides);
  }

 protected:
  void Apply(Property what) override {
    // A change of kind only needs a repaint of the whole client, without erasing the background.
    // Caption changes are ignored, and everything else goes to the common handling.
    if (what == Property::BevelKind)
      InvalidateRect(hwnd_, nullptr, FALSE);
    else if (what != Property::Caption)
      ApplyCommon(what);
  }

 private:
  Bevel& bevel_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Bevel& bevel) { return std::make_unique<BevelPeer>(bevel); }

}  // namespace tk::backend
