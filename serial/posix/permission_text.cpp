// On Linux a refused open is a matter of the device's permissions: the user's group.
extern const char kNoPermission[];
const char kNoPermission[] = "没有权限：请把当前用户加入 dialout 组后重新登录。";
