// Behaviour of the widget layer that window code relies on, driven through
// the headless backend.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ApplicationIcon.h"
#include "Gui.h"
#include "MainLoop.h"
#include "SelectedRows.h"
#include "headless/Headless.h"

namespace {

using namespace tk;
namespace hl = tk::headless;
using tfmtest::SelectedRows;

// Fixture for every widget test: each test gets its own headless session and a 400 by 300 main
// form that is already shown, so controls added in a test are visible unless hidden.
class WidgetsTest : public ::testing::Test {
 protected:
  // Declared before the form, so the session is constructed first and destroyed last, and the form
  // lives entirely inside it.
  hl::Session session;
  Form form;

  void SetUp() override {
    // The application title set here is the one the error box takes as its title in the exception
    // test further down.
    App().SetTitle("Widget Test");
    form.SetCaption("Main");
    form.SetClientSize(400, 300);
    App().SetMainForm(&form);
    form.Show();
  }
};

// ---------------------------------------------------------------- list view

struct ListEvent {
  // The kind is one of the three words listed and the row is the item's Index() at the moment the
  // handler ran, not its index afterwards.
  std::string kind;  // "focus", "select", "deselect"
  int row;
  // The defaulted equality lets EXPECT_EQ compare whole vectors of events.
  friend bool operator==(const ListEvent&, const ListEvent&) = default;
};

// Lets gtest print a mismatching event as "kind:row" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ListEvent& e) {
  return out << e.kind << ":" << e.row;
}

// List-view fixture: a multi-select list owned by the main form, with a selection handler that
// records each select and deselect in order so tests can compare the exact sequence.
class WidgetsListView : public WidgetsTest {
 protected:
  ListView* list = nullptr;
  std::vector<ListEvent> events;

  void SetUp() override {
    WidgetsTest::SetUp();
    list = &form.Add<ListView>();
    // Multi-select must be on for the Ctrl- and Shift-click tests to extend the selection instead
    // of replacing it.
    list->SetMultiSelect(true);
    list->AddColumn(ListColumn{"Device", 90, 90, true});
    list->AddColumn(ListColumn{"Role", 50, 50, true});
    // Tests that need other behaviour replace this handler, and must record into events themselves
    // if they still check it.
    list->OnSelectItem = [this](ListView&, ListItem* item, bool selected) {
      events.push_back({selected ? "select" : "deselect", item->Index()});
    };
  }

  // Rows: a header (image 2, no sub-items) or a device row with an image.
  void AddRows(const std::vector<int>& images) {
    // Image 2 makes a header row: caption "Domain" and no sub-items. Other images make an indented
    // device row with one sub-item. The block-selection test tells headers apart only by having no
    // sub-items.
    for (int image : images) {
      ListItem& item = list->AddItem();
      item.SetImageIndex(image);
      item.SetCaption(image == 2 ? "Domain" : "    device");
      if (image != 2) item.AddSubItem("role");
    }
  }
};

TEST_F(WidgetsListView, CtrlClickAddsRowsAndPlainClickReplacesTheSelection) {
  AddRows({4, 4, 4, 4});
  hl::ClickItem(*list, 0);
  // The second ShiftState field is Ctrl, as the Ctrl+Space key test shows; the first field is
  // Shift.
  hl::ClickItem(*list, 2, ShiftState{false, true, false});
  EXPECT_EQ(SelectedRows(*list), (std::vector<int>{0, 2}));
  EXPECT_EQ(list->SelectedCount(), 2);
  // Selected() gives the lowest selected row, 0, while focus follows the last click, row 2.
  EXPECT_EQ(list->Selected(), &list->Item(0));
  EXPECT_EQ(list->ItemFocused(), &list->Item(2));

  events.clear();
  // A plain click on row 3 must drop both rows selected before and report each drop before the new
  // selection.
  hl::ClickItem(*list, 3);
  // Deselections come before the selection, each in row order.
  EXPECT_EQ(events, (std::vector<ListEvent>{{"deselect", 0}, {"deselect", 2}, {"select", 3}}));
  EXPECT_EQ(SelectedRows(*list), (std::vector<int>{3}));
}

TEST_F(WidgetsListView, ShiftClickSelectsTheRangeFromTheFocusedRow) {
  AddRows({4, 4, 4, 4, 4});
  hl::ClickItem(*list, 1);
  // From the focused row 1 to the clicked row 3, both ends included.
  hl::ClickItem(*list, 3, ShiftState{true, false, false});
  EXPECT_EQ(SelectedRows(*list), (std::vector<int>{1, 2, 3}));
}

// Row 0 shows image 3, so the handler deselects it from inside its own select event. The list must
// report that second event and must not count the row as selected afterwards.
TEST_F(WidgetsListView, AHandlerThatDeselectsTheNewRowLeavesNothingSelected) {
  AddRows({3, 4});
  list->OnSelectItem = [this](ListView&, ListItem* item, bool selected) {
    events.push_back({selected ? "select" : "deselect", item->Index()});
    if (selected && item->ImageIndex() != 4) item->SetSelected(false);
  };
  hl::ClickItem(*list, 0);
  EXPECT_EQ(events, (std::vector<ListEvent>{{"select", 0}, {"deselect", 0}}));
  EXPECT_EQ(list->SelectedCount(), 0);
  EXPECT_EQ(list->Selected(), nullptr);
}

// Trace: click 5 selects row 5; the plain click on 0 deselects 5 and selects and focuses header 0.
// Its State change walks on: row 1 (image 4) is selected, row 2 (image 3) is skipped, row 3 (image
// 1) is selected, and row 4 has no sub-items, which stops the walk. Result: {0, 1, 3}.
TEST_F(WidgetsListView, StateChangeOfAFocusedHeaderCanSelectItsBlock) {
  // Header 0 with rows 1-3, header 4 with row 5. A selected and focused
  // header selects the rows of its block that show image 1 or 4.
  AddRows({2, 4, 3, 1, 2, 4});
  list->OnChange = [this](ListView&, ListItem* item, ItemChange change) {
    // Only state changes of a row that is both selected and focused start a walk, so the handler's
    // own SetSelected calls on non-focused rows do not recurse into further walks.
    if (change != ItemChange::State || !item->Selected() || !item->Focused()) return;
    if (item->SubItemCount() != 0) return;
    for (int i = item->Index() + 1; i < list->Count(); ++i) {
      ListItem& row = list->Item(i);
      // The next header ends the block.
      if (row.SubItemCount() == 0) break;
      if (row.ImageIndex() == 1 || row.ImageIndex() == 4) row.SetSelected(true);
    }
  };
  hl::ClickItem(*list, 5);
  hl::ClickItem(*list, 0);
  EXPECT_EQ(SelectedRows(*list), (std::vector<int>{0, 1, 3}));
}

