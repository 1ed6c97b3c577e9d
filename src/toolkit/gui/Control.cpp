/*
 * Holds the state every control shares. Each setter skips values that have not changed, and
 * otherwise reports the property to the peer through Notify. Layout rests on anchor gaps.
 * SetBounds and SetAnchors record the distances to the parent's right and bottom edges. When a
 * container's client size changes, every child is placed again from those gaps through PlaceAt,
 * which leaves the gaps untouched. A container owns its children as raw pointers in children_.
 * Each child unlinks itself in its destructor, and the container deletes the children last-first.
 */
#include "Control.h"

#include <algorithm>

#include "Form.h"

namespace tk {

// The child joins its parent before the derived constructor runs. Its gaps come from the
// still-empty bounds, and the SetBounds call in the derived constructor takes them again.
Control::Control(Container* parent) : parent_(parent) {
  if (parent_) {
    parent_->children_.push_back(this);
    RememberAnchorDistances();
  }
}

Control::~Control() {
  peer_.reset();  // the native widget goes first
  // A form skips itself. Any other control tells its form to forget it.
  if (Form* form = ParentForm(); form && form != this) form->ForgetControl(*this);
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_->ChildrenChanged();
  }
}

void Control::AttachPeer(std::unique_ptr<backend::ControlPeer> peer) {
  peer_ = std::move(peer);
  if (parent_) parent_->ChildrenChanged();
}

void Control::Notify(backend::Property what) {
  if (peer_) peer_->Changed(what);
}

// Walks to the root. The result is nullptr unless the root is a Form.
Form* Control::ParentForm() {
  Control* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<Form*>(c);
}

void Control::SetBounds(const Rect& bounds) {
  // A client-aligned control ignores SetBounds: AnchoredBounds gives it the whole client area.
  if (align_ == AlignMode::Client) return;  // the parent decides
  // Negative sizes clamp to 0. For example, a width of -5 becomes 0.
  PlaceAt(Rect{bounds.left, bounds.top, std::max(0, bounds.width),
               std::max(0, bounds.height)});
  RememberAnchorDistances();
}

void Control::PlaceAt(const Rect& bounds) {
  // Equal bounds return early, so repeated layout passes send no notifications and do not call
  // ChildrenChanged again.
  if (bounds == bounds_) return;
  bounds_ = bounds;
  Notify(backend::Property::Bounds);
  BoundsChanged();
  if (parent_) parent_->ChildrenChanged();
}

void Control::SetAnchors(AnchorSet anchors) {
  anchors_ = anchors;
  RememberAnchorDistances();
}

void Control::SetAlign(AlignMode align) {
  align_ = align;
  if (parent_) FollowParent(parent_->ClientSize());
}

void Control::RememberAnchorDistances() {
  if (!parent_) return;
  // Example: a client width of 300 and a control at left 20 with width 100 give right 120 and
  // rightGap_ 180.
  rightGap_ = parent_->ClientWidth() - bounds_.Right();
  bottomGap_ = parent_->ClientHeight() - bounds_.Bottom();
}

void Control::SetMaxWidth(int width) {
  maxWidth_ = std::max(0, width);
  if (parent_) FollowParent(parent_->ClientSize());
}

// Continuing the example with a client width of 400. Anchored right only, left becomes 400-180-100
// = 120. Anchored left and right, width becomes 400-180-20 = 200, then is capped by maxWidth_ when
// that is set.
Rect Control::AnchoredBounds(Size client) const {
  if (align_ == AlignMode::Client) return Rect{0, 0, client.width, client.height};
  Rect r = bounds_;
  if (anchors_ & Anchor::Right) {
    if (anchors_ & Anchor::Left) {
      // A client narrower than the gap plus left clamps the width at 0 rather than going negative.
      r.width = std::max(0, client.width - rightGap_ - r.left);
      if (maxWidth_ > 0) r.width = std::min(r.width, maxWidth_);
    } else {
      r.left = client.width - rightGap_ - r.width;
    }
  }
  if (anchors_ & Anchor::Bottom) {
    if (anchors_ & Anchor::Top)
      r.height = std::max(0, client.height - bottomGap_ - r.top);
    else
      r.top = client.height - bottomGap_ - r.height;
  }
  return r;
}

