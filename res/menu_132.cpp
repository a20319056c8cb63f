// Menu 132: kept with the module although no window shows it; its one command reaches the
// main window only when sent to it.
#include "res/module_resources.h"

namespace {
const AfxMenuItem AboutItems[] = {{"关于我们", ID_ABOUT_US, nullptr, 0}};
const AfxMenuItem TopItems[] = {{"关于", 0, AboutItems, 1}};
} // namespace

const AfxMenuResource AboutMenu = {IDR_MENU_ABOUT, TopItems, 1};
