// The connection string as shown: the password masked wherever it was written, the rest kept.
#include "records/factory_db/connection_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ShownCase {
    const char *name;
    const char *conninfo;
    const char *shown;
};

const ShownCase kShownCases[] = {
    {"url_without_password", "postgresql://qz@mes-db/factory",
     "postgresql://qz@mes-db/factory"},
    {"url_userinfo", "postgresql://qz:S3cr%40t@mes-db:5433/factory?sslmode=require",
     "postgresql://qz:****@mes-db:5433/factory?sslmode=require"},
    {"url_short_scheme", "postgres://qz:pw123@mes-db/factory", "postgres://qz:****@mes-db/factory"},
    {"url_query_parameter", "postgresql://mes-db/factory?user=qz&password=pw123&sslmode=verify-full",
     "postgresql://mes-db/factory?user=qz&password=****&sslmode=verify-full"},
    {"keyword", "host=mes-db user=qz password=pw123 dbname=factory",
     "host=mes-db user=qz password=**** dbname=factory"},
    {"keyword_quoted_with_spaces", "host=mes-db password = 'p w\\'x' dbname=factory",
     "host=mes-db password = **** dbname=factory"},
    {"service_only", "service=factory", "service=factory"},
};

void PrintTo(const ShownCase &shown, std::ostream *out) {
    *out << shown.name;
}

class ShownConnectionTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownConnectionTest, PasswordMaskedRestKept) {
    EXPECT_EQ(ShownConnection(GetParam().conninfo), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Forms, ShownConnectionTest, ::testing::ValuesIn(kShownCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WithoutPassword, MasksEveryOccurrenceOfTheParsedPassword) {
    const std::string conninfo = "postgresql://qz:S3cr%40t@mes-db/factory";
    EXPECT_EQ(WithoutPassword("login S3cr@t refused; S3cr@t again", conninfo),
              "login **** refused; **** again");
    EXPECT_EQ(WithoutPassword("nothing secret", "host=mes-db"), "nothing secret");
}

TEST(CheckConnection, ReadableOrWhyNot) {
    EXPECT_EQ(CheckConnection("postgresql://qz@mes-db/factory"), "");
    EXPECT_EQ(CheckConnection("host=mes-db sslmode=require"), "");
    const std::string reason = CheckConnection("host=mes-db bogus_key=1 password=pw123");
    EXPECT_NE(reason.find("bogus_key"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("pw123"), std::string::npos) << reason;
}

// A string libpq cannot read: the reason says where, and never what the password is.
struct MalformedCase {
    const char *name;
    const char *conninfo;
    std::vector<const char *> secrets; // none may appear
    const char *where;                 // what the reason shows instead
};

void PrintTo(const MalformedCase &malformed, std::ostream *out) {
    *out << malformed.name;
}

class MalformedConnectionTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedConnectionTest, ReasonSaysWhereWithoutThePassword) {
    const std::string reason = CheckConnection(GetParam().conninfo);
    EXPECT_NE(reason, "");
    for (const char *secret : GetParam().secrets)
        EXPECT_EQ(reason.find(secret), std::string::npos) << reason;
    EXPECT_NE(reason.find(GetParam().where), std::string::npos) << reason;
}

const MalformedCase kMalformedCases[] = {
    {"percent_in_url_password",
     "postgresql://qz:50%off@mes-db/factory",
     {"50%", "off"},
     "invalid percent-encoded token: \"****\"（在密码中"},
    {"bracket_left_open",
     "postgresql://qz:S3cret@[mes-db/factory",
     {"S3cret"},
     "matching \"]\" in IPv6 host address in URI: \"postgresql://qz:****@[mes-db/factory\""},
    {"bad_query_password",
     "postgresql://qz@mes-db/factory?password=%zz",
     {"%zz"},
     "invalid percent-encoded token: \"****\"（在密码中"},
    {"keyword_quote_left_open",
     "host=mes-db password='S3cret dbname=factory",
     {"S3cret"},
     "unterminated quoted string"},
    {"keyword_missing_value",
     "host=mes-db password=S3cret nonsense",
     {"S3cret"},
     "missing \"=\" after \"nonsense\""},
};

INSTANTIATE_TEST_SUITE_P(Forms, MalformedConnectionTest, ::testing::ValuesIn(kMalformedCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
