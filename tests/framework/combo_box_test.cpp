// List controls as the program uses them: items added in text order or as given, adding
// selects nothing, selecting shows the item in the edit field, typing leaves no selection,
// and emptying the list empties its edit field.
#include "tests/framework/test_dialog.h"

#include "platform/framework/qt/afx_qt.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ComboBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestDialogTemplate();
        ASSERT_TRUE(dialog_.Create(TEST_DIALOG_ID));
        CDataExchange exchange(&dialog_);
        DDX_Control(&exchange, ID_SORTED_LIST, sorted_);
        DDX_Control(&exchange, ID_PLAIN_LIST, plain_);
        ASSERT_NE(sorted_.GetSafeHwnd(), nullptr);
    }

    static std::vector<std::string> Items(const CComboBox &list) {
        std::vector<std::string> items;
        for (int i = 0; i < list.GetCount(); ++i) {
            CString text;
            const int length = list.GetLBText(i, text);
            EXPECT_EQ(length, text.GetLength());
            items.push_back(text);
        }
        return items;
    }

    static std::string Text(const CWnd &window) {
        CString text;
        window.GetWindowText(text);
        return text;
    }

    QComboBox *Qt(CComboBox &list) {
        return qobject_cast<QComboBox *>(AfxWidgetFromHandle(list.GetSafeHwnd()));
    }

    TestDialog dialog_;
    CComboBox sorted_;
    CComboBox plain_;
};

struct AddCase {
    const char *name;
    bool sorted;
    std::vector<const char *> added;
    std::vector<int> positions;
    std::vector<std::string> items;
};

TEST_F(ComboBoxTest, ItemsStandInTextOrderOrAsAdded) {
    const AddCase cases[] = {
        {"port names sort as text",
         true,
         {"COM3\r\n", "COM12\r\n", "COM2\r\n"},
         {0, 0, 1},
         {"COM12\r\n", "COM2\r\n", "COM3\r\n"}},
        {"case does not count", true, {"b", "A", "a", "C"}, {0, 0, 1, 3}, {"A", "a", "b", "C"}},
        {"an unsorted list keeps its order",
         false,
         {"115200", "57600", "9600"},
         {0, 1, 2},
         {"115200", "57600", "9600"}},
    };
    for (const AddCase &c : cases) {
        SCOPED_TRACE(c.name);
        CComboBox &list = c.sorted ? sorted_ : plain_;
        list.ResetContent();
        std::vector<int> positions;
        for (const char *text : c.added)
            positions.push_back(list.AddString(text));
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(Items(list), c.items);
        EXPECT_EQ(list.GetCurSel(), CB_ERR);
        EXPECT_EQ(Text(list), "");
    }
}

TEST_F(ComboBoxTest, TheTemplatesItemsArriveUnselected) {
    EXPECT_EQ(Items(sorted_), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Items(plain_), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(sorted_.GetCurSel(), CB_ERR);
    EXPECT_EQ(Text(sorted_), "");
}

TEST_F(ComboBoxTest, SelectingShowsTheItemAndABadIndexClearsIt) {
    EXPECT_EQ(plain_.SetCurSel(1), 1);
    EXPECT_EQ(plain_.GetCurSel(), 1);
    EXPECT_EQ(Text(plain_), "x");
    EXPECT_EQ(plain_.SetCurSel(2), CB_ERR);
    EXPECT_EQ(plain_.GetCurSel(), CB_ERR);
    EXPECT_EQ(Text(plain_), "");
    EXPECT_EQ(plain_.SetCurSel(0), 0);
    EXPECT_EQ(plain_.SetCurSel(-1), CB_ERR);
    EXPECT_EQ(Text(plain_), "");
}

TEST_F(ComboBoxTest, AnItemKeepsItsLineBreakInTheEditField) {
    sorted_.ResetContent();
    sorted_.AddString("COM12\r\n");
    EXPECT_EQ(sorted_.SetCurSel(0), 0);
    EXPECT_EQ(Text(sorted_), "COM12\r\n");
    EXPECT_EQ(sorted_.SendMessage(CB_GETLBTEXTLEN, 0), 7);
}

TEST_F(ComboBoxTest, ResetContentEmptiesTheListAndItsEditField) {
    sorted_.SetCurSel(1);
    ASSERT_EQ(Text(sorted_), "b");
    sorted_.ResetContent();
    EXPECT_EQ(sorted_.GetCount(), 0);
    EXPECT_EQ(Text(sorted_), "");
    EXPECT_EQ(sorted_.SetCurSel(0), CB_ERR);
}

TEST_F(ComboBoxTest, TypingLeavesNoSelectionUntilAnItemIsChosen) {
    plain_.SetCurSel(0);
    QComboBox *combo = Qt(plain_);
    ASSERT_NE(combo, nullptr);
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "4800");
    EXPECT_EQ(Text(plain_), "4800");
    EXPECT_EQ(plain_.GetCurSel(), CB_ERR);
    EXPECT_EQ(plain_.GetCount(), 2); // typed text is not added
    QTest::keyClick(combo->lineEdit(), Qt::Key_Down);
    EXPECT_NE(plain_.GetCurSel(), CB_ERR);
    EXPECT_EQ(Text(plain_), Items(plain_)[plain_.GetCurSel()]);
}

