// Windows refuses a port that another program holds with "access denied": that is the usual
// cause there, and no group grants access to a port.
extern const char kNoPermission[];
const char kNoPermission[] = "串口已被占用或无权访问：请先关闭占用它的程序后重试。";
