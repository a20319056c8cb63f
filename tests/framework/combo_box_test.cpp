// List controls as the program uses them, on every back end: items added in text order or as
// given, adding selects nothing, selecting shows the item in the edit field, typing leaves no
// selection, deleting an item keeps the edit field, and emptying the list empties it.
#include "tests/framework/dialog_driver.h"
#include "tests/framework/shared_dialog.h"
#include "tests/framework/test_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace dialog_test;
using Items = std::vector<std::string>;

// Binds two CComboBox members to the dialog's list controls, then drives them through the class's
// own methods, raw messages and simulated typing. A test either starts from the template's items,
// "a" and "b" in the sorted list and "y" and "x" in the plain one, or empties the list and adds
// its own. Checks compare return values, items, the selection and the edit field separately, since
// a list can hold the right items and still get the last two wrong.
class ComboBoxTest : public SharedDialogTest<> {
protected:
    void SetUp() override {
        SharedDialogTest::SetUp();
        // The exchange ties the members to the controls' windows, so the base SetUp must have made
        // the dialog first.
        CDataExchange exchange(&dialog_);
        DDX_Control(&exchange, ID_SORTED_LIST, sorted_);
        DDX_Control(&exchange, ID_PLAIN_LIST, plain_);
        ASSERT_NE(sorted_.GetSafeHwnd(), nullptr);
    }
    // The items, each read whole: its length is the length GetLBText reports.
    static Items ItemsIn(const CComboBox &list) {
        for (int i = 0; i < list.GetCount(); ++i) {
            CString text;
            const int length = list.GetLBText(i, text);
            EXPECT_EQ(length, text.GetLength()) << "item " << i;
        }
        return ItemsOf(list);
    }

    CComboBox sorted_;
    CComboBox plain_;
};

struct AddCase {
    const char *name;
    bool sorted;
    std::vector<const char *> added;
    // The index AddString returns at the moment of each call; a later insertion ahead of the item
    // can move it on.
    std::vector<int> positions;
    Items items;
};

// In the first case COM3 goes in at 0, COM12 goes ahead of it at 0 because "1" sorts before "3",
// and COM2 lands between them at 1.
TEST_F(ComboBoxTest, ItemsStandInTextOrderOrAsAdded) {
    const AddCase cases[] = {
        {"port names sort as text",
         true,
         {"COM3\r\n", "COM12\r\n", "COM2\r\n"},
         {0, 0, 1},
         {"COM12\r\n", "COM2\r\n", "COM3\r\n"}},
        {"numbers sort as text",
         true,
         {"COM2", "COM10", "COM1"},
         {0, 0, 0},
         {"COM1", "COM10", "COM2"}},
        // An item that differs only in case goes ahead of the one already there.
        {"case does not count", true, {"b", "A", "a", "C"}, {0, 0, 0, 3}, {"a", "A", "b", "C"}},
        {"case does not count, longer", true, {"b", "A", "a2"}, {0, 0, 1}, {"A", "a2", "b"}},
        {"chinese items", true, {"校验", "升级"}, {0, 0}, {"升级", "校验"}},
        {"an unsorted list keeps its order",
         false,
         {"115200", "57600", "9600"},
         {0, 1, 2},
         {"115200", "57600", "9600"}},
    };
    for (const AddCase &c : cases) {
        SCOPED_TRACE(c.name);
        CComboBox &list = c.sorted ? sorted_ : plain_;
        // Items left by the template or the case before would shift the expected positions.
        list.ResetContent();
        std::vector<int> positions;
        for (const char *text : c.added)
            positions.push_back(list.AddString(text));
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(ItemsIn(list), c.items);
        EXPECT_EQ(list.GetCurSel(), CB_ERR);
        EXPECT_EQ(TextOf(list), "");
    }
}

