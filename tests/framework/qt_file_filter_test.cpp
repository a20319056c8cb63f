// A file dialog's filter ("text|pattern|...||") in the form Qt's file dialog takes.
#include "platform/framework/afx.h"
#include "platform/framework/qt/file_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The filter may be null as well as empty; both are expected to give an empty result.
struct FilterCase {
    const char *name;
    const char *filter;
    const char *expected;
};

TEST(FileFilterTest, ConvertsToQtsForm) {
    // Patterns in a label's own brackets are not repeated: "Images" gains " (*.png *.jpg)", while
    // "二进制文件 (*.bin)" keeps a single pair. "*.*" becomes "*" because Qt would otherwise ask for a
    // dot in the name.
    const FilterCase cases[] = {
        {"the program's filter",
         "二进制文件 (*.bin)|*.bin|文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*||",
         "二进制文件 (*.bin);;文本文件 (*.txt);;所有文件 (*)"},
        {"several patterns", "Images|*.png;*.jpg||", "Images (*.png *.jpg)"},
        {"no closing bars", "Binary|*.bin", "Binary (*.bin)"},
        {"a label without patterns in it", "Firmware|*.bin;*.hex||", "Firmware (*.bin *.hex)"},
        {"the list ends at the double bar", "Binary|*.bin||Other|*.x", "Binary (*.bin)"},
        {"empty", "", ""},
        {"none", nullptr, ""},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AfxQtFileFilter(c.filter).toStdString(), c.expected);
    }
}

} // namespace