Rect Control::BoundsIn(Size client) const {
  Rect r = AnchoredBounds(client);
  // HeightAtWidth is asked only when the width changes, so a wrapped label's height follows the
  // width it gets.
  if (r.width != bounds_.width) r.height = HeightAtWidth(r.width, r.height);
  return r;
}

// Uses PlaceAt, so the gaps recorded by SetBounds or SetAnchors survive layout.
void Control::FollowParent(Size client) { PlaceAt(AnchoredBounds(client)); }

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  VisibleChanged();
}

void Control::VisibleChanged() {
  Notify(backend::Property::Visible);
  if (parent_) parent_->ChildrenChanged();
}

bool Control::IsShowing() const {
  // By this rule, a control without a parent never counts as showing.
  return visible_ && parent_ && parent_->IsShowing();
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Notify(backend::Property::Enabled);
}

bool Control::IsEnabledInTree() const {
  // A single disabled ancestor disables the whole subtree.
  for (const Control* c = this; c; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

void Control::SetCaption(std::string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  Notify(backend::Property::Caption);
  // ContentChanged lets auto-sizing controls resize to the new text.
  ContentChanged();
}

void Control::SetBackgroundColor(Color color) {
  if (color == background_) return;
  background_ = color;
  Notify(backend::Property::BackgroundColor);
}

void Control::SetFont(const FontStyle& font) {
  if (font == font_) return;
  font_ = font;
  Notify(backend::Property::Font);
  ContentChanged();
}

void Control::SetFontBold(bool bold) {
  // Works on a copy so that SetFont can compare it with the current font and notify only on a real
  // change.
  FontStyle f = font_;
  f.bold = bold;
  SetFont(f);
}

void Control::SetFocus() {
  // The form records the active control before the native focus moves.
  if (Form* form = ParentForm(); form && form != this) form->DoActivateControl(this);
  if (peer_) peer_->SetFocus();
}

bool Control::Focused() const {
  // ParentForm is non-const but only reads parent pointers.
  Form* form = const_cast<Control*>(this)->ParentForm();
  return form && form->ActiveControl() == this;
}

void Control::Repaint() {
  if (peer_) peer_->Repaint();
}

Size Control::PreferredSize() const { return PreferredSizeAt(WrapWidth()); }

Size Control::PreferredSizeAt(int wrapWidth) const {
  return peer_ ? peer_->PreferredSize(wrapWidth) : Size{};
}

void Control::Destroy() {
  // A parentless control, such as a top-level form, is not deleted here. Otherwise the control is
  // gone after this call, and its destructor has removed it from the parent.
  if (parent_) delete this;
}

void Control::DoMouseUp(MouseButton button, ShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(*this, button, shift, x, y);
}

std::uint16_t Control::DoKeyDown(std::uint16_t key, ShiftState shift) {
  if (OnKeyDown) OnKeyDown(*this, key, shift);
  // The handler receives the key by reference, so the returned value is whatever the handler left.
  return key;
}

void Control::DoFocusIn() {
  if (Form* form = ParentForm(); form && form != this) form->DoActivateControl(this);
}

Container::Container(Container* parent) : Control(parent) {}

Container::~Container() {
  // Children go first, last created first, while this container still exists.
  while (!children_.empty()) delete children_.back();
}

Control* Container::FindChild(std::string_view name) const {
  for (Control* child : children_) {
    if (child->Name() == name) return child;
    // Depth-first search in creation order: a match inside an earlier child's subtree wins over
    // later siblings.
    if (auto* inner = dynamic_cast<Container*>(child))
      if (Control* found = inner->FindChild(name)) return found;
  }
  return nullptr;
}

void Container::BoundsChanged() {
  // Until the backend reports a size, the client area is the control's full width and height.
  if (!backendClient_) SetClientSize(Size{Width(), Height()});
}

void Container::SetClientSizeFromBackend(Size size) {
  // From here on, bounds changes no longer drive the client size.
  backendClient_ = true;
  SetClientSize(size);
}

void Container::SetClientSize(Size size) {
  // Same size returns early, so children are not placed again.
  if (size == client_) return;
  client_ = size;
  // Copy: a child's layout step may add or remove siblings.
  std::vector<Control*> children = children_;
  for (Control* child : children) child->FollowParent(size);
  // Runs after every child has followed the new size.
  ClientSizeChanged();
}

}  // namespace tk
