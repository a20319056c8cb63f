// The port list through the real window, its ports pseudo-terminals: it follows adapters
// plugged in and pulled out each time it drops down and each time the window is activated,
// keeping the user's choice while that port is there.
#include "platform/framework/qt/afx_qt.h"
#include "tests/loading/port_control_fixture.h"

#include <QComboBox>
#include <QTest>
#include <QWidget>

#include <vector>

namespace loading_test {
namespace {

using Items = std::vector<std::string>;

class PortList : public PortControl {
protected:
    QComboBox *List() { return qobject_cast<QComboBox *>(Widget(IDC_COMBO_PORT)); }

    // The user opens the list, as a click on its arrow does.
    void DropDown() {
        QComboBox *list = List();
        ASSERT_NE(list, nullptr);
        list->showPopup();
        list->hidePopup();
    }
    // The user turns to another window and comes back.
    void Reactivate() {
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        Window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    }

    Items ListItems() {
        Items items;
        for (int i = 0; i < window().m_cbPort.GetCount(); ++i) {
            CString item;
            window().m_cbPort.GetLBText(i, item);
            items.push_back(item);
        }
        return items;
    }
    void Plug(const std::vector<int> &ports) {
        for (int port : ports)
            AddPort(port);
    }
    // The device goes and its node with it. Its link is turned to nowhere at once: the next
    // pseudo-terminal may take the node's name again.
    void Pull(const std::vector<int> &ports) {
        for (int port : ports) {
            ptys_.erase(port);
            ASSERT_TRUE(ports_.link(port, ports_.config_home() + "/no-such-device"));
        }
    }
};

struct ChangeCase {
    const char *name;
    std::vector<int> at_start;
    int chosen; // selected before the change; 0: as the window chose at its start
    std::vector<int> plugged, pulled;
    Items items;
    const char *shown; // the port list's text afterwards
};

TEST_F(PortList, FollowsAdaptersThatComeAndGoEachTimeItDropsDown) {
    const ChangeCase cases[] = {
        {"a new adapter", {3}, 0, {12}, {}, {"COM12\r\n", "COM3\r\n"}, "COM3\r\n"},
        {"an adapter pulled", {3, 12}, 0, {}, {3}, {"COM12\r\n"}, "COM12\r\n"},
        {"several at once", {3, 12}, 12, {1, 20}, {3}, {"COM1\r\n", "COM12\r\n", "COM20\r\n"},
         "COM12\r\n"},
        // Nothing is chosen in its place: button 1 must not open a port the user did not see.
        {"the chosen adapter pulled", {3, 12}, 3, {}, {3}, {"COM12\r\n"}, ""},
        {"the first adapter on an empty list", {}, 0, {7}, {}, {"COM7\r\n"}, "COM7\r\n"},
        {"every adapter pulled", {3}, 0, {}, {3}, {}, ""},
    };
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        Plug(c.at_start);
        OpenWindow();
        if (c.chosen) {
            const std::string item = "COM" + std::to_string(c.chosen) + "\r\n";
            ASSERT_NE(window().m_cbPort.SetCurSel(window().m_cbPort.FindStringExact(-1, item.c_str())),
                      CB_ERR);
        }
        const Items before = ListItems();
        Plug(c.plugged);
        Pull(c.pulled);
        EXPECT_EQ(ListItems(), before) << "the list changed before it was looked at";

        DropDown();

        EXPECT_EQ(ListItems(), c.items);
        EXPECT_EQ(TextOf(IDC_COMBO_PORT), c.shown);
        EXPECT_EQ(window().m_cbPort.GetCurSel() == CB_ERR, std::string(c.shown).empty());
        TearDown();
        std::vector<int> plugged;
        for (const auto &entry : ptys_)
            plugged.push_back(entry.first);
        Pull(plugged);
    }
}

TEST_F(PortList, ANewItemTellsWhichDeviceStandsBehindIt) {
    OpenWindow();
    AddPort(7);
    DropDown();
    ASSERT_EQ(ListItems(), Items{"COM7\r\n"});
    EXPECT_EQ(List()->itemData(0, Qt::ToolTipRole).toString().toStdString(),
              ports_.ports() + "/com7 → " + ptys_.at(7)->slave_path());
}

TEST_F(PortList, TextTheUserTypedStays) {
    Plug({3});
    OpenWindow();
    TypeInto(IDC_COMBO_PORT, "COM5");
    Plug({12});
    DropDown();
    EXPECT_EQ(ListItems(), (Items{"COM12\r\n", "COM3\r\n"}));
    EXPECT_EQ(TextOf(IDC_COMBO_PORT), "COM5");
}

TEST_F(PortList, ActivatingTheWindowReadsTheListAgain) {
    Plug({3});
    OpenWindow();
    Plug({12});
    Pull({3});
    Reactivate();
    EXPECT_EQ(ListItems(), Items{"COM12\r\n"});
}

TEST_F(PortList, AnOpenPortKeepsTheListAsItWasOpened) {
    Plug({3, 12});
    OpenWindow();
    Click(IDOK); // COM12
    ExpectOpen();
    Plug({20});
    Pull({3});
    Reactivate();
    EXPECT_EQ(ListItems(), (Items{"COM12\r\n", "COM3\r\n"}));

    Click(IDOK); // closes the port it names
    ExpectClosed();
    EXPECT_FALSE(Held(12));
    DropDown();
    EXPECT_EQ(ListItems(), (Items{"COM12\r\n", "COM20\r\n"}));
    EXPECT_EQ(TextOf(IDC_COMBO_PORT), "COM12\r\n");
}

} // namespace
} // namespace loading_test