TEST_F(WidgetsListView, SingleSelectionDeselectsThePreviousRowWithItsEvent) {
  // Single selection is set before any rows exist.
  list->SetMultiSelect(false);
  AddRows({4, 4});
  list->Item(0).SetSelected(true);
  list->Item(1).SetSelected(true);
  // Selecting row 1 deselects row 0 with its own event, and that event comes before the select
  // event for row 1.
  EXPECT_EQ(events, (std::vector<ListEvent>{{"select", 0}, {"deselect", 0}, {"select", 1}}));
  EXPECT_EQ(SelectedRows(*list), (std::vector<int>{1}));
}

// Caption and sub-item changes both report Text, the picture reports Image, and selection reports
// State, in the order the calls are made.
TEST_F(WidgetsListView, ChangeEventsNameTheirKind) {
  std::vector<ItemChange> changes;
  list->OnChange = [&](ListView&, ListItem*, ItemChange change) { changes.push_back(change); };
  ListItem& item = list->AddItem();
  item.SetCaption("a");
  item.SetImageIndex(4);
  item.AddSubItem("b");
  item.SetSelected(true);
  EXPECT_EQ(changes, (std::vector<ItemChange>{ItemChange::Text, ItemChange::Image,
                                              ItemChange::Text, ItemChange::State}));
}

TEST_F(WidgetsListView, InsertDeleteAndClearKeepItemsAndRaiseNoSelectionEvents) {
  // References returned by AddItem and InsertItem stay valid across later insertions; only the
  // items' indices move.
  list->BeginUpdate();
  ListItem& last = list->AddItem();
  last.SetCaption("last");
  // Inserting at 0 and then at 1 around the added row gives first, middle, last.
  ListItem& first = list->InsertItem(0);
  first.SetCaption("first");
  list->InsertItem(1).SetCaption("middle");
  list->EndUpdate();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Item(2).Caption(), "last");
  EXPECT_EQ(last.Index(), 2);

  list->Item(1).SetSelected(true);
  events.clear();
  // Deleting a selected row removes it from the selection without a deselect event, which the
  // empty events check below confirms.
  list->DeleteItem(1);
  EXPECT_EQ(list->SelectedCount(), 0);
  EXPECT_EQ(last.Index(), 1);
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_TRUE(events.empty());
}

// Rows used to reach the window system empty and then changed once per
// caption, picture and sub-item; a GTK tree view with content-sized columns
// measures every row again after each such change. Rows inserted inside an
// update bracket now reach it filled, at the bracket's end, in row order,
// whatever else changes in the bracket.
TEST_F(WidgetsListView, RowsInsertedInAnUpdateReachTheWindowSystemFilledAtItsEnd) {
  // Starts with a header and two device rows, all shown before the update bracket opens.
  AddRows({2, 4, 4});
  // Rebuilds each row as "image caption|sub|sub" from the items and compares the result with what
  // the backend was given. Order and content must both match.
  auto shownMatchesItems = [this] {
    std::vector<std::string> items;
    for (int i = 0; i < list->Count(); ++i) {
      const ListItem& item = list->Item(i);
      std::string row = std::to_string(item.ImageIndex()) + " " + item.Caption();
      for (const std::string& text : item.SubItems()) row += "|" + text;
      items.push_back(row);
    }
    return hl::Shown(*list).rows == items;
  };
  ASSERT_TRUE(shownMatchesItems());
  // Each fill makes four changes to a row: caption, picture and two sub-items. These are the
  // changes that must not reach the backend one by one.
  const auto fill = [](ListItem& item, const std::string& name) {
    item.SetCaption("    " + name);
    item.SetImageIndex(4);
    item.AddSubItem("role " + name);
    item.AddSubItem("address " + name);
  };

  // Trace of the rows: [H d d]; insert "a" at 2 gives [H d a d]; add "b" gives [H d a d b]; insert
  // "c" at 0 gives [c H d a d b], with "a" now at 3. Row 2 is the older "d". "gone" is inserted at
  // 1 and deleted again, and the nested bracket adds "d", making 7 rows.
  list->BeginUpdate();
  fill(list->InsertItem(2), "a");  // among the rows
  fill(list->AddItem(), "b");
  fill(list->InsertItem(0), "c");  // moves "a"
  list->Item(2).SetCaption("    changed");  // an older row
  ListItem& gone = list->InsertItem(1);
  fill(gone, "gone");
  list->DeleteItem(gone.Index());
  list->BeginUpdate();  // nested: the outer end counts
  ListItem& last = list->AddItem();
  fill(last, "d");
  list->EndUpdate();
  // Seven rows exist here, so one short means the nested EndUpdate must not hand over "d".
  EXPECT_EQ(hl::Shown(*list).rows.size(), 6u);  // "d" not shown yet
  list->EndUpdate();

  // "gone" never appears: it was deleted before the bracket ended.
  EXPECT_TRUE(shownMatchesItems());
  const hl::ShownList& shown = hl::Shown(*list);
  int newRows = 0;
  for (int i = 0; i < list->Count(); ++i) {
    const std::string& caption = list->Item(i).Caption();
    if (caption != "    a" && caption != "    b" && caption != "    c" && caption != "    d") continue;
    ++newRows;
    // The backend marks a row changed if it was altered after its insertion arrived; new rows must
    // arrive already filled.
    EXPECT_FALSE(shown.changedAfterInsert[static_cast<std::size_t>(i)]) << caption;
  }
  EXPECT_EQ(newRows, 4);

  // A selection inside a bracket hands the new rows over first.
  list->BeginUpdate();
  // "e" is still pending when row 1 is selected. The shown rows must already match at that point,
  // before EndUpdate.
  fill(list->AddItem(), "e");
  list->Item(1).SetSelected(true);
  EXPECT_TRUE(shownMatchesItems());
  list->EndUpdate();
  EXPECT_TRUE(shownMatchesItems());
}

TEST_F(WidgetsListView, ItemsKnowTheirIndexAfterInsertionsAndDeletionsAround) {
  std::vector<ListItem*> items;
  // Fifty rows, kept by pointer to check both Index() and Item() lookups afterwards.
  for (int i = 0; i < 50; ++i) items.push_back(&list->AddItem());
  list->InsertItem(10);
  list->InsertItem(0);
  list->DeleteItem(30);
  // Two insertions at or before it move the original row 28 to 30, so that is the row
  // DeleteItem(30) removes.
  items.erase(items.begin() + 28);  // row 30 after two insertions before it
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Originals 0 to 9 moved down by one (the insert at 0). Later ones moved by two (both
    // inserts). Those after the deleted row moved by two and back by one, so i+2 still holds for
    // every i from 10 on.
    const int expected = static_cast<int>(i) + (i >= 10 ? 2 : 1);
    EXPECT_EQ(items[i]->Index(), expected) << i;
    EXPECT_EQ(&list->Item(expected), items[i]);
  }
  const ListItem* deleted = &list->AddItem();
  list->DeleteItem(deleted->Index());
  // Only the pointer value is compared: a deleted row is no longer found and IndexOf gives -1.
  EXPECT_EQ(list->IndexOf(deleted), -1);
}

