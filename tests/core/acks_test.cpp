// What an acknowledgement of a command the engine never waits for does, in each moment of a
// run: nothing at all. And the closing confirmation that counts: the success is reported
// before the device is told to run the image.
#include "tests/core/session_fixture.h"

#include <gtest/gtest.h>

namespace core_test {
namespace {

// The moments an acknowledgement can find a two-block run in.
enum class Moment { BeforeAnyStart, AwaitingBlockAck, AwaitingImageCheck, AwaitingConfirmation };

class Acks : public ::testing::Test {
protected:
    void Reach(Moment moment) {
        s_->Load(1500, 1024);
        if (moment == Moment::BeforeAnyStart)
            return;
        s_->session.StartUpgrade();
        s_->Tick(37);
        if (moment == Moment::AwaitingBlockAck)
            return;
        s_->Receive(Ack(CMD_DATA_BLOCK));
        s_->Tick();
        s_->Receive(Ack(CMD_DATA_BLOCK));
        if (moment == Moment::AwaitingConfirmation)
            s_->Receive(MatchingCrcReply(*s_));
    }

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
    Reach(GetParam().moment);
    s_->listener.Take();
    const std::string shown = s_->listener.Text();
    const size_t outcomes = s_->listener.outcomes.size();
    const TransferProgress before = s_->session.Progress();

    s_->Receive(Ack(GetParam().code));

    EXPECT_EQ(s_->listener.Text(), shown);
    EXPECT_TRUE(s_->listener.Take().empty());
    EXPECT_EQ(s_->listener.outcomes.size(), outcomes);
    EXPECT_TRUE(SameProgress(s_->session.Progress(), before));
    // The run goes on as if nothing had come.
    s_->Tick();
    if (GetParam().moment == Moment::AwaitingBlockAck) {
        s_->Receive(Ack(CMD_DATA_BLOCK));
        EXPECT_EQ(s_->listener.Text(), "第1块数据发送成功！共2块");
    }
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
    const TransferProgress before = o->session.Progress();

    o->Receive(Ack(CMD_UPGRADE_VERSION));

    EXPECT_EQ(o->listener.Text(),
              "固件程序升级成功！\r\n已成功运行程序！\r\n如需再次连接请先断电！");
    EXPECT_EQ(o->listener.Ticks(), STATUS_KEEP);
    EXPECT_EQ(o->listener.frames_before_outcome, 0u) << "the success text came after CMD_RUN";
    EXPECT_EQ(o->listener.Take(), std::vector<Bytes>{ShortFrame(CMD_RUN)});
    const TransferProgress after = o->session.Progress();
    EXPECT_EQ(after.phase, RunPhase::Ended);
    EXPECT_EQ(after.block_index, before.block_index) << "the confirmation changes no counter";
    EXPECT_EQ(after.block_count, before.block_count);
    EXPECT_EQ(after.acks_this_run, before.acks_this_run);
    EXPECT_FALSE(o->session.RunUnfinished());
}

} // namespace
} // namespace core_test
