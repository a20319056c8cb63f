#include "records/factory_db/connection_text.h"

#include <libpq-fe.h>

#include <regex>

namespace {

const char kMask[] = "****";

// The password libpq reads from the string itself ("" when none or unreadable).
std::string PasswordIn(const std::string &conninfo) {
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
    std::string password;
    for (PQconninfoOption *option = options; option && option->keyword; ++option)
        if (std::string(option->keyword) == "password" && option->val)
            password = option->val;
    PQconninfoFree(options);
    return password;
}

std::string ReplaceAll(std::string text, const std::string &secret) {
    if (secret.empty())
        return text;
    for (size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + sizeof kMask - 1))
        text.replace(at, secret.size(), kMask);
    return text;
}

} // namespace

std::string ShownConnection(const std::string &conninfo) {
    static const std::regex url_userinfo("^(postgres(ql)?://[^:@/?]*:)[^@/]*@",
                                         std::regex::icase);
    static const std::regex url_parameter("([?&]password=)[^&]*", std::regex::icase);
    static const std::regex keyword("(^|\\s)(password\\s*=\\s*)('([^'\\\\]|\\\\.)*'|\\S*)");
    std::string shown = conninfo;
    if (std::regex_search(shown, std::regex("^postgres(ql)?://", std::regex::icase))) {
        shown = std::regex_replace(shown, url_userinfo, "$1****@");
        shown = std::regex_replace(shown, url_parameter, "$1****");
    } else {
        shown = std::regex_replace(shown, keyword, "$1$2****");
    }
    return WithoutPassword(shown, conninfo);
}

std::string WithoutPassword(const std::string &text, const std::string &conninfo) {
    return ReplaceAll(text, PasswordIn(conninfo));
}

std::string CheckConnection(const std::string &conninfo) {
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), &error);
    std::string reason;
    if (!options)
        reason = "工厂数据库的连接串无效：" +
                 WithoutPassword(error ? error : "out of memory", conninfo);
    PQfreemem(error);
    PQconninfoFree(options);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}