// A deselection handler that deletes another selected row: the rows still to
// be deselected are looked for by pointer, the deleted one is passed over.
TEST_F(WidgetsListView, ClearSelectionPassesOverARowAHandlerDeleted) {
  // Four rows, all selected through multi-select.
  for (int i = 0; i < 4; ++i) list->AddItem().SetSelected(true);
  events.clear();
  list->OnSelectItem = [this](ListView&, ListItem* item, bool selected) {
    events.push_back({selected ? "select" : "deselect", item->Index()});
    // Deleting row 2 while row 0 is being deselected. The former row 3 then sits at index 2, so
    // the third event reads "deselect 2".
    if (!selected && item->Index() == 0) list->DeleteItem(2);
  };
  // Three deselect events, not four: the deleted row is skipped rather than reported.
  list->ClearSelection();
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(list->SelectedCount(), 0);
  EXPECT_EQ(events, (std::vector<ListEvent>{{"deselect", 0}, {"deselect", 1}, {"deselect", 2}}));
}

TEST_F(WidgetsListView, KeyHandlerCanReplaceCtrlSpace) {
  // The key is passed by reference, so a handler can swap it before the list acts on it.
  list->OnKeyDown = [](Control&, std::uint16_t& key, ShiftState shift) {
    if (shift.ctrl && key == keys::Space) key = keys::Select;
  };
  // hl::KeyDown returns the key as it stands after the handlers ran; without Ctrl the handler
  // leaves Space alone.
  EXPECT_EQ(hl::KeyDown(*list, keys::Space, ShiftState{false, true, false}), keys::Select);
  EXPECT_EQ(hl::KeyDown(*list, keys::Space), keys::Space);
}

// ------------------------------------------------------------- progress bar

TEST_F(WidgetsTest, ProgressBarSwitchesStylesAndKeepsPositionInRange) {
  // A new bar is Normal style with a maximum of 100.
  auto& bar = form.Add<ProgressBar>();
  EXPECT_EQ(bar.Style(), ProgressStyle::Normal);
  EXPECT_EQ(bar.Max(), 100);
  bar.SetStyle(ProgressStyle::Marquee);
  EXPECT_EQ(bar.Style(), ProgressStyle::Marquee);
  bar.SetStyle(ProgressStyle::Normal);
  bar.SetSmooth(true);
  bar.SetMax(4);
  bar.SetPosition(3);
  // 3 of a maximum of 4 gives 0.75.
  EXPECT_DOUBLE_EQ(bar.Fraction(), 0.75);
  // Above the maximum, the position is clamped to 4.
  bar.SetPosition(9);
  EXPECT_EQ(bar.Position(), 4);
  // Lowering the maximum pulls the stored position 4 down to the new maximum 2.
  bar.SetMax(2);
  EXPECT_EQ(bar.Position(), 2);
  // Negative positions clamp to 0.
  bar.SetPosition(-1);
  EXPECT_EQ(bar.Position(), 0);
}

// ---------------------------------------------------------- forms and modal

class WidgetsModal : public WidgetsTest {
 protected:
  // Modal fixture: a dialog with an edit, a default button and a cancel button. Enter goes to the
  // default button and Escape to the cancel button.
  Form dialog;
  Button* ok = nullptr;
  Button* cancel = nullptr;
  Edit* edit = nullptr;

  void SetUp() override {
    WidgetsTest::SetUp();
    dialog.SetCaption("Add device manually");
    dialog.SetClientSize(410, 390);
    edit = &dialog.Add<Edit>();
    ok = &dialog.Add<Button>();
    ok->SetCaption("&Add");
    // No modal result is given to this button, so Enter ends the dialog only if its click handler
    // sets one.
    ok->SetDefault(true);
    cancel = &dialog.Add<Button>();
    cancel->SetCaption("Cancel");
    cancel->SetCancel(true);
    // Escape clicks this button, and its modal result Cancel then ends the dialog.
    cancel->SetModalResult(DialogResult::Cancel);
  }
};

TEST_F(WidgetsModal, ModalResultSetByAHandlerEndsTheLoopAndHidesTheForm) {
  bool shown = false;
  // OnShow runs while the dialog is already modal, and can pick the control that has focus.
  dialog.OnShow = [&](Form& f) {
    shown = f.IsModal();
    f.SetActiveControl(edit);
  };
  ok->OnClick = [&](Button&) {
    if (!edit->Text().empty()) dialog.SetModalResult(DialogResult::Ok);
  };
  // The backend calls this handler inside ShowModal, with the dialog visible, in place of a user.
  hl::SetModalHandler([&](Form& f) {
    EXPECT_TRUE(f.Visible());
    EXPECT_TRUE(edit->Focused());
    // The click handler sets no result for an empty entry, so the dialog stays open with result
    // None.
    hl::PressEnter(f);  // empty entry: stays open
    EXPECT_EQ(f.ModalResult(), DialogResult::None);
    hl::Type(*edit, "192.0.2.1");
    hl::PressEnter(f);
  });
  // ShowModal returns the result the click handler set, and by then the dialog is hidden and no
  // longer modal.
  EXPECT_EQ(dialog.ShowModal(), DialogResult::Ok);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(dialog.Visible());
  EXPECT_FALSE(dialog.IsModal());
  // ModalForms records the caption of the form shown modally.
  EXPECT_EQ(hl::ModalForms(), (std::vector<std::string>{"Add device manually"}));
}

TEST_F(WidgetsModal, EscapeClicksTheCancelButtonAndAnOpenFormEndsWithCancel) {
  int cancelClicks = 0;
  cancel->OnClick = [&](Button&) { ++cancelClicks; };
  // The scripted Escape clicks the cancel button once, and its modal result ends the loop.
  hl::SetModalHandler([](Form& f) { hl::PressEscape(f); });
  EXPECT_EQ(dialog.ShowModal(), DialogResult::Cancel);
  EXPECT_EQ(cancelClicks, 1);

  hl::SetModalHandler(nullptr);
  // With no scripted handler, ShowModal comes back with Cancel.
  EXPECT_EQ(dialog.ShowModal(), DialogResult::Cancel);
}

TEST_F(WidgetsModal, CloseQueryCanKeepAModalFormOpen) {
  int asked = 0;
  // The first query refuses to close and every later one allows it.
  dialog.OnCloseQuery = [&](Form&, bool& canClose) { canClose = ++asked > 1; };
  CloseAction seen = CloseAction::None;
  dialog.OnClose = [&](Form&, CloseAction& action) { seen = action; };
  hl::SetModalHandler([](Form& f) { hl::CloseByUser(f); });
  EXPECT_EQ(dialog.ShowModal(), DialogResult::Cancel);
  EXPECT_EQ(asked, 2);
  // OnClose sees Hide as the action for a modal form. The main-form test below sees Free.
  EXPECT_EQ(seen, CloseAction::Hide);
  EXPECT_EQ(hl::ModalForms().size(), 2u);
}

