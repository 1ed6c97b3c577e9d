// Report-style list view: columns, rows (items) with a caption, an image from
// an image list and sub-items for the further columns; single or multiple
// selection and one focused row.
//
// Events: every selection or focus change of an item, by the user or by code,
// raises OnChange with ItemChange::State and, for a selection change,
// OnSelectItem right after it. Handlers may change the selection again; those
// changes raise their own events. Caption, sub-item and image changes raise
// OnChange with Text or Image. Inserting, deleting and clearing raise nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Control.h"
#include "Text.h"

namespace tk {

class ImageList;
class ListView;

enum class ItemChange { Text, Image, State };

struct ListColumn {
  std::string caption;
  int width = 50;
  int minWidth = 0;
  bool autoSize = false;  // follows the content, never narrower than minWidth
};

struct ListOptions {
  bool rowSelect = false;          // the whole row shows selected
  bool readOnly = true;            // captions are not edited in place
  bool hideSelection = true;       // false: selection stays visible unfocused
  bool showColumnHeaders = true;
  bool columnClick = true;         // headers act as buttons
  bool doubleBuffered = false;
};

class ListItem {
 public:
  ListView& Owner() const { return *owner_; }
  int Index() const;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  int ImageIndex() const { return image_; }  // -1: none
  void SetImageIndex(int index);

  const StringList& SubItems() const { return subItems_; }
  int SubItemCount() const { return static_cast<int>(subItems_.size()); }
  void AddSubItem(std::string text);
  void SetSubItem(int index, std::string text);  // adds empty ones up to index

  bool Selected() const { return selected_; }
  void SetSelected(bool selected);
  bool Focused() const { return focused_; }
  void SetFocused(bool focused);

 private:
  friend class ListView;
  explicit ListItem(ListView& owner) : owner_(&owner) {}
  ListView* owner_;
  // Where the item was last found in its list: looked at first.
  mutable int indexHint_ = -1;
  // Inserted inside an update bracket: the peer learns of the item, filled,
  // at the bracket's end.
  bool announced_ = true;
  std::string caption_;
  int image_ = -1;
  StringList subItems_;
  bool selected_ = false;
  bool focused_ = false;
};

class ListView : public Control {
 public:
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  const ListColumn& Column(int index) const { return columns_.at(index); }
  void AddColumn(const ListColumn& column);
  void SetColumnWidth(int index, int width);
  void SetColumnAutoSize(int index, bool on);

  int Count() const { return static_cast<int>(items_.size()); }
  ListItem& Item(int index) const { return *items_.at(index); }
  ListItem& AddItem() { return InsertItem(Count()); }
  ListItem& InsertItem(int index);
  void DeleteItem(int index);
  void Clear();
  // -1 when the item is not (or no longer) in the list; a deleted item's
  // pointer is only compared, never followed. Cheap for the item looked up
  // last and its neighbours.
  int IndexOf(const ListItem* item) const;

  // Brackets a batch of changes: the list repaints once at the end. Rows
  // inserted inside it reach the window system filled, at its end.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return updateDepth_ > 0; }

  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool on);
  int SelectedCount() const;
  ListItem* Selected() const;  // first selected item, or nullptr
  ListItem* ItemFocused() const;
  void ClearSelection();

  const ListOptions& Options() const { return options_; }
  void SetOptions(const ListOptions& options);
  void SetDoubleBuffered(bool on);

  // Images of the items, drawn size x size design pixels.
  void SetSmallImages(const ImageList* images, int size);
  const ImageList* SmallImages() const { return images_; }
  int SmallImageSize() const { return imageSize_; }

  std::function<void(ListView& sender, ListItem* item, bool selected)> OnSelectItem;
  std::function<void(ListView& sender, ListItem* item, ItemChange change)> OnChange;

  // Backend entry point: after a click or key the native list shows this
  // focused row (-1: unchanged) and this selection (one flag per row). Raises
  // the events of each change: focus first, then deselections, then
  // selections, each in row order, skipping rows a handler already changed.
  void ApplyUserSelection(int focusedRow, const std::vector<bool>& selected);

 private:
  friend class Container;
  friend class ListItem;
  explicit ListView(Container& parent);
  backend::ListViewPeer* ListPeer() const;
  void ItemContentChanged(ListItem& item, ItemChange change);
  // Sets the flags and raises the events.
  void ChangeSelected(ListItem& item, bool selected);
  void ChangeFocused(ListItem& item, bool focused);
  void StateChanged(ListItem& item, bool selectionChanged);
  // Hands the peer the items inserted in the running update bracket, in row
  // order; before any other change reaches the peer.
  void AnnounceInserted();
  void NotifyListProperty(backend::Property what);
  // IndexOf, trying the rows around hint first.
  int Find(const ListItem* item, int hint) const;

  std::vector<ListColumn> columns_;
  std::vector<std::unique_ptr<ListItem>> items_;
  std::vector<ListItem*> unannounced_;
  int updateDepth_ = 0;
  mutable int lastFound_ = -1;  // where IndexOf found an item last
  bool multiSelect_ = false;
  ListOptions options_;
  const ImageList* images_ = nullptr;
  int imageSize_ = 16;
};

}  // namespace tk
