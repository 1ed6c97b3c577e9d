// List box: a one-column GtkTreeView without headers in a scrolled window.
#include "ListBox.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

// Peer for a ListBox: a one-column store that mirrors the list's items, with new items appended as
// they arrive.
class GtkListBoxPeer final : public Peer<backend::ListBoxPeer> {
 public:
  explicit GtkListBoxPeer(ListBox& list) : Peer(list), list_(list) {
    store_ = gtk_list_store_new(1, G_TYPE_STRING);
    GtkWidget* tree;
    GtkWidget* scroller = NewScrolledTreeView(GTK_TREE_MODEL(store_), tree);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(tree), -1, "", gtk_cell_renderer_text_new(),
                                                "text", 0, nullptr);
    Adopt(scroller, tree);
    selection_ = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree));
    gtk_tree_selection_set_mode(selection_, GTK_SELECTION_SINGLE);
    // This is connected on the selection object, not through Connect, so the destructor
    // disconnects it by matching the data pointer.
    g_signal_connect(selection_, "changed", Signal(+[](GtkTreeSelection* selection, gpointer data) {
                       auto* self = static_cast<GtkListBoxPeer*>(data);
                       // quiet_ stays set while the peer changes the store or selection itself, so
                       // only the user's selections reach DoSelect.
                       if (self->quiet_) return;
                       GtkTreeIter iter;
                       // When no row is selected, -1 is reported.
                       int index = -1;
                       if (gtk_tree_selection_get_selected(selection, nullptr, &iter)) {
                         GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(self->store_), &iter);
                         index = gtk_tree_path_get_indices(path)[0];
                         gtk_tree_path_free(path);
                       }
                       AtEventBoundary([&] { self->list_.DoSelect(index); });
                     }),
                     this);
    // Fills the store with the items already in the list.
    ItemsChanged();
  }

  ~GtkListBoxPeer() override {
    // Disconnects before the store is released, so no later selection signal reaches the destroyed
    // peer.
    g_signal_handlers_disconnect_matched(selection_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_object_unref(store_);
  }

  void ItemsChanged() override {
    quiet_ = true;
    // shown_ counts the rows in the store. If the list now has fewer items, the store is rebuilt;
    // otherwise only the new items are appended. Example: shown_ 3 and Count 5 append items 3 and
    // 4, while Count 2 clears and then appends items 0 and 1.
    if (list_.Count() < shown_) {
      gtk_list_store_clear(store_);
      shown_ = 0;
    }
    for (; shown_ < list_.Count(); ++shown_) {
      GtkTreeIter iter;
      gtk_list_store_insert_with_values(store_, &iter, -1, 0,
                                        list_.Items()[static_cast<std::size_t>(shown_)].c_str(), -1);
    }
    quiet_ = false;
    // Applies the list's selection again, since clearing the store drops it.
    SelectionChanged();
  }

  void OldestLinesRemoved(int count) override {
    quiet_ = true;
    // Removing as many rows as are shown, or more, just clears the store.
    if (count >= shown_) {
      gtk_list_store_clear(store_);
      shown_ = 0;
    } else {
      GtkTreeIter iter;
      for (int i = 0; i < count; ++i)
        if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store_), &iter)) gtk_list_store_remove(store_, &iter);
      shown_ -= count;
      // The text of the new first row is set again from the list's front item.
      if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store_), &iter))
        gtk_list_store_set(store_, &iter, 0, list_.Items().front().c_str(), -1);
    }
    quiet_ = false;
  }

  void SelectionChanged() override {
    quiet_ = true;
    // A negative ItemIndex clears the selection.
    if (list_.ItemIndex() < 0) {
      gtk_tree_selection_unselect_all(selection_);
    } else {
      GtkTreePath* path = gtk_tree_path_new_from_indices(list_.ItemIndex(), -1);
      gtk_tree_selection_select_path(selection_, path);
      gtk_tree_path_free(path);
    }
    quiet_ = false;
  }

  // x and y are design units relative to the outer scroller. The tree's offset inside it is
  // subtracted, and the point is converted to bin-window coordinates before the row lookup; -1
  // means no row is there.
  int ItemAtPos(int x, int y) override {
    GtkAllocation outer, tree;
    gtk_widget_get_allocation(outer_, &outer);
    gtk_widget_get_allocation(widget_, &tree);
    gint bx = 0, by = 0;
    gtk_tree_view_convert_widget_to_bin_window_coords(
        GTK_TREE_VIEW(widget_), ToScreen(x) - (tree.x - outer.x), ToScreen(y) - (tree.y - outer.y),
        &bx, &by);
    GtkTreePath* path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(widget_), bx, by, &path, nullptr, nullptr, nullptr))
      return -1;
    int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return index;
  }

 private:
  ListBox& list_;
  GtkListStore* store_ = nullptr;
  GtkTreeSelection* selection_ = nullptr;
  int shown_ = 0;
  bool quiet_ = false;
};

}  // namespace

std::unique_ptr<backend::ListBoxPeer> CreatePeer(ListBox& list) {
  return std::make_unique<GtkListBoxPeer>(list);
}

}  // namespace tk::backend
