// The connection string as shown: the password masked wherever it was written, the rest kept.
#include "records/factory_db/connection_text.h"

#include <gtest/gtest.h>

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

} // namespace