TEST_F(ComboBoxTest, SelectingShowsTheItemAndABadIndexClearsIt) {
    EXPECT_EQ(plain_.SetCurSel(1), 1);
    EXPECT_EQ(plain_.GetCurSel(), 1);
    EXPECT_EQ(TextOf(plain_), "x");
    // The list holds two items, so 2 is the first index past its end.
    EXPECT_EQ(plain_.SetCurSel(2), CB_ERR);
    EXPECT_EQ(plain_.GetCurSel(), CB_ERR);
    EXPECT_EQ(TextOf(plain_), "");
    // Selecting a real item first gives the next bad index some text to clear.
    EXPECT_EQ(plain_.SetCurSel(0), 0);
    EXPECT_EQ(plain_.SetCurSel(5), CB_ERR);
    EXPECT_EQ(TextOf(plain_), "");
    EXPECT_EQ(plain_.SetCurSel(0), 0);
    // CB_ERR is also the answer when -1 clears the selection as asked, so the return value alone
    // does not tell success from failure.
    EXPECT_EQ(plain_.SetCurSel(-1), CB_ERR);
    EXPECT_EQ(TextOf(plain_), "");
}

TEST_F(ComboBoxTest, AnItemKeepsItsLineBreakInTheEditField) {
    sorted_.ResetContent();
    sorted_.AddString("COM12\r\n");
    EXPECT_EQ(sorted_.SetCurSel(0), 0);
    EXPECT_EQ(TextOf(sorted_), "COM12\r\n");
    // Five characters of "COM12" plus the carriage return and line feed make 7; the terminating
    // null is not counted.
    EXPECT_EQ(sorted_.SendMessage(CB_GETLBTEXTLEN, 0), 7);
}

TEST_F(ComboBoxTest, ResetContentEmptiesTheListAndItsEditField) {
    sorted_.SetCurSel(1);
    ASSERT_EQ(TextOf(sorted_), "b");
    sorted_.ResetContent();
    EXPECT_EQ(sorted_.GetCount(), 0);
    EXPECT_EQ(TextOf(sorted_), "");
    EXPECT_EQ(sorted_.SetCurSel(0), CB_ERR);
}

TEST_F(ComboBoxTest, TypingLeavesNoSelectionUntilAnItemIsChosen) {
    plain_.SetCurSel(1);
    TypeInto(dialog_, ID_PLAIN_LIST, "7");
    EXPECT_EQ(plain_.GetCurSel(), CB_ERR);
    // The index is the one chosen before typing, so a back end that ignores a repeated index would
    // fail here.
    EXPECT_EQ(plain_.SetCurSel(1), 1) << "chosen again after typing";
    EXPECT_EQ(plain_.GetCurSel(), 1);

    plain_.SetCurSel(0);
    TypeInto(dialog_, ID_PLAIN_LIST, "4800");
    EXPECT_EQ(TextOf(plain_), "4800");
    EXPECT_EQ(plain_.GetCurSel(), CB_ERR);
    EXPECT_EQ(plain_.GetCount(), 2) << "typed text is not added";
    Press(dialog_, ID_PLAIN_LIST, Key::Down);
    // Must stop the test on failure: CB_ERR is -1, and as a size_t it would index far outside the
    // items below.
    ASSERT_NE(plain_.GetCurSel(), CB_ERR) << "the arrow key chose no item";
    // Which item the arrow key picks is left open; the edit field just has to agree with the
    // selection.
    EXPECT_EQ(TextOf(plain_), ItemsIn(plain_)[static_cast<size_t>(plain_.GetCurSel())]);
}

TEST_F(ComboBoxTest, ListMessagesAnswerForBadIndexes) {
    char buffer[16] = "unchanged";
    EXPECT_EQ(sorted_.SendMessage(CB_GETLBTEXT, 5, reinterpret_cast<LPARAM>(buffer)), CB_ERR);
    EXPECT_STREQ(buffer, "unchanged");
    // As a WPARAM, -1 turns into a huge unsigned value, which must still be refused as an index.
    EXPECT_EQ(sorted_.SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(-1)), CB_ERR);
    CString text = "kept";
    EXPECT_EQ(sorted_.GetLBText(2, text), CB_ERR);
    // The 1 returned is the length of "b", which here happens to equal the index asked for.
    EXPECT_EQ(sorted_.SendMessage(CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buffer)), 1);
    EXPECT_STREQ(buffer, "b");
    EXPECT_EQ(sorted_.SendMessage(CB_GETCOUNT), 2);
}

