// One test dialog for all the tests of a suite. Creating a window is the slow part under Wine
// (tens of milliseconds each), so the suite's dialog is made by its first test and, where its
// tests change it, brought back to the template's state before each of the others; the next
// suite makes its own.
#pragma once

#include "tests/framework/dialog_driver.h"
#include "tests/framework/test_dialog.h"

#include <gtest/gtest.h>

#include <memory>

// Whether the suite's tests change the dialog, so that it is brought back before each.
enum class Changes { Nothing, Something };

template <typename Dialog = TestDialog, Changes changes = Changes::Something>
class SharedDialogTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { Shared().reset(); }
    void SetUp() override {
        ASSERT_NE(dialog_.GetSafeHwnd(), nullptr) << "the dialog was not created";
    }

    Dialog &dialog_ = Acquire();

private:
    static std::unique_ptr<Dialog> &Shared() {
        static std::unique_ptr<Dialog> dialog;
        return dialog;
    }
    static Dialog &Acquire() {
        RegisterTestDialogTemplate();
        std::unique_ptr<Dialog> &shared = Shared();
        if (shared && shared->GetSafeHwnd() && shared->IsWindowVisible()) {
            if (changes == Changes::Something) {
                dialog_test::Drain(); // what an earlier test left queued goes first
                shared->BackToTemplate();
            }
            return *shared;
        }
        shared = std::make_unique<Dialog>();
        shared->Create(TEST_DIALOG_ID);
        return *shared;
    }
};
