// Control: what every widget has (bounds with anchors, visibility, enabled
// state, caption, background colour, font, tag, focus, mouse-up and key-down
// events), and Container: a control that holds and owns other controls.
//
// Controls are created inside their parent with parent.Add<T>() and belong to
// it: the parent frees them when it goes, or earlier with Destroy(). All of it
// is main-thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Backend.h"
#include "GuiTypes.h"

namespace tk {

class Container;
class Form;

class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Container* Parent() const { return parent_; }
  // The form that holds the control (the form itself for a form).
  Form* ParentForm();

  // A name for finding the control (Container::Find) and for diagnostics.
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Position and size in the parent's client area, design pixels.
  const Rect& Bounds() const { return bounds_; }
  void SetBounds(const Rect& bounds);
  void SetBounds(int left, int top, int width, int height) {
    SetBounds(Rect{left, top, width, height});
  }
  int Left() const { return bounds_.left; }
  int Top() const { return bounds_.top; }
  int Width() const { return bounds_.width; }
  int Height() const { return bounds_.height; }
  void SetLeft(int left) { SetBounds(left, bounds_.top, bounds_.width, bounds_.height); }
  void SetTop(int top) { SetBounds(bounds_.left, top, bounds_.width, bounds_.height); }
  void SetWidth(int width) { SetBounds(bounds_.left, bounds_.top, width, bounds_.height); }
  void SetHeight(int height) { SetBounds(bounds_.left, bounds_.top, bounds_.width, height); }

  // Distances to the anchored edges are taken from the bounds and the parent's
  // client size at the time bounds or anchors are set.
  AnchorSet Anchors() const { return anchors_; }
  void SetAnchors(AnchorSet anchors);
  AlignMode Align() const { return align_; }
  void SetAlign(AlignMode align);
  // The widest that anchors to both sides stretch the control (0: no limit).
  int MaxWidth() const { return maxWidth_; }
  void SetMaxWidth(int width);
  // The bounds the control takes when its parent's client area has this
  // size: its anchors followed, and for a wrapped label the height its text
  // needs at the width it gets there.
  Rect BoundsIn(Size client) const;

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible itself, in every parent, on the shown page, in a shown form.
  virtual bool IsShowing() const;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled itself and in every parent.
  bool IsEnabledInTree() const;

  // The text of the control; "&" marks the accelerator key in labels, buttons,
  // tabs and menu items ("&&" is a literal "&").
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);

  Color BackgroundColor() const { return background_; }
  void SetBackgroundColor(Color color);

  const FontStyle& Font() const { return font_; }
  void SetFont(const FontStyle& font);
  void SetFontBold(bool bold);

  // A number for the owner's use (the window code keys controls by it).
  std::intptr_t Tag() const { return tag_; }
  void SetTag(std::intptr_t tag) { tag_ = tag; }

  void SetFocus();
  bool Focused() const;

  // Draws the control's pending changes at once (before a blocking step).
  void Repaint();

  // The size the content needs (text of labels and buttons), design pixels.
  Size PreferredSize() const;

  // Frees the control now; its parent forgets it.
  void Destroy();

  std::function<void(Control& sender, MouseButton button, ShiftState shift, int x, int y)>
      OnMouseUp;
  // The handler may change the key; 0 or another key stops the original one.
  std::function<void(Control& sender, std::uint16_t& key, ShiftState shift)> OnKeyDown;

  // Backend entry points (native events; tests use them to simulate input).
  void DoMouseUp(MouseButton button, ShiftState shift, int x, int y);
  // Returns the key after the handlers; the backend drops the native key
  // press when it changed.
  std::uint16_t DoKeyDown(std::uint16_t key, ShiftState shift);
  // The control received the input focus.
  void DoFocusIn();

  backend::ControlPeer* Peer() const { return peer_.get(); }

 protected:
  explicit Control(Container* parent);
  // Called last by each concrete control's constructor.
  void AttachPeer(std::unique_ptr<backend::ControlPeer> peer);
  void Notify(backend::Property what);
  // Sets the bounds without taking new anchor distances (layout steps).
  void PlaceAt(const Rect& bounds);
  virtual void BoundsChanged() {}
  virtual void VisibleChanged();
  virtual void ContentChanged() {}  // caption or font: auto-sizing controls resize
  // The wrap width handed to PreferredSize.
  virtual int WrapWidth() const { return 0; }
  // The height the control takes at this width where its anchors give it
  // that height: the anchors', unless its content decides it.
  virtual int HeightAtWidth(int /*width*/, int height) const { return height; }
  Size PreferredSizeAt(int wrapWidth) const;

 private:
  friend class Container;
  void RememberAnchorDistances();
  void FollowParent(Size client);
  // The bounds by the anchors alone.
  Rect AnchoredBounds(Size client) const;

  Container* parent_;
  std::unique_ptr<backend::ControlPeer> peer_;
  std::string name_;
  Rect bounds_;
  AnchorSet anchors_ = Anchor::TopLeft;
  AlignMode align_ = AlignMode::None;
  int rightGap_ = 0;
  int bottomGap_ = 0;
  int maxWidth_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  std::string caption_;
  Color background_ = Color::Default();
  FontStyle font_;
  std::intptr_t tag_ = 0;
};

class Container : public Control {
 public:
  ~Container() override;

  // The children in creation order.
  const std::vector<Control*>& Children() const { return children_; }

  // Creates a control of kind T inside this container; the container owns it.
  template <class T, class... Args>
  T& Add(Args&&... args) {
    T* child = new T(*this, std::forward<Args>(args)...);
    return *child;
  }

  // The descendant with this name, or nullptr.
  Control* FindChild(std::string_view name) const;
  template <class T>
  T* Find(std::string_view name) const {
    return dynamic_cast<T*>(FindChild(name));
  }

  // Size of the area the children live in, design pixels.
  Size ClientSize() const { return client_; }
  int ClientWidth() const { return client_.width; }
  int ClientHeight() const { return client_.height; }

  // Backend entry point: the native client area now has this size. Until a
  // backend reports one, the client size follows the container's bounds.
  void SetClientSizeFromBackend(Size size);

 protected:
  explicit Container(Container* parent);
  void BoundsChanged() override;
  // The client size changed and the children have followed their anchors.
  virtual void ClientSizeChanged() {}
  // A child was added, removed or moved (layouts redo their placement).
  virtual void ChildrenChanged() {}
  void SetClientSize(Size size);
  bool ClientSizeFromBackend() const { return backendClient_; }

 private:
  friend class Control;
  std::vector<Control*> children_;
  Size client_;
  bool backendClient_ = false;
};

}  // namespace tk