TEST_F(WidgetsTest, ClosingTheMainFormRunsOnCloseAndTerminates) {
  std::vector<std::string> steps;
  form.OnClose = [&](Form& f, CloseAction& action) {
    // For the main form the proposed action is Free.
    steps.push_back(action == CloseAction::Free ? "close:free" : "close:other");
    f.Hide();
    // Processing messages inside OnClose, after hiding, must not stop the close from finishing.
    App().ProcessMessages();
  };
  hl::CloseByUser(form);
  EXPECT_EQ(steps, (std::vector<std::string>{"close:free"}));
  EXPECT_FALSE(form.Visible());
  // Closing the main form marks the application as terminated.
  EXPECT_TRUE(App().Terminated());
}

TEST_F(WidgetsTest, RunShowsTheMainFormEvenWhenTerminationWasAsked) {
  // The form is hidden first so that Run's own show is observable through OnShow.
  form.Hide();
  int shows = 0;
  form.OnShow = [&](Form&) { ++shows; };
  // Termination is requested before Run, and Run must still show the main form once.
  App().Terminate();
  App().Run();
  EXPECT_EQ(shows, 1);
}

TEST_F(WidgetsTest, DisabledOrHiddenButtonsIgnoreClicks) {
  auto& button = form.Add<Button>();
  int clicks = 0;
  button.OnClick = [&](Button&) { ++clicks; };
  // hl::Click reports whether the click reached the button; disabled or hidden buttons return
  // false and their OnClick does not run.
  EXPECT_TRUE(hl::Click(button));
  button.SetEnabled(false);
  EXPECT_FALSE(hl::Click(button));
  button.SetEnabled(true);
  button.Hide();
  EXPECT_FALSE(hl::Click(button));
  EXPECT_EQ(clicks, 1);
}

// ------------------------------------------------------ dialogs and errors

struct BoxCase {
  // The button set a box is shown with.
  MessageButtons buttons;
  // The answer expected when no responder is set.
  DialogResult unanswered;
};

class WidgetsMessageBoxDefaults : public WidgetsTest,
                                  public ::testing::WithParamInterface<BoxCase> {};

TEST_P(WidgetsMessageBoxDefaults, AnUnscriptedBoxTakesTheAnswerThatStartsNothing) {
  // With no responder scripted, the box returns the answer that starts nothing: Ok for an Ok box,
  // No for Yes/No, Cancel for Ok/Cancel.
  EXPECT_EQ(ShowMessageBox(MessageKind::Information, "t", "x", GetParam().buttons),
            GetParam().unanswered);
}

// The first macro argument is left empty, so the parameterised tests take no prefix.
INSTANTIATE_TEST_SUITE_P(, WidgetsMessageBoxDefaults,
                         ::testing::Values(BoxCase{MessageButtons::Ok, DialogResult::Ok},
                                           BoxCase{MessageButtons::YesNo, DialogResult::No},
                                           BoxCase{MessageButtons::OkCancel, DialogResult::Cancel}));

TEST_F(WidgetsTest, MessageBoxResponderAnswersAndEveryBoxIsRecorded) {
  // Answers Yes to every Yes/No box and Ok to any other.
  hl::SetMessageBoxResponder([](const MessageBoxRequest& r) {
    return r.buttons == MessageButtons::YesNo ? DialogResult::Yes : DialogResult::Ok;
  });
  EXPECT_EQ(ShowMessageBox(MessageKind::Confirmation, "Main", "Update 2 selected devices now?",
                           MessageButtons::YesNo),
            DialogResult::Yes);
  // No buttons are passed, and the record below shows Ok as the default button set.
  ShowMessageBox(MessageKind::Warning, "Main", "No device is selected that can be updated.");
  const auto& boxes = hl::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].kind, MessageKind::Confirmation);
  EXPECT_EQ(boxes[0].text, "Update 2 selected devices now?");
  EXPECT_EQ(boxes[0].answer, DialogResult::Yes);
  // The main form is recorded as the box's owner.
  EXPECT_EQ(boxes[0].owner, &form);
  EXPECT_EQ(boxes[1].kind, MessageKind::Warning);
  EXPECT_EQ(boxes[1].buttons, MessageButtons::Ok);
}

TEST_F(WidgetsTest, PasswordBoxGivesTheTextOnOkAndNothingOnCancel) {
  // Returning nullopt models Cancel. The leading space shows the entered text comes back
  // unchanged.
  hl::SetPasswordBoxResponder([](const PasswordBoxRequest& r) -> std::optional<std::string> {
    if (r.title == "cancel") return std::nullopt;
    return std::string(" secret");
  });
  EXPECT_EQ(PasswordBox("Password protected device", "Please enter"), " secret");
  EXPECT_EQ(PasswordBox("cancel", "Please enter"), std::nullopt);
  ASSERT_EQ(hl::PasswordBoxes().size(), 2u);
  // Each request is recorded with its prompt as well as its title.
  EXPECT_EQ(hl::PasswordBoxes()[0].prompt, "Please enter");
}

TEST_F(WidgetsTest, AnExceptionFromAnEventHandlerBecomesAnErrorBoxAndTheProgramGoesOn) {
  auto& button = form.Add<Button>();
  int clicks = 0;
  // Only the first click throws; the second shows that the program goes on handling events.
  button.OnClick = [&](Button&) {
    if (++clicks == 1) throw std::runtime_error("Cannot create file \"/nope/log.txt\"");
  };
  // The click still counts as delivered even though its handler threw.
  EXPECT_TRUE(hl::Click(button));
  EXPECT_TRUE(hl::Click(button));
  EXPECT_EQ(clicks, 2);
  ASSERT_EQ(hl::MessageBoxes().size(), 1u);
  EXPECT_EQ(hl::MessageBoxes()[0].kind, MessageKind::Error);
  // The error box takes the application title set in the fixture and the exception's what() text.
  EXPECT_EQ(hl::MessageBoxes()[0].title, "Widget Test");
  EXPECT_EQ(hl::MessageBoxes()[0].text, "Cannot create file \"/nope/log.txt\"");

  // Posted work and timer ticks end at the same boundary.
  PostToMainThread([] { throw std::runtime_error("posted"); });
  // Work posted to the main thread runs here, and its exception must end in a box as well.
  ProcessPending();
  Timer timer;
  timer.OnTimer = [](Timer&) { throw std::runtime_error("tick"); };
  timer.SetEnabled(true);
  // A timer tick is the third boundary at which escaping exceptions become error boxes.
  hl::FireTimer(timer);
  ASSERT_EQ(hl::MessageBoxes().size(), 3u);
  EXPECT_EQ(hl::MessageBoxes()[1].text, "posted");
  EXPECT_EQ(hl::MessageBoxes()[2].text, "tick");
}

