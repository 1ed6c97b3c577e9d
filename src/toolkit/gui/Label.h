// Label: static text. With AutoSize (the default) its size follows its text,
// whatever size the bounds ask for; with WordWrap the width is the one set and
// the height follows the wrapped text.
// An accelerator ("&d") moves the focus to FocusControl.
#pragma once

#include "Control.h"

namespace tk {

class Label : public Control {
 public:
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on);
  Control* FocusControl() const { return focusControl_; }
  void SetFocusControl(Control* control);
  // Off: "&" is shown as it is (for texts that come from outside).
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool on);

 protected:
  void ContentChanged() override;
  void BoundsChanged() override;
  int WrapWidth() const override { return wordWrap_ ? Width() : 0; }
  int HeightAtWidth(int width, int height) const override;

 private:
  friend class Container;
  explicit Label(Container& parent);
  void AdjustSize();
  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool showAccelChar_ = true;
  bool adjusting_ = false;
  Control* focusControl_ = nullptr;
};

}  // namespace tk
