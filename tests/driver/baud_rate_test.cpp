// The one rule for a rate the user writes, in the window and on qz-flash's command line.
#include "driver/baud_rate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RateCase {
    const char *text;
    uint32_t rate; // 0: refused
};

TEST(BaudRate, AWholeNumberFrom300UpIsTakenAndAnythingElseRefused) {
    const RateCase cases[] = {
        {"300", 300},          {"19200", 19200},   {"921600", 921600},
        {" 9600 ", 9600},      {"\t115200\n", 115200},
        {"4294967295", 4294967295u}, // the largest rate a DCB holds
        {"00300", 300},
        {"299", 0},            {"1", 0},           {"0", 0},
        {"", 0},               {"   ", 0},         {"-9600", 0},
        {"+9600", 0},          {"9600.5", 0},      {"9600 baud", 0},
        {"96 00", 0},          {"0x2580", 0},      {"fast", 0},
        {"4294967296", 0},     {"99999999999999999999", 0},
    };
    for (const RateCase &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        uint32_t rate = 7;
        const bool taken = ParseBaudRate(c.text, &rate);
        EXPECT_EQ(taken, c.rate != 0);
        EXPECT_EQ(rate, c.rate != 0 ? c.rate : 7u) << "a refused text leaves the rate alone";
    }
}

} // namespace