TEST_F(WidgetsTest, ACallFromCodeIsNoEventBoundary) {
  auto& button = form.Add<Button>();
  button.OnClick = [](Button&) { throw std::runtime_error("to the caller"); };
  // Calling Click() directly is not an event boundary: the exception reaches the caller and no box
  // is shown.
  EXPECT_THROW(button.Click(), std::runtime_error);
  EXPECT_TRUE(hl::MessageBoxes().empty());
}

TEST_F(WidgetsTest, SaveDialogAddsTheDefaultExtensionAndReportsCancel) {
  SaveDialog dialog;
  dialog.SetTitle("Save log file as");
  dialog.SetFilter("Text files|*.txt");
  dialog.SetDefaultExt("txt");
  dialog.SetOverwritePrompt(true);
  dialog.SetFileName("tessarion-migrator_2026-05-18_1638.txt");
  // The responder sees the title, the proposed file name and the overwrite flag, then answers with
  // a path that has no extension.
  hl::SetSaveDialogResponder([](const SaveDialogRequest& r) -> std::optional<std::string> {
    EXPECT_EQ(r.fileName, "tessarion-migrator_2026-05-18_1638.txt");
    EXPECT_EQ(r.title, "Save log file as");
    EXPECT_TRUE(r.overwritePrompt);
    return std::string("/nonexistent-dir/mylog");
  });
  ASSERT_TRUE(dialog.Execute());
  // Because the answer had no extension, the default "txt" is appended.
  EXPECT_EQ(dialog.FileName(), "/nonexistent-dir/mylog.txt");

  hl::SetSaveDialogResponder(nullptr);
  // With no responder the dialog counts as cancelled, and Execute returns false.
  EXPECT_FALSE(dialog.Execute());
  // Both Execute calls are recorded, the cancelled one included.
  EXPECT_EQ(hl::SaveDialogs().size(), 2u);

  // The filter text alternates description and pattern fields separated by "|"; inside a pattern
  // field ";" separates the patterns.
  auto filters = ParseFileFilter("Text files|*.txt|Logs|*.log;*.txt");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].description, "Text files");
  EXPECT_EQ(filters[1].patterns, (std::vector<std::string>{"*.log", "*.txt"}));
}

TEST_F(WidgetsTest, PopupMenuOpensOnlyByCodeAndItsItemsClick) {
  auto& lines = form.Add<ListBox>();
  PopupMenu menu;
  std::string copied;
  // Clicking the first item copies the first line of the list box to the clipboard.
  menu.AddItem("&Copy row").OnClick = [&](MenuItem&) { SetClipboardText(lines.Items()[0]); };
  menu.AddItem("Copy &all");
  lines.AddItem("line one");
  lines.OnMouseUp = [&](Control&, MouseButton button, ShiftState, int, int) {
    // The menu opens only when a line is selected, and only through the Popup() call in this
    // handler.
    if (button == MouseButton::Right && lines.ItemIndex() >= 0) menu.Popup();
  };
  hl::MouseUp(lines, MouseButton::Right, {}, 4, 4);
  // With no selected line the right click opened nothing.
  EXPECT_TRUE(hl::Popups().empty());
  hl::SelectLine(lines, 0);
  hl::MouseUp(lines, MouseButton::Right, {}, 4, 4);
  ASSERT_EQ(hl::Popups().size(), 1u);
  EXPECT_EQ(hl::Popups()[0].menu, &menu);
  // ClickMenuItem runs the item's OnClick and reports that it was delivered.
  EXPECT_TRUE(hl::ClickMenuItem(menu.Item(0)));
  EXPECT_EQ(ClipboardText(), "line one");
}

// ------------------------------------------------------------------ timers

TEST_F(WidgetsTest, TimerFiresOnlyWhileEnabled) {
  Timer timer;
  timer.SetInterval(4000);
  int ticks = 0;
  timer.OnTimer = [&](Timer& t) {
    // The handler disables its own timer on the second tick, so a third fire is refused.
    if (++ticks == 2) t.SetEnabled(false);
  };
  // FireTimer returns false and runs nothing while the timer is disabled.
  EXPECT_FALSE(hl::FireTimer(timer));
  timer.SetEnabled(true);
  EXPECT_EQ(hl::EnabledTimers(), (std::vector<Timer*>{&timer}));
  EXPECT_TRUE(hl::FireTimer(timer));
  EXPECT_TRUE(hl::FireTimer(timer));
  EXPECT_FALSE(hl::FireTimer(timer));
  EXPECT_EQ(ticks, 2);
  // The timer left the enabled list when its handler disabled it.
  EXPECT_TRUE(hl::EnabledTimers().empty());
}

