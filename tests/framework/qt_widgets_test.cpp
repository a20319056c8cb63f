// What only the Qt back end does: the Song face shown with an installed CJK serif, an item's
// tooltip in a list, and drags of anything but files of this machine refused.
#include "tests/framework/shared_dialog.h"
#include "tests/framework/test_dialog.h"
#include "tests/support/file_drag.h"

#include "platform/framework/qt/afx_qt.h"

#include <QComboBox>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

class QtWidgetsTest : public SharedDialogTest<> {
protected:
    QWidget *Window() { return AfxWidgetFromHandle(dialog_.GetSafeHwnd()); }
    QWidget *Control(int id) { return AfxWidgetFromHandle(dialog_.GetDlgItem(id)->GetSafeHwnd()); }
};

TEST_F(QtWidgetsTest, TheSongFaceIsShownWithAnInstalledCjkSerif) {
    EXPECT_EQ(QFontInfo(Window()->font()).family(), QString("Noto Serif CJK SC"));
    EXPECT_EQ(Window()->font().pointSize(), 9);
}

TEST_F(QtWidgetsTest, AnItemCanCarryATooltip) {
    CComboBox &sorted = *static_cast<CComboBox *>(dialog_.GetDlgItem(ID_SORTED_LIST));
    EXPECT_TRUE(sorted.SetItemToolTip(1, "/dev/ttyUSB0"));
    EXPECT_FALSE(sorted.SetItemToolTip(2, "none"));
    auto *combo = qobject_cast<QComboBox *>(Control(ID_SORTED_LIST));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->itemData(1, Qt::ToolTipRole).toString(), QString("/dev/ttyUSB0"));
    EXPECT_FALSE(combo->itemData(0, Qt::ToolTipRole).isValid());
}

// A browser's link, alone or beside a file, is no file of this machine.
TEST_F(QtWidgetsTest, OnlyFilesOfThisMachineAreTaken) {
    dialog_.DragAcceptFiles(TRUE);
    const QUrl web("https://www.example.com/firmware.bin");
    EXPECT_FALSE(qz_test::DragAndDrop(Window(), Window(), {web}));
    EXPECT_FALSE(
        qz_test::DragAndDrop(Window(), Window(), {QUrl::fromLocalFile("/tmp/a.bin"), web}));
    EXPECT_TRUE(dialog_.drops.empty());
}

} // namespace
