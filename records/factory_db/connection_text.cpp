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

// libpq's reason for a string it cannot read, which quotes parts of the string: since the
// string was not read, libpq cannot say where its password is. Each quoted part is shown as
// the shown string has it: the whole string masked, a part it holds as it is, libpq's own
// words (no part of the string) as they are, and any other part (a piece of the password) as
// ****.
std::string ParseErrorWithoutSecrets(const std::string &error, const std::string &conninfo) {
    const std::string shown = ShownConnection(conninfo);
    std::string text;
    bool in_password = false;
    size_t at = 0;
    for (size_t open, close; (open = error.find('"', at)) != std::string::npos &&
                             (close = error.find('"', open + 1)) != std::string::npos;
         at = close + 1) {
        const std::string part = error.substr(open + 1, close - open - 1);
        text += error.substr(at, open + 1 - at);
        if (part == conninfo) {
            text += shown;
        } else if (shown.find(part) != std::string::npos ||
                   conninfo.find(part) == std::string::npos) {
            text += part;
        } else {
            text += kMask;
            in_password = true;
        }
        text += '"';
    }
    text += error.substr(at);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (in_password)
        text += "（在密码中：密码里的 %、@、/ 须写成 %25、%40、%2F；"
                "也可不写在连接串里，改用 PGPASSWORD 或 ~/.pgpass）";
    return text;
}

} // namespace

std::string ShownConnection(const std::string &conninfo) {
    // Up to the authority's last @: a password with an @ left unencoded is masked whole.
    static const std::regex url_userinfo("^(postgres(ql)?://[^:@/?]*:)[^/?]*@", std::regex::icase);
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

bool HoldsPassword(const std::string &conninfo) {
    return !PasswordIn(conninfo).empty();
}

std::string CheckConnection(const std::string &conninfo) {
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), &error);
    std::string reason;
    if (!options)
        reason = "工厂数据库的连接串无效：" +
                 ParseErrorWithoutSecrets(error ? error : "out of memory", conninfo);
    PQfreemem(error);
    PQconninfoFree(options);
    return reason;
}
