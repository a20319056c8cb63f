// Dialog template 102, the main window: controls in template order, which is also the tab
// order. Positions and sizes are in dialog units; a combo box's height includes its list.
#include "operations/device_models.h"
#include "res/module_resources.h"

#include <array>

namespace {

constexpr DWORD SHOWN = WS_VISIBLE;
constexpr DWORD HIDDEN = 0;
constexpr DWORD BUTTON = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD LIST = CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP;

const AfxDialogItem Items[] = {
    {IDC_COMBO_PORT, AfxControlClass::ComboBox, nullptr, 13, 14, 71, 72, LIST | CBS_SORT | SHOWN,
     0},
    {IDOK, AfxControlClass::Button, "打开串口", 87, 14, 71, 43,
     BS_DEFPUSHBUTTON | WS_TABSTOP | SHOWN, 0},
    {IDCANCEL, AfxControlClass::Button, "退出", 51, 121, 22, 14, BUTTON | HIDDEN, 0},
    {IDC_EDIT_UNUSED, AfxControlClass::Edit, nullptr, 7, 121, 102, 12,
     ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | HIDDEN, 0},
    // The status line: Enter is no line break here (no ES_WANTRETURN) and the view does
    // not follow the text (no ES_AUTOVSCROLL).
    {IDC_EDIT_STATUS, AfxControlClass::Edit, nullptr, 7, 122, 155, 46,
     ES_MULTILINE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | SHOWN, 0},
    {-1, AfxControlClass::Button, "端口：", 7, 3, 155, 57, BS_GROUPBOX | SHOWN, 0},
    {IDC_COMBO_BAUD, AfxControlClass::ComboBox, nullptr, 13, 29, 71, 92, LIST | SHOWN, 0},
    {IDC_BTN_SAVE_PARAMS, AfxControlClass::Button, "保存参数", 49, 128, 50, 14, BUTTON | HIDDEN, 0},
    {IDC_BTN_START, AfxControlClass::Button, "开始升级", 7, 102, 155, 18, BUTTON | SHOWN, 0},
    {IDC_BTN_CHOOSE_FILE, AfxControlClass::Button, "选择文件", 7, 82, 155, 18, BUTTON | SHOWN, 0},
    {IDC_BTN_VERIFY, AfxControlClass::Button, "校验", 19, 127, 54, 11, BUTTON | HIDDEN, 0},
    {IDC_BTN_RUN, AfxControlClass::Button, "运行", 7, 125, 155, 18, BUTTON | HIDDEN, 0},
    {IDC_BTN_SAVE, AfxControlClass::Button, "保存", 7, 133, 56, 12, BUTTON | HIDDEN, 0},
    {IDC_BTN_READ_VERSION, AfxControlClass::Button, "读版本号", 7, 62, 155, 18, BUTTON | SHOWN, 0},
    {IDC_BTN_UPGRADE_VERSION, AfxControlClass::Button, "升级版本号", 79, 133, 54, 17,
     BUTTON | HIDDEN, 0},
    {IDC_COMBO_MODEL, AfxControlClass::ComboBox, nullptr, 13, 44, 71, 155, LIST | SHOWN, 0},
};

// The port and rate lists' first items; the model list is the model table itself, row for
// row, so a model's row always gives its own block size.
constexpr AfxDialogInitItem FixedInitItems[] = {
    {IDC_COMBO_PORT, "COM1"},   {IDC_COMBO_PORT, "COM2"},  {IDC_COMBO_PORT, "COM3"},
    {IDC_COMBO_PORT, "COM4"},   {IDC_COMBO_PORT, "COM5"},  {IDC_COMBO_PORT, "COM6"},
    {IDC_COMBO_PORT, "COM7"},   {IDC_COMBO_PORT, "COM8"},  {IDC_COMBO_PORT, "COM9"},
    {IDC_COMBO_BAUD, "115200"}, {IDC_COMBO_BAUD, "57600"}, {IDC_COMBO_BAUD, "56000"},
    {IDC_COMBO_BAUD, "38400"},  {IDC_COMBO_BAUD, "19200"}, {IDC_COMBO_BAUD, "14400"},
    {IDC_COMBO_BAUD, "9600"},   {IDC_COMBO_BAUD, "4800"},
};
constexpr size_t FixedCount = sizeof FixedInitItems / sizeof FixedInitItems[0];

constexpr std::array<AfxDialogInitItem, FixedCount + DEVICE_MODEL_COUNT> InitItems = [] {
    std::array<AfxDialogInitItem, FixedCount + DEVICE_MODEL_COUNT> items{};
    for (size_t i = 0; i < FixedCount; ++i)
        items[i] = FixedInitItems[i];
    for (int row = 0; row < DEVICE_MODEL_COUNT; ++row)
        items[FixedCount + row] = {IDC_COMBO_MODEL, DEVICE_MODELS[row].name};
    return items;
}();

} // namespace

const AfxDialogTemplate MainDialogTemplate = {
    IDD_COMDLG_DIALOG,
    "QZ-Firmware upgrade",
    0,
    0,
    169,
    175,
    DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
    WS_EX_APPWINDOW,
    "宋体",
    9,
    FW_DONTCARE,
    false,
    DEFAULT_CHARSET,
    Items,
    sizeof Items / sizeof Items[0],
    InitItems.data(),
    InitItems.size(),
};