TEST_F(ComboBoxTest, ListMessagesAnswerForBadIndexes) {
    char buffer[16] = "unchanged";
    EXPECT_EQ(sorted_.SendMessage(CB_GETLBTEXT, 5, reinterpret_cast<LPARAM>(buffer)), CB_ERR);
    EXPECT_STREQ(buffer, "unchanged");
    EXPECT_EQ(sorted_.SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(-1)), CB_ERR);
    CString text = "kept";
    EXPECT_EQ(sorted_.GetLBText(2, text), CB_ERR);
    EXPECT_EQ(sorted_.SendMessage(CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buffer)), 1);
    EXPECT_STREQ(buffer, "b");
    EXPECT_EQ(sorted_.SendMessage(CB_GETCOUNT), 2);
}

TEST_F(ComboBoxTest, AnItemCanCarryATooltip) {
    EXPECT_TRUE(sorted_.SetItemToolTip(1, "/dev/ttyUSB0"));
    EXPECT_FALSE(sorted_.SetItemToolTip(2, "none"));
    QComboBox *combo = Qt(sorted_);
    EXPECT_EQ(combo->itemData(1, ::Qt::ToolTipRole).toString(), QString("/dev/ttyUSB0"));
    EXPECT_FALSE(combo->itemData(0, ::Qt::ToolTipRole).isValid());
}

TEST_F(ComboBoxTest, DeletingAnItemLeavesTheEditFieldAsItWas) {
    sorted_.ResetContent();
    for (const char *item : {"COM12\r\n", "COM3\r\n", "COM7\r\n"})
        sorted_.AddString(item);
    ASSERT_EQ(sorted_.SetCurSel(2), 2); // COM7

    EXPECT_EQ(sorted_.DeleteString(0), 2);
    EXPECT_EQ(Items(sorted_), (std::vector<std::string>{"COM3\r\n", "COM7\r\n"}));
    EXPECT_EQ(sorted_.GetCurSel(), 1) << "the selection stays with its item";
    EXPECT_EQ(Text(sorted_), "COM7\r\n");

    EXPECT_EQ(sorted_.DeleteString(1), 1); // the selected item itself
    EXPECT_EQ(sorted_.GetCurSel(), CB_ERR);
    EXPECT_EQ(Text(sorted_), "COM7\r\n");
    EXPECT_EQ(sorted_.DeleteString(1), CB_ERR);
    EXPECT_EQ(sorted_.GetCount(), 1);
}

struct FindCase {
    const char *name;
    int start;
    const char *text;
    int found;
};

TEST_F(ComboBoxTest, FindStringExactMatchesWholeTextsInAnyCase) {
    sorted_.ResetContent();
    for (const char *item : {"COM1\r\n", "COM12\r\n", "com3\r\n"})
        sorted_.AddString(item);
    const FindCase cases[] = {
        {"from the top", -1, "COM12\r\n", 1},
        {"in any case", -1, "COM3\r\n", 2},
        {"not a prefix", -1, "COM1", CB_ERR},
        {"nor a longer text", -1, "COM1\r\n ", CB_ERR},
        {"after the start", 0, "COM1\r\n", 0}, // round past the end to the top
        {"after the start, further on", 0, "COM12\r\n", 1},
        {"nothing", -1, "COM9\r\n", CB_ERR},
    };
    for (const FindCase &c : cases)
        EXPECT_EQ(sorted_.FindStringExact(c.start, c.text), c.found) << c.name;
    plain_.ResetContent();
    EXPECT_EQ(plain_.FindStringExact(-1, ""), CB_ERR) << "an empty list";
}

TEST_F(ComboBoxTest, DroppingDownTellsTheDialogBeforeTheListShows) {
    QComboBox *combo = Qt(sorted_);
    ASSERT_NE(combo, nullptr);
    sorted_.AddString("c");
    combo->showPopup();
    combo->hidePopup();
    EXPECT_EQ(dialog_.dropdowns, std::vector<int>{3});
    Qt(plain_)->showPopup(); // a list the dialog's map does not name
    Qt(plain_)->hidePopup();
    EXPECT_EQ(dialog_.dropdowns, std::vector<int>{3});
}

TEST_F(ComboBoxTest, ADisabledListKeepsItsItems) {
    EXPECT_FALSE(sorted_.EnableWindow(FALSE));
    EXPECT_FALSE(sorted_.IsWindowEnabled());
    EXPECT_TRUE(sorted_.EnableWindow(TRUE));
    EXPECT_TRUE(sorted_.IsWindowEnabled());
    EXPECT_EQ(sorted_.GetCount(), 2);
}

} // namespace
