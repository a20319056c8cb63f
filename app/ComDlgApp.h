// The application: one object, whose start-up runs the main window modally and then ends
// the process.
#pragma once

#include "platform/framework/afx.h"

class CComDlgApp : public CWinApp {
public:
    CComDlgApp() = default;
    ~CComDlgApp() override = default;
    // Returns false: once the main window is closed there is nothing left to run.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CComDlgApp theApp;
