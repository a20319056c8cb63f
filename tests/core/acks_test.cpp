// What an acknowledgement of a command the engine never waits for does, in each moment of a
// run: nothing at all. And the closing confirmation that counts: the success is reported
// before the device is told to run the image.
#include "tests/core/session_fixture.h"

#include <gtest/gtest.h>

namespace core_test {
namespace {

// The moments an acknowledgement can find a two-block run in.
enum class Moment { BeforeAnyStart, AwaitingBlockAck, AwaitingImageCheck, AwaitingConfirmation };

// Brings a two-block run to the moment.
void Reach(SessionUnderTest &s, Moment moment) {
    s.Load(1500, 1024);
    if (moment == Moment::BeforeAnyStart)
        return;
    s.session.StartUpgrade();
    s.Tick(37);
    if (moment == Moment::AwaitingBlockAck)
        return;
    s.Receive(Ack(CMD_DATA_BLOCK));
    s.Tick();
    s.Receive(Ack(CMD_DATA_BLOCK));
    if (moment == Moment::AwaitingConfirmation)
        s.Receive(MatchingCrcReply(s));
}

class Acks : public ::testing::Test {
protected:
    std::unique_ptr<SessionUnderTest> s_ = NewSession();
};

struct IgnoredCase {
    const char *name;
    Moment moment;
    uint8_t code;
};

const IgnoredCase kIgnored[] = {
    {"UnknownCommandBeforeAnyStart", Moment::BeforeAnyStart, 0x55},
    {"UnknownCommandDuringATransfer", Moment::AwaitingBlockAck, 0x55},
    {"VerifyCodeDuringATransfer", Moment::AwaitingBlockAck, CMD_VERIFY},
    {"RunCodeDuringATransfer", Moment::AwaitingBlockAck, CMD_RUN},
    {"UnknownCommandAfterTheLastBlock", Moment::AwaitingImageCheck, 0x00},
    {"VerifyCodeAwaitingTheImageCheck", Moment::AwaitingImageCheck, CMD_VERIFY},
    {"UnknownCommandAwaitingTheConfirmation", Moment::AwaitingConfirmation, 0x55},
    {"RunCodeAwaitingTheConfirmation", Moment::AwaitingConfirmation, CMD_RUN},
};

class Ignored : public Acks, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(Ignored, ChangesNothingShowsNothingSendsNothing) {
    const Moment moment = GetParam().moment;
    Reach(*s_, moment);
    s_->listener.Take();
    const std::string shown = s_->listener.Text();
    const size_t outcomes = s_->listener.outcomes.size();

    s_->Receive(Ack(GetParam().code));

    EXPECT_EQ(s_->listener.Text(), shown);
    EXPECT_TRUE(s_->listener.Take().empty());
    EXPECT_EQ(s_->listener.outcomes.size(), outcomes);
    // The run goes on as if nothing had come.
    EXPECT_TRUE(
        ChangesNothingAhead([&](SessionUnderTest &s) { Reach(s, moment); }, Ack(GetParam().code)));
}

INSTANTIATE_TEST_SUITE_P(Replies, Ignored, ::testing::ValuesIn(kIgnored),
                         [](const ::testing::TestParamInfo<IgnoredCase> &info) {
                             return std::string(info.param.name);
                         });

// Records how many frames had gone out when the outcome was reported.
class OrderListener : public RecordingListener {
public:
    void OnOutcome(const UpgradeReport &report) override {
        frames_before_outcome = frames.size();
        RecordingListener::OnOutcome(report);
    }
    size_t frames_before_outcome = 0;
};

// A session like SessionUnderTest, its front end also noting the order of its reports.
struct OrderedSession {
    FirmwareImage image;
    OrderListener listener;
    UpgradeSession session{listener, image};

    void Receive(const Bytes &reply) { session.Feed(reply.data(), reply.size()); }
};

TEST(Confirmation, ShowsTheSuccessForGoodThenTellsTheDeviceToRun) {
    auto o = std::make_unique<OrderedSession>();
    o->image.Clear();
    for (uint32_t i = 0; i < 1500; ++i)
        o->image.bytes[i] = static_cast<uint8_t>(1 + i % 250);
    o->image.length = 1500;
    o->image.block_size = 1024;
    o->session.StartUpgrade();
    o->session.Tick();
    o->Receive(Ack(CMD_DATA_BLOCK));
    o->session.Tick();
    o->Receive(Ack(CMD_DATA_BLOCK));
    o->Receive(CrcReply(o->image.Crc()));
    o->listener.Take();

    o->Receive(Ack(CMD_UPGRADE_VERSION));

    EXPECT_EQ(o->listener.Text(),
              "固件程序升级成功！\r\n已成功运行程序！\r\n如需再次连接请先断电！");
    EXPECT_EQ(o->listener.Ticks(), STATUS_KEEP);
    EXPECT_EQ(o->listener.frames_before_outcome, 0u) << "the success text came after CMD_RUN";
    EXPECT_EQ(o->listener.Take(), std::vector<Bytes>{ShortFrame(CMD_RUN)});
    ASSERT_EQ(o->listener.outcomes.size(), 1u);
    const UpgradeReport &report = o->listener.outcomes[0];
    EXPECT_EQ(report.outcome, UpgradeOutcome::Upgraded);
    EXPECT_EQ(report.block_index, 2) << "the confirmation changes no counter";
    EXPECT_EQ(report.block_count, 2);
    EXPECT_EQ(report.blocks_acknowledged, 2);
    EXPECT_FALSE(o->session.RunUnfinished());
    // The run is over: nothing more goes out, however long the device stays silent.
    for (int tick = 0; tick < 1300; ++tick)
        o->session.Tick();
    EXPECT_TRUE(o->listener.Take().empty());
    EXPECT_EQ(o->listener.outcomes.size(), 1u);
}

} // namespace
} // namespace core_test