// A system timer also ticks inside modal loops. A tick that comes while the
// handler's own box is shown (the error box of its escaping error, or a box
// the handler opened) is skipped, and the next tick after it runs again.
TEST_F(WidgetsTest, TimerSkipsTicksWhileItsHandlerOrItsErrorBoxIsShowing) {
  // The two ways a handler's own box can be showing: the error box of an exception that escapes
  // it, or a box the handler opens itself.
  struct Case {
    const char* name;
    std::function<void()> handling;
  } cases[] = {
      {"escaping error", [] { throw std::runtime_error("tick failed"); }},
      {"own box", [] { ShowMessageBox(MessageKind::Warning, "T", "tick", MessageButtons::Ok); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t boxesBefore = hl::MessageBoxes().size();
    Timer timer;
    timer.SetEnabled(true);
    int runs = 0;
    timer.OnTimer = [&](Timer&) {
      ++runs;
      c.handling();
    };
    std::vector<bool> nestedTicks;
    int boxesOpen = 0;
    // Fires the timer once from inside the first open box and records whether that nested tick
    // ran. The count guards against a nested tick opening another box and recursing further.
    hl::SetMessageBoxResponder([&](const MessageBoxRequest&) {
      if (++boxesOpen == 1) nestedTicks.push_back(hl::FireTimer(timer));
      --boxesOpen;
      return DialogResult::Ok;
    });
    EXPECT_TRUE(hl::FireTimer(timer));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(hl::MessageBoxes().size(), boxesBefore + 1);
    // The nested tick was refused, so the handler ran only once and only one box appeared.
    EXPECT_EQ(nestedTicks, std::vector<bool>{false});

    // Once the box is gone, the next tick runs the handler again and brings one more box.
    EXPECT_TRUE(hl::FireTimer(timer));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(hl::MessageBoxes().size(), boxesBefore + 2);
  }
}

TEST_F(WidgetsTest, TimerMayBeDestroyedByItsOwnHandler) {
  auto timer = std::make_unique<Timer>();
  timer->SetEnabled(true);
  // The handler destroys its own timer during the tick.
  timer->OnTimer = [&](Timer&) { timer.reset(); };
  // The reference is taken before firing because the unique_ptr is emptied inside the handler.
  Timer& ticking = *timer;
  // FireTimer still reports the tick as delivered after the timer is gone.
  EXPECT_TRUE(hl::FireTimer(ticking));
  EXPECT_EQ(timer, nullptr);
}

// ------------------------------------------------------------------- pages

TEST_F(WidgetsTest, PagesSwitchByCodeAndOnlyTheActivePageShows) {
  // Aligned to the client area with its tabs hidden, the active page covers the whole 400 by 300
  // client area, as the bounds check below shows.
  auto& pages = form.Add<PageControl>();
  pages.SetAlign(AlignMode::Client);
  TabSheet& debug = pages.AddPage("Debug Log");
  TabSheet& scanning = pages.AddPage("Scanning");
  pages.SetShowTabs(false);
  auto& hint = scanning.Add<Label>();
  auto& log = debug.Add<ListBox>();
  // The first page added is active by default, and controls on an inactive page do not count as
  // showing.
  EXPECT_EQ(pages.ActivePageIndex(), 0);
  EXPECT_TRUE(log.IsShowing());
  EXPECT_FALSE(hint.IsShowing());

  // Switching by code moves "showing" to the other page's controls.
  pages.SetActivePageIndex(1);
  EXPECT_EQ(pages.ActivePage(), &scanning);
  EXPECT_TRUE(hint.IsShowing());
  EXPECT_FALSE(log.IsShowing());
  EXPECT_EQ(scanning.Bounds(), (Rect{0, 0, 400, 300}));
  EXPECT_EQ(scanning.PageIndex(), 1);
}

// ------------------------------------------------------------------ layout

TEST_F(WidgetsTest, AnchoredControlsFollowTheFormsClientSize) {
  // Growing the 400 by 300 client area to 500 by 350 adds 100 to the width and 50 to the height.
  auto& bottomRight = form.Add<Button>();
  bottomRight.SetBounds(300, 260, 90, 30);
  bottomRight.SetAnchors(Anchor::Right | Anchor::Bottom);
  auto& stretched = form.Add<ListView>();
  stretched.SetBounds(10, 40, 380, 200);
  stretched.SetAnchors(Anchor::All);
  auto& bottomLeft = form.Add<Button>();
  bottomLeft.SetBounds(10, 260, 90, 30);
  bottomLeft.SetAnchors(Anchor::Left | Anchor::Bottom);

  form.SetClientSize(500, 350);
  // Right and bottom anchors move the button by the growth: 300+100 and 260+50.
  EXPECT_EQ(bottomRight.Bounds(), (Rect{400, 310, 90, 30}));
  // Anchored on all sides, the list grows instead: 380+100 wide and 200+50 high.
  EXPECT_EQ(stretched.Bounds(), (Rect{10, 40, 480, 250}));
  EXPECT_EQ(bottomLeft.Bounds(), (Rect{10, 310, 90, 30}));

  // A size reported by the window system wins over the requested one.
  form.SetClientSizeFromBackend(Size{420, 320});
  // Compared with the 400 by 300 layout this is 20 more each way: the button moves to 320,280 and
  // the list becomes 400 by 220.
  EXPECT_EQ(bottomRight.Bounds(), (Rect{320, 280, 90, 30}));
  EXPECT_EQ(stretched.Bounds(), (Rect{10, 40, 400, 220}));
}

// The smallest size keeps every control inside and apart: here the bottom
// buttons decide the width, and the label, wrapping narrower in a narrower
// form (headless text: 7 wide, 15 high), the height.
TEST_F(WidgetsTest, SmallestFittingSizeKeepsTheControlsInsideAndApart) {
  // The left button ends at 130, and the right button keeps 10 to the right edge, so at width W it
  // starts at W-130. They meet at W = 260.
  auto& left = form.Add<Button>();
  left.SetBounds(10, 260, 120, 30);
  left.SetAnchors(Anchor::Left | Anchor::Bottom);
  auto& right = form.Add<Button>();
  right.SetBounds(270, 260, 120, 30);
  right.SetAnchors(Anchor::Right | Anchor::Bottom);
  auto& list = form.Add<ListView>();
  list.SetBounds(10, 10, 380, 200);
  list.SetAnchors(Anchor::All);
  // Set to height 0; the wrapped text decides the height.
  auto& wrapped = form.Add<Label>();
  wrapped.SetWordWrap(true);
  wrapped.SetBounds(10, 220, 380, 0);
  wrapped.SetCaption(std::string(60, 'x'));  // 420 wide: two lines here
  wrapped.SetAnchors(Anchor::Left | Anchor::Top | Anchor::Right);
  wrapped.SetMaxWidth(380);
  // 60 characters of 7 need 420, and 380 fits 54 per line, so two lines of 15 give 30.
  ASSERT_EQ(wrapped.Bounds(), (Rect{10, 220, 380, 30}));

  // 260 wide: the buttons touch; the label, 240 wide, still takes two lines
  // (220 to 250), so the buttons may go up to 250.
  EXPECT_EQ(SmallestFittingClientSize({&form}, Size{100, 100}), (Size{260, 290}));
  // At 260 by 290 the bottom buttons sit at 290-40 = 250, just below the label's second line. One
  // less in either direction makes them overlap.
  EXPECT_TRUE(ChildrenFit(form, Size{260, 290}));
  EXPECT_FALSE(ChildrenFit(form, Size{259, 290}));
  EXPECT_FALSE(ChildrenFit(form, Size{260, 289}));
  // Narrower still, the label needs three lines.
  EXPECT_EQ(wrapped.BoundsIn(Size{150, 300}), (Rect{10, 220, 130, 60}));
  // Never below the size asked for, never wider than the label's limit.
  EXPECT_EQ(SmallestFittingClientSize({&form}, Size{300, 295}), (Size{300, 295}));
  // In a 600 wide form the label would be 580 wide, but SetMaxWidth caps it at 380.
  EXPECT_EQ(wrapped.BoundsIn(Size{600, 300}), (Rect{10, 220, 380, 30}));
  form.SetClientSize(600, 300);
  EXPECT_EQ(wrapped.Bounds(), (Rect{10, 220, 380, 30}));
}

TEST_F(WidgetsTest, FlowPanelPlacesChildrenTwoPerLineAndGrowsWithThem) {
  auto& panel = form.Add<Panel>();
  panel.SetBounds(60, 100, 252, 65);
  // The traced bounds below fit a border of 10 and a gap of 5 between columns and between lines.
  panel.SetFlow(FlowLayout{2, 10, 5});
  // The panel never shrinks below its minimum size of 252 by 65.
  panel.SetMinSize(252, 65);
  panel.SetAutoSize(true);

  auto addUpload = [&](std::intptr_t id, int labelWidth) {
    auto& label = panel.Add<Label>();
    label.SetAutoSize(false);
    label.SetBounds(0, 0, labelWidth, 15);
    label.SetTag(id);
    auto& bar = panel.Add<ProgressBar>();
    bar.SetBounds(0, 0, 150, 20);
    bar.SetTag(id);
  };
  addUpload(1, 60);
  addUpload(2, 80);
  addUpload(3, 70);

  const auto& c = panel.Children();
  ASSERT_EQ(c.size(), 6u);
  // Each line is 20 high (the bar), so a 15 high label sits at 10 + (20-15)/2 = 12, rounded down.
  EXPECT_EQ(c[0]->Bounds(), (Rect{10, 12, 60, 15}));   // centred in a 20 high line
  // Column 0 takes the widest label, 80, so the bars start at 10+80+5 = 95.
  EXPECT_EQ(c[1]->Bounds(), (Rect{95, 10, 150, 20}));  // column 0 is 80 wide
  // The second line starts at 10+20+5 = 35, so its label sits at 37.
  EXPECT_EQ(c[2]->Bounds(), (Rect{10, 37, 80, 15}));
  EXPECT_EQ(c[5]->Bounds(), (Rect{95, 60, 150, 20}));
  // Width 95+150+10 = 255 and height 60+20+10 = 90 are both above the minimum, so the panel grows.
  EXPECT_EQ(panel.Bounds(), (Rect{60, 100, 255, 90}));

  // Removing an upload's controls (walking from the last child) shrinks it.
  for (int i = static_cast<int>(c.size()) - 1; i >= 0; --i)
    if (c[static_cast<std::size_t>(i)]->Tag() != 1) c[static_cast<std::size_t>(i)]->Destroy();
  // Destroy removes each child from the list c refers to, and walking backward means each removal
  // shifts only children already visited.
  EXPECT_EQ(panel.Children().size(), 2u);
  // The one remaining line needs only 235 by 40, so the minimum 252 by 65 applies again.
  EXPECT_EQ(panel.Bounds(), (Rect{60, 100, 252, 65}));
}

TEST_F(WidgetsTest, AutoSizedLabelsFollowTheirTextAndWrappedOnesKeepTheirWidth) {
  auto& label = form.Add<Label>();
  label.SetCaption("Device discovery ...");
  // Unwrapped labels size themselves to their caption, so a longer caption widens the label.
  int oneLine = label.Height();
  int width = label.Width();
  label.SetCaption("Device discovery ... (longer)");
  EXPECT_GT(label.Width(), width);

  auto& wrapped = form.Add<Label>();
  wrapped.SetWordWrap(true);
  // The height of 10 given here is replaced by what the wrapped text needs.
  wrapped.SetBounds(16, 120, 100, 10);
  wrapped.SetCaption(std::string(60, 'x'));
  EXPECT_EQ(wrapped.Width(), 100);
  // At 7 per character, 100 fits 14 per line, so 60 characters take five lines.
  EXPECT_GT(wrapped.Height(), 2 * oneLine);
}

TEST_F(WidgetsTest, FindsNamedControlsAndForgetsFreedFocus) {
  auto& pages = form.Add<PageControl>();
  auto& edit = pages.AddPage("p").Add<Edit>();
  edit.SetName("edtAddNew");
  // The search reaches controls nested inside pages, and gives nullptr if the named control is of
  // another type.
  EXPECT_EQ(form.Find<Edit>("edtAddNew"), &edit);
  EXPECT_EQ(form.Find<Button>("edtAddNew"), nullptr);
  edit.SetFocus();
  EXPECT_EQ(form.ActiveControl(), &edit);
  // Destroying the focused control clears the form's active control, and its name can no longer be
  // found.
  edit.Destroy();
  EXPECT_EQ(form.ActiveControl(), nullptr);
  EXPECT_EQ(form.FindChild("edtAddNew"), nullptr);
}

// ----------------------------------------------------------- edits, lists

TEST_F(WidgetsTest, EditChangeRunsForEveryNewTextFromUserOrCode) {
  auto& edit = form.Add<Edit>();
  std::vector<std::string> seen;
  // Runs only when the text actually changes: the repeated "a" is not reported.
  edit.OnChange = [&](Edit& e) { seen.push_back(e.Text()); };
  edit.SetText("a");
  edit.SetText("a");
  // hl::Type reports one change, to the whole typed text.
  hl::Type(edit, "ab");
  edit.SetText("");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab", ""}));
  edit.SetPasswordChar('*');
  // The low byte is read as red, so this value gives Rgb(255, 163, 163).
  edit.SetBackgroundColor(Color::FromBgr(0xA3A3FF));
  EXPECT_EQ(edit.BackgroundColor(), Color::Rgb(255, 163, 163));
}

TEST_F(WidgetsTest, ListBoxShowsLinesAppendedToItsItems) {
  auto& log = form.Add<ListBox>();
  // The box's lines are a list the caller edits directly; ItemsChanged must follow so the box sees
  // the edits.
  StringList& lines = log.Items();
  lines.push_back("first");
  lines.push_back("second");
  log.ItemsChanged();
  log.SetItemIndex(1);
  EXPECT_TRUE(log.Selected(1));
  // With 15 high lines, y = 20 falls in the second line; y = 200 lies below the last line and
  // gives -1.
  EXPECT_EQ(log.ItemAtPos(3, 20), 1);
  EXPECT_EQ(log.ItemAtPos(3, 200), -1);
  lines.pop_back();
  log.ItemsChanged();
  // The selected line was removed, so the selection index goes to -1 instead of pointing past the
  // end.
  EXPECT_EQ(log.ItemIndex(), -1);
}

// A log fed by a flood grew without limit. With a line limit the oldest
// lines go in large steps, and the first line counts them.
TEST_F(WidgetsTest, ListBoxWithALineLimitDropsItsOldestLinesAndSaysHowMany) {
  auto& log = form.Add<ListBox>();
  // At most 10 lines and 1000 bytes. The callback writes the first line from the running count of
  // dropped lines.
  log.SetLineLimit(10, 1000, [](std::uint64_t dropped) {
    return "dropped " + std::to_string(dropped);
  });
  // Checks the note in the first line and that the remaining lines run consecutively up to the
  // given newest line.
  auto expectNewest = [&](int newest, std::uint64_t dropped) {
    ASSERT_GE(log.Count(), 2);
    EXPECT_EQ(log.Items().front(), "dropped " + std::to_string(dropped));
    EXPECT_EQ(log.DroppedLines(), dropped);
    for (int i = 1; i < log.Count(); ++i)
      EXPECT_EQ(log.Items()[static_cast<std::size_t>(i)],
                "line " + std::to_string(newest - (log.Count() - 1) + i));
  };

  for (int i = 1; i <= 10; ++i) log.AddItem("line " + std::to_string(i));
  EXPECT_EQ(log.Count(), 10);  // at the bound: nothing goes yet
  log.SetItemIndex(9);
  log.AddItem("line 11");  // over it: down to nine lines, the note among them
  EXPECT_EQ(log.Count(), 9);
  expectNewest(11, 3);
  EXPECT_EQ(log.ItemIndex(), 7);  // the selected line kept
  EXPECT_EQ(log.Items()[7], "line 10");

  // Many lines appended before the list hears of them.
  for (int i = 12; i <= 40; ++i) log.Items().push_back("line " + std::to_string(i));
  log.ItemsChanged();
  EXPECT_EQ(log.Count(), 9);
  expectNewest(40, 32);
  EXPECT_EQ(log.ItemIndex(), -1);  // its line went

  // The byte bound: what stays fits nine tenths of it; the newest line
  // always stays, until a newer one comes.
  log.AddItem(std::string(950, 'x'));
  EXPECT_EQ(log.Items(), (StringList{"dropped 40", std::string(950, 'x')}));
  // The 950 line goes (41 dropped), and the 1200 line stays although it alone exceeds the byte
  // bound.
  log.AddItem(std::string(1200, 'y'));
  EXPECT_EQ(log.Items(), (StringList{"dropped 41", std::string(1200, 'y')}));
  log.AddItem("z");
  EXPECT_EQ(log.Items(), (StringList{"dropped 42", "z"}));

  // Clearing resets the dropped count, so no note is written for the next line.
  log.Clear();
  log.AddItem("fresh");
  EXPECT_EQ(log.Items(), StringList{"fresh"});
  EXPECT_EQ(log.DroppedLines(), 0u);
}

// ---------------------------------------------------------- text helpers

TEST(WidgetsAccelerator, MarksAreStrippedFoundAndTranslated) {
  struct Case {
    const char* caption;
    const char* shown;
    char key;
    const char* mnemonic;
  } cases[] = {
      {"&Save log ...", "Save log ...", 's', "_Save log ..."},
      {"Copy &all", "Copy all", 'a', "Copy _all"},
      {"R&&D_1", "R&D_1", 0, "R&D__1"},
      {"Cancel upload", "Cancel upload", 0, "Cancel upload"},
  };
  // "&" marks the next character, and its lowercase form is the key. "&&" is a literal "&". In the
  // mnemonic form the mark becomes "_" and literal underscores are doubled. A caption with no mark
  // gives key 0.
  for (const Case& c : cases) {
    EXPECT_EQ(StripAccelerator(c.caption), c.shown) << c.caption;
    EXPECT_EQ(AcceleratorKey(c.caption), c.key) << c.caption;
    EXPECT_EQ(AcceleratorToMnemonic(c.caption), c.mnemonic) << c.caption;
  }
}

// -------------------------------------------------------------- image list

TEST(WidgetsImageList, ProgramImagesRenderAtBothSizesWithTheirColours) {
  // Pixels are read with red in the top byte, then green, then blue, and alpha in the low byte, as
  // the shifts and checks below use them.
  const ImageList& images = ProgramImageList();
  ASSERT_EQ(images.Count(), 7);
  for (int size : {16, 24}) {
    for (int i = 0; i < images.Count(); ++i) {
      const RgbaImage& picture = images.Picture(i, size);
      ASSERT_EQ(picture.width, size);
      ASSERT_EQ(picture.height, size);
      // A clear top-left corner means alpha 0.
      EXPECT_EQ(picture.PixelAt(0, 0) & 0xFF, 0u) << "corner of image " << i << " is clear";
    }
  }
  auto channel = [](std::uint32_t rgba, int shift) { return (rgba >> shift) & 0xFF; };
  // A point on each disc's coloured ring, left of the middle.
  std::uint32_t failed = images.Picture(0, 24).PixelAt(3, 12);
  std::uint32_t ok = images.Picture(3, 24).PixelAt(3, 12);
  std::uint32_t update = images.Picture(4, 24).PixelAt(3, 12);
  std::uint32_t warning = images.Picture(6, 24).PixelAt(11, 16);
  // Red must be more than twice green.
  EXPECT_GT(channel(failed, 24), 2 * channel(failed, 16));
  // Green must be more than twice red.
  EXPECT_GT(channel(ok, 16), 2 * channel(ok, 24));
  // Blue must be more than twice red.
  EXPECT_GT(channel(update, 8), 2 * channel(update, 24));
  EXPECT_LT(channel(warning, 24), 0x60u) << "the exclamation mark is dark";
  // The cross of the failed-query picture is white where its strokes meet.
  EXPECT_EQ(images.Picture(0, 24).PixelAt(12, 12) >> 8, 0xFFFFFFu);
}

TEST(WidgetsImageList, MalformedDescriptionsNameTheirLine) {
  try {
    ImageList::FromArt("image a\n  circle 1 2 #ffffff\n");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
  // A shape with no "image" line before it is rejected.
  EXPECT_THROW(ImageList::FromArt("circle 1 2 3 #ffffff\n"), std::runtime_error);
  // An unknown shape keyword is rejected.
  EXPECT_THROW(ImageList::FromArt("image a\n  blob 1 2 3 #ffffff\n"), std::runtime_error);
  // "#" lines are skipped, and an image with no shapes still counts.
  EXPECT_EQ(ImageList::FromArt("# only a comment\nimage a\n").Count(), 1);
}

// The icon is rendered when the window system starts: a broken description
// would stop the program there.
TEST(WidgetsApplicationIcon, RendersAtEveryIconSizeAsABlueTile) {
  EXPECT_EQ(ApplicationIconArt().name, "application-icon");
  for (int size : {16, 24, 32, 48, 64, 256}) {
    RgbaImage icon = RenderApplicationIcon(size);
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    // A clear top-left corner means alpha 0.
    EXPECT_EQ(icon.PixelAt(0, 0) & 0xFF, 0u) << size << ": the rounded corner is clear";
    int opaque = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) opaque += (icon.PixelAt(x, y) & 0xFF) == 0xFF;
    // More than two thirds of the pixels must be opaque, for example over 1536 of the 2304 at size
    // 48.
    EXPECT_GT(opaque, size * size * 2 / 3) << size << ": the tile fills the square";
    // Sampled a sixth of the way in, at 8,8 for size 48, inside the rounded corner; blue must be
    // more than twice red.
    std::uint32_t tile = icon.PixelAt(size / 6, size / 6);
    EXPECT_GT((tile >> 8) & 0xFF, 2 * (tile >> 24)) << size << ": the tile is blue";
  }
}

}  // namespace
