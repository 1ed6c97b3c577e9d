// List view: a GtkTreeView over a GtkListStore in a scrolled window. Store
// column 0 holds the row's picture, 1 its caption, 2 and up its sub-items.
// The store mirrors the items row for row.
#include <algorithm>
#include <vector>

#include "Accelerator.h"
#include "ListView.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

class GtkListViewPeer final : public Peer<backend::ListViewPeer> {
 public:
  explicit GtkListViewPeer(ListView& list) : Peer(list), list_(list) {
    GtkWidget* tree;
    GtkWidget* scroller = NewScrolledTreeView(nullptr, tree);
    Adopt(scroller, tree);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree));
    g_signal_connect(selection, "changed", G_CALLBACK(&SelectionSignal), this);
    selection_ = selection;
    Connect(tree, "cursor-changed", Signal(+[](GtkTreeView*, gpointer data) {
              PeerFrom<GtkListViewPeer>(data)->FromNative();
            }));
    Connect(tree, "move-cursor",
            Signal(+[](GtkTreeView*, GtkMovementStep, gint, gpointer data) -> gboolean {
              PeerFrom<GtkListViewPeer>(data)->BeforeCursorMove();
              return FALSE;
            }));
    Apply(Property::Columns);
    Apply(Property::ListOptions);
  }

  ~GtkListViewPeer() override {
    g_signal_handlers_disconnect_matched(selection_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    if (store_) g_object_unref(store_);
  }

  // Inserted with every value at once: a row changed after its insertion
  // makes a tree view with content-sized columns measure every row again.
  void ItemInserted(int index) override {
    Quiet quiet(*this);
    InsertRow(index);
  }

  void ItemDeleted(int index) override {
    Quiet quiet(*this);
    GtkTreeIter iter;
    if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &iter, nullptr, index))
      gtk_list_store_remove(store_, &iter);
  }

  void ItemsCleared() override {
    Quiet quiet(*this);
    gtk_list_store_clear(store_);
  }

  void ItemChanged(int index) override {
    GtkTreeIter iter;
    if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &iter, nullptr, index))
      Fill(index, &iter);
  }

  void ItemStateChanged(int index) override {
    if (index < 0 || index >= list_.Count()) return;
    Quiet quiet(*this);
    ListItem& item = list_.Item(index);
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    if (item.Focused()) {
      // Moving GTK's cursor also selects; put the selection back afterwards.
      gtk_tree_view_set_cursor(GTK_TREE_VIEW(widget_), path, nullptr, FALSE);
      MirrorSelection();
    } else if (item.Selected()) {
      gtk_tree_selection_select_path(selection_, path);
    } else {
      gtk_tree_selection_unselect_path(selection_, path);
    }
    gtk_tree_path_free(path);
  }

  void BeginUpdate() override {}
  void EndUpdate() override {}

 protected:
  void Apply(Property what) override {
    GtkTreeView* tree = GTK_TREE_VIEW(widget_);
    switch (what) {
      case Property::Columns:
        RebuildColumns();
        break;
      case Property::ListOptions: {
        Quiet quiet(*this);
        gtk_tree_selection_set_mode(selection_, list_.MultiSelect() ? GTK_SELECTION_MULTIPLE
                                                                    : GTK_SELECTION_SINGLE);
        gtk_tree_view_set_headers_visible(tree, list_.Options().showColumnHeaders);
        gtk_tree_view_set_headers_clickable(tree, list_.Options().columnClick);
        MirrorSelection();
        break;
      }
      case Property::SmallImages:
        Refill();
        break;
      default:
        ApplyCommon(what);
    }
  }

 private:
  // Native changes made while one lives are the peer's own, not the user's.
  struct Quiet {
    explicit Quiet(GtkListViewPeer& peer) : peer(peer) { ++peer.quiet_; }
    ~Quiet() { --peer.quiet_; }
    GtkListViewPeer& peer;
  };

  // With no row selected, GTK's arrow and page keys select the cursor row
  // instead of moving. When the list's handlers have just refused that row
  // (one that cannot be acted on), that would hold the cursor there for good:
  // with the row quietly selected first, the keys move on as usual.
  void BeforeCursorMove() {
    if (refusedCursor_ < 0 || gtk_tree_selection_count_selected_rows(selection_) > 0) return;
    GtkTreePath* cursor = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(widget_), &cursor, nullptr);
    if (!cursor) return;
    if (gtk_tree_path_get_indices(cursor)[0] == refusedCursor_) {
      Quiet quiet(*this);
      gtk_tree_selection_select_path(selection_, cursor);
    }
    gtk_tree_path_free(cursor);
  }

  static void SelectionSignal(GtkTreeSelection*, gpointer data) {
    static_cast<GtkListViewPeer*>(data)->FromNative();
  }

  void FromNative() {
    if (quiet_ > 0) return;
    int focused = -1;
    GtkTreePath* cursor = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(widget_), &cursor, nullptr);
    if (cursor) {
      focused = gtk_tree_path_get_indices(cursor)[0];
      gtk_tree_path_free(cursor);
    }
    std::vector<bool> selected(static_cast<std::size_t>(list_.Count()), false);
    for (int i = 0; i < list_.Count(); ++i) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(i, -1);
      selected[static_cast<std::size_t>(i)] = gtk_tree_selection_path_is_selected(selection_, path);
      gtk_tree_path_free(path);
    }
    AtEventBoundary([&] { list_.ApplyUserSelection(focused, selected); });
    // Each change comes twice (selection, cursor): the second, after the
    // refusal, shows the cursor row unselected and keeps what the first found.
    const bool refused = focused >= 0 && focused < list_.Count() &&
                         selected[static_cast<std::size_t>(focused)] && !list_.Item(focused).Selected();
    const bool anySelected = std::find(selected.begin(), selected.end(), true) != selected.end();
    if (refused)
      refusedCursor_ = focused;
    else if (focused != refusedCursor_ || anySelected)
      refusedCursor_ = -1;
  }

  void MirrorSelection() {
    for (int i = 0; i < list_.Count(); ++i) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(i, -1);
      if (list_.Item(i).Selected())
        gtk_tree_selection_select_path(selection_, path);
      else
        gtk_tree_selection_unselect_path(selection_, path);
      gtk_tree_path_free(path);
    }
  }

  int StoreColumns() const { return 2 + std::max(0, list_.ColumnCount() - 1); }

  void RebuildColumns() {
    Quiet quiet(*this);
    GtkTreeView* tree = GTK_TREE_VIEW(widget_);
    while (GtkTreeViewColumn* column = gtk_tree_view_get_column(tree, 0))
      gtk_tree_view_remove_column(tree, column);

    std::vector<GType> types(static_cast<std::size_t>(StoreColumns()), G_TYPE_STRING);
    types[0] = GDK_TYPE_PIXBUF;
    if (store_) g_object_unref(store_);
    store_ = gtk_list_store_newv(static_cast<gint>(types.size()), types.data());
    gtk_tree_view_set_model(tree, GTK_TREE_MODEL(store_));

    for (int c = 0; c < std::max(1, list_.ColumnCount()); ++c) {
      GtkTreeViewColumn* column = gtk_tree_view_column_new();
      if (c == 0) {
        GtkCellRenderer* picture = gtk_cell_renderer_pixbuf_new();
        gtk_tree_view_column_pack_start(column, picture, FALSE);
        gtk_tree_view_column_add_attribute(column, picture, "pixbuf", 0);
      }
      GtkCellRenderer* text = gtk_cell_renderer_text_new();
      gtk_tree_view_column_pack_start(column, text, TRUE);
      gtk_tree_view_column_add_attribute(column, text, "text", c + 1);
      // Sizing needs the column in its tree view.
      gtk_tree_view_append_column(tree, column);
      if (c < list_.ColumnCount()) {
        const ListColumn& setting = list_.Column(c);
        gtk_tree_view_column_set_title(column, StripAccelerator(setting.caption).c_str());
        gtk_tree_view_column_set_resizable(column, TRUE);
        if (setting.autoSize) {
          gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_AUTOSIZE);
          gtk_tree_view_column_set_min_width(column, ToScreen(setting.minWidth));
        } else {
          gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
          gtk_tree_view_column_set_fixed_width(column, std::max(1, ToScreen(setting.width)));
        }
      }
    }
    gtk_tree_view_set_headers_clickable(tree, list_.Options().columnClick);
    Refill();
  }

  void Refill() {
    Quiet quiet(*this);
    gtk_list_store_clear(store_);
    for (int i = 0; i < list_.Count(); ++i) InsertRow(i);
    MirrorSelection();
  }

  // Every store column's value for the item, for one store call: the
  // picture, the caption, then the sub-items.
  class RowValues {
   public:
    RowValues(const GtkListViewPeer& peer, const ListItem& item)
        : values_(static_cast<std::size_t>(peer.StoreColumns())),
          numbers_(values_.size()) {
      for (std::size_t c = 0; c < values_.size(); ++c) {
        numbers_[c] = static_cast<gint>(c);
        if (c == 0) {
          g_value_init(&values_[c], GDK_TYPE_PIXBUF);
          g_value_set_object(&values_[c], PixbufOf(peer.list_.SmallImages(), item.ImageIndex(),
                                                   peer.list_.SmallImageSize()));
        } else {
          g_value_init(&values_[c], G_TYPE_STRING);
          g_value_set_static_string(&values_[c], CellText(item, static_cast<int>(c)));
        }
      }
    }
    ~RowValues() {
      for (GValue& value : values_) g_value_unset(&value);
    }
    RowValues(const RowValues&) = delete;
    RowValues& operator=(const RowValues&) = delete;
    gint* Numbers() { return numbers_.data(); }
    GValue* Values() { return values_.data(); }
    gint Count() const { return static_cast<gint>(values_.size()); }

   private:
    std::vector<GValue> values_;
    std::vector<gint> numbers_;
  };

  void InsertRow(int index) {
    RowValues row(*this, list_.Item(index));
    GtkTreeIter iter;
    gtk_list_store_insert_with_valuesv(store_, &iter, index, row.Numbers(), row.Values(), row.Count());
  }

  // Store column c (1 and up) of the item: its caption, then its sub-items.
  static const char* CellText(const ListItem& item, int c) {
    if (c == 1) return item.Caption().c_str();
    return c - 2 < item.SubItemCount() ? item.SubItems()[static_cast<std::size_t>(c - 2)].c_str() : "";
  }

  // One store call, so the tree view hears of one changed row.
  void Fill(int index, GtkTreeIter* iter) {
    RowValues row(*this, list_.Item(index));
    gtk_list_store_set_valuesv(store_, iter, row.Numbers(), row.Values(), row.Count());
  }

  ListView& list_;
  GtkListStore* store_ = nullptr;
  GtkTreeSelection* selection_ = nullptr;
  int quiet_ = 0;
  int refusedCursor_ = -1;  // the cursor row the user selected and the handlers deselected
};

}  // namespace

std::unique_ptr<backend::ListViewPeer> CreatePeer(ListView& list) {
  return std::make_unique<GtkListViewPeer>(list);
}

}  // namespace tk::backend
