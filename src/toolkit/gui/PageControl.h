// Page control: pages (tab sheets) of which one shows at a time. With the
// tabs hidden, only code switches pages.
#pragma once

#include <functional>
#include <string>

#include "Control.h"

namespace tk {

class PageControl;

class TabSheet : public Container {
 public:
  PageControl& Pages() const;
  int PageIndex() const;
  // Only the active page shows.
  bool IsShowing() const override;

 private:
  friend class PageControl;
  explicit TabSheet(PageControl& pages);
};

class PageControl : public Container {
 public:
  TabSheet& AddPage(std::string caption);
  int PageCount() const { return static_cast<int>(Children().size()); }
  TabSheet& Page(int index) const;

  int ActivePageIndex() const { return active_; }
  void SetActivePageIndex(int index);
  TabSheet* ActivePage() const;

  bool ShowTabs() const { return showTabs_; }
  void SetShowTabs(bool on);

 private:
  friend class Container;
  explicit PageControl(Container& parent);
  int active_ = -1;
  bool showTabs_ = true;
};

}  // namespace tk