TEST_F(ComboBoxTest, DeletingAnItemLeavesTheEditFieldAsItWas) {
    sorted_.ResetContent();
    // The items are given in text order already, so their indexes match the order here.
    for (const char *item : {"COM12\r\n", "COM3\r\n", "COM7\r\n"})
        sorted_.AddString(item);
    ASSERT_EQ(sorted_.SetCurSel(2), 2); // COM7

    // DeleteString returns how many items remain, here 2 of 3.
    EXPECT_EQ(sorted_.DeleteString(0), 2);
    EXPECT_EQ(ItemsIn(sorted_), (Items{"COM3\r\n", "COM7\r\n"}));
    // Removing item 0 moves COM7 from index 2 to 1, and the selection has to move with it.
    EXPECT_EQ(sorted_.GetCurSel(), 1) << "the selection stays with its item";
    EXPECT_EQ(TextOf(sorted_), "COM7\r\n");

    EXPECT_EQ(sorted_.DeleteString(1), 1); // the selected item itself
    EXPECT_EQ(sorted_.GetCurSel(), CB_ERR);
    EXPECT_EQ(TextOf(sorted_), "COM7\r\n") << "the edit field lost the deleted item's text";
    // One item is left, at index 0, so index 1 is now out of range and nothing may change.
    EXPECT_EQ(sorted_.DeleteString(1), CB_ERR);
    EXPECT_EQ(sorted_.GetCount(), 1);
    EXPECT_EQ(TextOf(sorted_), "COM7\r\n");
}

struct FindCase {
    const char *name;
    // The search begins with the item after this index; -1 begins at the first item.
    int start;
    const char *text;
    int found;
};

TEST_F(ComboBoxTest, FindStringExactMatchesWholeTextsInAnyCase) {
    sorted_.ResetContent();
    for (const char *item : {"COM1\r\n", "COM12\r\n", "com3\r\n", "固件"})
        sorted_.AddString(item);
    // With start 0 the search visits 1, 2 and 3, then wraps round to 0, which is how "COM1\r\n" is
    // still found at 0.
    const FindCase cases[] = {
        {"from the top", -1, "COM12\r\n", 1},
        {"in any case", -1, "COM3\r\n", 2},
        {"not a prefix", -1, "COM1", CB_ERR},
        {"nor a longer text", -1, "COM1\r\n ", CB_ERR},
        {"after the start", 0, "COM1\r\n", 0}, // round past the end to the top
        {"after the start, further on", 0, "COM12\r\n", 1},
        {"chinese", -1, "固件", 3},
        {"nothing", -1, "COM9\r\n", CB_ERR},
    };
    for (const FindCase &c : cases)
        EXPECT_EQ(sorted_.FindStringExact(c.start, c.text), c.found) << c.name;
    plain_.ResetContent();
    EXPECT_EQ(plain_.FindStringExact(-1, ""), CB_ERR) << "an empty list";
}

TEST_F(ComboBoxTest, DroppingDownTellsTheDialogBeforeTheListShows) {
    // Joins the template's "a" and "b", which makes the three items behind the 3 expected in
    // dropdowns.
    sorted_.AddString("c");
    DropDown(dialog_, ID_SORTED_LIST);
    EXPECT_EQ(dialog_.dropdowns, std::vector<int>{3});
    DropDown(dialog_, ID_PLAIN_LIST); // a list the dialog's map does not name
    EXPECT_EQ(dialog_.dropdowns, std::vector<int>{3});
}

TEST_F(ComboBoxTest, ADisabledListKeepsItsItems) {
    // EnableWindow reports whether the window was disabled before the call, hence false here and
    // true when it is enabled again.
    EXPECT_FALSE(sorted_.EnableWindow(FALSE));
    EXPECT_FALSE(sorted_.IsWindowEnabled());
    EXPECT_TRUE(sorted_.EnableWindow(TRUE));
    EXPECT_TRUE(sorted_.IsWindowEnabled());
    EXPECT_EQ(sorted_.GetCount(), 2);
}

} // namespace
