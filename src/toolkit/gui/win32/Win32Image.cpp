// Image: one picture of an image list, alpha-blended by this backend.
#include "Image.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

class ImagePeer final : public Peer<ControlPeer> {
 public:
  // A window of the painted class with no styles; PaintContent draws the picture.
  explicit ImagePeer(Image& image) : Peer(image), image_(image) { Create(PaintedClass, 0, 0); }

  Size PreferredSize(int) override { return Size{image_.ImageSize(), image_.ImageSize()}; }

  bool IsPainted() const override { return true; }

  void PaintContent(HDC dc, const RECT& client) override {
    HBITMAP picture = BitmapOf(image_.Images(), image_.ImageIndex(), image_.ImageSize());
    // With no bitmap for the list, index and size the control stays unpainted.
    if (!picture) return;
    BITMAP info{};
    GetObjectW(picture, sizeof info, &info);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, picture);
    // AC_SRC_ALPHA with a constant alpha of 255 blends by the bitmap's own per-pixel alpha alone.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Drawn at the bitmap's own size from the client's top-left, without stretching.
    AlphaBlend(dc, client.left, client.top, info.bmWidth, info.bmHeight, source, 0, 0, info.bmWidth,
               info.bmHeight, blend);
    // The old object goes back before DeleteDC so the picture is not left selected in a deleted
    // context.
    SelectObject(source, old);
    DeleteDC(source);
  }

  void Rescale() override {
    WidgetPeer::Rescale();
    InvalidateRect(hwnd_, nullptr, FALSE);
  }

 protected:
  void Apply(Property what) override {
    // A new picture only needs a repaint; a caption has nothing to show here.
    if (what == Property::Picture)
      InvalidateRect(hwnd_, nullptr, FALSE);
    else if (what != Property::Caption)
      ApplyCommon(what);
  }

 private:
  Image& image_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Image& image) { return std::make_unique<ImagePeer>(image); }

}  // namespace tk::backend
