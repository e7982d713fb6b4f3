#include "card/card_worker.h"

#include "card/card_message.h"
#include "card/reader_memory.h"
#include "tests/card/card_test_profiles.h"
#include "tests/card/fake_reader.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace vantel::test {
namespace {

constexpr int kTimeoutMs = 10000;

struct Message {
    std::uint32_t number;
    quintptr wParam;
    bool operator==(const Message&) const = default;
};

void PrintTo(const Message& m, std::ostream* os) {
    *os << std::hex << "{0x" << m.number << ", 0x" << m.wParam << "}";
}

// Stands in for a card dialog: keeps every card message it receives.
class TMessageRecorder : public QObject {
public:
    std::vector<Message> messages;
    std::vector<TCardOutcome> outcomes;

    int Count(std::uint32_t number) const {
        return static_cast<int>(
            std::count_if(messages.begin(), messages.end(),
                          [number](const auto& m) { return m.number == number; }));
    }

protected:
    void customEvent(QEvent* event) override {
        if (event->type() == TCardMessageEvent::EventType()) {
            const auto* message = static_cast<TCardMessageEvent*>(event);
            messages.push_back({message->Message(), message->WParam()});
            outcomes.push_back(message->Outcome());
        }
    }
};

class CardWorker : public ::testing::Test {
protected:
    CardWorker()
        : worker(
              reader, [this] { return nextNumber.load(); }, Timing()) {}

    TWorkerTiming Timing() {
        TWorkerTiming timing;
        timing.Sleep = [this](int ms) {
            (ms == 5 ? armedPolls : ms == 50 ? idlePolls : writeDelays)++;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        return timing;
    }

    void Arm(std::uint32_t operation, const TSecProfile* source,
             const TSecProfile* second = nullptr) {
        worker.TargetWindow = &recorder;
        worker.SourceProfile = source;
        worker.TargetProfile = second;
        worker.Operation = operation;
        worker.MasterFlag = 0;
        worker.ResumeWorker();
    }

    bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kTimeoutMs); }
    bool WaitForMessages(int count) {
        return WaitFor([&] { return static_cast<int>(recorder.messages.size()) >= count; });
    }
    // Lets the worker make at least `passes` more armed passes, delivering what it posts.
    bool WaitArmedPasses(int passes) {
        const int target = armedPolls + passes;
        return WaitFor([&] { return armedPolls >= target; });
    }

    // Pauses the worker and waits until its current pass is over.
    void PauseAndSettle() {
        worker.PauseWorker();
        std::size_t lines = 0;
        do {
            lines = reader.Log().size();
            QTest::qWait(100);
        } while (reader.Log().size() != lines);
    }

    std::atomic<int> armedPolls{0};
    std::atomic<int> idlePolls{0};
    std::atomic<int> writeDelays{0};
    std::atomic<std::int64_t> nextNumber{4096};
    TFakeReader reader;
    TMessageRecorder recorder;
    const TSecProfile source = MakeProfile(3, 5, kKeyA, kKeyB);
    const TSecProfile target = MakeProfile(4, 7, kOtherKeyA, kOtherKeyB);
    Tmfrcthread worker;  // last: stopped and joined before everything it uses
};

TEST_F(CardWorker, CardAlreadyInFieldAtFirstRunIsHaltedNotWritten) {
    reader.PutCard(BlankCard({0x04, 0xA1, 0xB2, 0xC3}));
    worker.CardNumber = 0x1234;
    Arm(opWriteCard, &source);

    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(recorder.messages.front(), (Message{CARD_DETECTED, 0}));
    ASSERT_TRUE(WaitArmedPasses(10));
    EXPECT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(reader.Log().at(0), "ActivateIdle 0");
    EXPECT_EQ(reader.Log().at(1), "Halt");
    EXPECT_EQ(Hex(reader.BlockAt(20)), std::string(32, '0'));

    // Taken away and presented again, it is written.
    reader.Represent();
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(recorder.messages.back(), (Message{CARD_PROCESSED, 0}));
    EXPECT_EQ(worker.CardSerial.load(), 0xC3B2A104);
    EXPECT_EQ(Hex(reader.BlockAt(20)), "34120000260000000000000000000000");
}

TEST_F(CardWorker, EachCardIsProcessedOncePerPresentation) {
    worker.CardNumber = 0x1234;
    Arm(opWriteCard, &source);
    ASSERT_TRUE(WaitArmedPasses(3));
    EXPECT_TRUE(recorder.messages.empty());

    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    ASSERT_TRUE(WaitForMessages(1));
    ASSERT_TRUE(WaitArmedPasses(10));
    EXPECT_EQ(recorder.messages, (std::vector<Message>{{CARD_PROCESSED, 0}}));
    EXPECT_EQ(worker.CardSerial.load(), 0x04030201);

    // The dialog advances the number between cards while the worker runs.
    worker.CardNumber = 0x1235;
    reader.PutCard(BlankCard({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(recorder.messages.back(), (Message{CARD_PROCESSED, 0}));
    EXPECT_EQ(worker.CardSerial.load(), 0x66554433221104);
    EXPECT_EQ(Hex(reader.BlockAt(20)), "35120000270000000000000000000000");
    EXPECT_EQ(idlePolls.load(), 0);  // armed, it polls at the short interval only
}

TEST_F(CardWorker, FailedCardIsNotHaltedAndReportedAgain) {
    FakeCard card = BlankCard({0x01, 0x02, 0x03, 0x04});
    card.Blocks[23] = BlockFromHex("A0A1A2A3A4A5 78778869 B0B1B2B3B4B5");
    reader.PutCard(card);
    reader.TakeCard();  // not there at the first run
    Arm(opWriteCard, &source);
    ASSERT_TRUE(WaitArmedPasses(2));
    reader.Represent();

    ASSERT_TRUE(WaitForMessages(3));
    for (const auto& m : recorder.messages) {
        EXPECT_EQ(m, (Message{CARD_PROCESS_ERROR, 0}));
    }
}

TEST_F(CardWorker, ChangeProfileReportsNumberFoundOnTheCard) {
    FakeCard card = BlankCard({0x01, 0x02, 0x03, 0x04});
    card.Blocks[20] = BlockFromHex("78563412080000000000000000000000");
    card.Blocks[23] = BlockFromHex("A0A1A2A3A4A5 78778869 B0B1B2B3B4B5");
    Arm(opChangeProfile, &source, &target);
    ASSERT_TRUE(WaitArmedPasses(2));
    reader.PutCard(card);

    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(recorder.messages.front(), (Message{CARD_PROCESSED, 0}));
    EXPECT_EQ(worker.CardNumber.load(), 0x12345678);
    EXPECT_EQ(writeDelays.load(), 6);
    EXPECT_EQ(Hex(reader.BlockAt(28)), "78563412080000000000000000000000");

    // From a profile that knows cards by their serial, the register gives the number.
    const TSecProfile serialSource = MakeProfile(5, 7, kOtherKeyA, kOtherKeyB, 1);
    const TSecProfile third = MakeProfile(6, 9, kKeyA, kKeyB);
    PauseAndSettle();
    worker.SourceProfile = &serialSource;
    worker.TargetProfile = &third;
    nextNumber = 5000;
    worker.ResumeWorker();
    reader.Represent();
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(recorder.messages.back(), (Message{CARD_PROCESSED, 0}));
    EXPECT_EQ(worker.CardNumber.load(), 5000);
}

TEST_F(CardWorker, EraseAndMasterCardReportWithZeroWParam) {
    const TSecProfile erasable = MakeProfile(3, 5, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFF);
    Arm(opErase, &erasable);
    ASSERT_TRUE(WaitArmedPasses(2));
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    ASSERT_TRUE(WaitForMessages(1));

    PauseAndSettle();
    worker.Operation = opMasterCard;
    worker.SourceProfile = &source;
    worker.TargetProfile = &target;
    worker.MasterFlag = 1;
    worker.ResumeWorker();
    reader.Represent();
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(recorder.messages, (std::vector<Message>{{CARD_PROCESSED, 0}, {CARD_PROCESSED, 0}}));
    EXPECT_EQ(Hex(reader.BlockAt(21)), "C0C1C2C3C4C5D0D1D2D3D4D5070000A2");
}

TEST_F(CardWorker, ActivateReaderRepeatsEveryPassUntilPaused) {
    Arm(opActivateReader, &source);
    ASSERT_TRUE(WaitForMessages(3));
    PauseAndSettle();
    for (const auto& m : recorder.messages) {
        EXPECT_EQ(m, (Message{CARD_PROCESSED, 0}));
    }
    EXPECT_EQ(Hex(reader.E2At(112, 4)), "77030500");

    reader.FailCall("WriteE2", -77);
    recorder.messages.clear();
    worker.ResumeWorker();
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(recorder.messages.at(0), (Message{CARD_WRITE_ERROR, 0}));
    EXPECT_EQ(recorder.messages.at(1), (Message{CARD_PROCESSED, 0}));
}

TEST_F(CardWorker, ReadProtectedTakesPrecedenceAndCarriesResultAddress) {
    // Never activated: every pass reports a read error; nothing else runs.
    Arm(opReadProtected | opActivateReader | opWriteCard, &source);
    ASSERT_TRUE(WaitForMessages(2));
    PauseAndSettle();
    for (const auto& m : recorder.messages) {
        EXPECT_EQ(m, (Message{CARD_READ_ERROR, 0}));
    }
    EXPECT_EQ(reader.Count("LoadKeyE2"), 0);
    EXPECT_EQ(reader.Count("ActivateIdle"), 1);  // the first run only

    // Activated, no card: nothing is posted.
    ASSERT_EQ(ActivateReader(reader, source), 0);
    recorder.messages.clear();
    worker.Operation = opReadProtected;
    worker.ResumeWorker();
    ASSERT_TRUE(WaitArmedPasses(5));
    EXPECT_TRUE(recorder.messages.empty());

    FakeCard card = BlankCard({0x01, 0x02, 0x03, 0x04});
    card.Blocks[20] = BlockFromHex("34120000260000000000000000000000");
    card.Blocks[23] = BlockFromHex("A0A1A2A3A4A5 78778869 B0B1B2B3B4B5");
    reader.PutCard(card);
    ASSERT_TRUE(WaitForMessages(1));
    ASSERT_TRUE(WaitArmedPasses(5));
    ASSERT_EQ(recorder.messages.size(), 1u);
    const Message message = recorder.messages.front();
    EXPECT_EQ(message.number, CARD_PROCESSED);
    ASSERT_EQ(message.wParam, reinterpret_cast<quintptr>(&worker.LastProtectedRead()));
    const auto* read = reinterpret_cast<const ProtectedReadResult*>(message.wParam);
    EXPECT_EQ(Hex(read->ProtectedNumber.data(), 4), "34120000");
    EXPECT_EQ(read->UidLength, 4u);
    // The message also carries its own copy of the result.
    const auto& copy = recorder.outcomes.back().ProtectedRead;
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(Hex(copy->ProtectedNumber.data(), 4), "34120000");
}

TEST_F(CardWorker, IdleWorkerMakesNoLibraryCall) {
    Arm(0, nullptr);
    ASSERT_TRUE(WaitFor([&] { return idlePolls >= 5; }));
    EXPECT_EQ(reader.Log(), (std::vector<std::string>{"ActivateIdle 0"}));  // the first run
    EXPECT_EQ(armedPolls.load(), 0);

    // A card shown later is not treated as lying there at start: the check is once per run.
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    PauseAndSettle();
    worker.ResumeWorker();
    const int polls = idlePolls;
    ASSERT_TRUE(WaitFor([&] { return idlePolls >= polls + 5; }));
    EXPECT_EQ(reader.Log().size(), 1u);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(CardWorker, PauseIsAFlagNotACount) {
    EXPECT_TRUE(worker.Paused());
    worker.CardNumber = 0x1234;
    Arm(opWriteCard, &source);
    EXPECT_FALSE(worker.Paused());
    ASSERT_TRUE(WaitArmedPasses(1));  // past the first run's check

    worker.PauseWorker();
    worker.PauseWorker();
    worker.PauseWorker();
    EXPECT_TRUE(worker.Paused());
    PauseAndSettle();
    const std::size_t lines = reader.Log().size();
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    QTest::qWait(100);
    EXPECT_EQ(reader.Log().size(), lines);  // a paused worker leaves the reader alone

    worker.ResumeWorker();
    worker.ResumeWorker();
    EXPECT_FALSE(worker.Paused());
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(recorder.messages.front(), (Message{CARD_PROCESSED, 0}));
}

// Waits on the test thread without delivering the worker's messages.
bool WaitWithoutEvents(const std::function<bool()>& done) {
    return testing::WaitUntil(done, std::chrono::milliseconds(kTimeoutMs),
                              std::chrono::milliseconds(1));
}

// A dialog closed while the worker was selecting a card: the card must not be written.
TEST_F(CardWorker, NoOperationBeginsOnceDisarmed) {
    const std::vector<std::pair<const char*, std::function<void(Tmfrcthread&)>>> disarms{
        {"paused", [](Tmfrcthread& w) { w.PauseWorker(); }},
        {"operation cleared", [](Tmfrcthread& w) { w.Operation = 0; }},
    };
    for (const auto& [name, disarm] : disarms) {
        SCOPED_TRACE(name);
        PauseAndSettle();
        reader.ClearLog();
        recorder.messages.clear();
        // The first activation finds no card (the first run's), the next one is held.
        reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
        reader.FailCall("ActivateIdle", -1);
        reader.HoldAt("ActivateIdle", 2);
        worker.CardNumber = 0x1234;
        Arm(opWriteCard, &source);
        ASSERT_TRUE(reader.WaitUntilHeld(kTimeoutMs));

        disarm(worker);
        reader.Release();
        worker.PauseWorker();
        worker.WaitWhileBusy();
        QCoreApplication::sendPostedEvents(&recorder);
        EXPECT_EQ(reader.Count("Write"), 0);
        EXPECT_EQ(reader.Count("AuthKey"), 0);
        EXPECT_TRUE(recorder.messages.empty());
    }
}

TEST_F(CardWorker, WaitWhileBusyWaitsForTheOperationUnderWay) {
    worker.CardNumber = 0x1234;
    Arm(opWriteCard, &source);
    ASSERT_TRUE(WaitArmedPasses(2));
    reader.HoldAt("Write");
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    ASSERT_TRUE(reader.WaitUntilHeld(kTimeoutMs));

    worker.PauseWorker();
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        worker.WaitWhileBusy();
        waited = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(waited.load());
    reader.Release();
    waiter.join();
    // Begun before the pause, the card is finished and its outcome still posted.
    EXPECT_TRUE(reader.Halted());
    QCoreApplication::sendPostedEvents(&recorder);
    EXPECT_EQ(recorder.messages, (std::vector<Message>{{CARD_PROCESSED, 0}}));
}

TEST_F(CardWorker, WithoutTargetWindowNoCardIsTouched) {
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    worker.SourceProfile = &source;
    worker.Operation = opWriteCard;
    worker.ResumeWorker();
    ASSERT_TRUE(WaitFor([&] { return idlePolls >= 3; }));
    EXPECT_TRUE(reader.Log().empty());

    // Given a window later, the card lying there is the first run's card: halted, not written.
    PauseAndSettle();
    worker.TargetWindow = &recorder;
    worker.ResumeWorker();
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(recorder.messages.front(), (Message{CARD_DETECTED, 0}));
    EXPECT_EQ(reader.Count("Write"), 0);
}

// The worker may have moved on to the next card before a message is handled: each message
// carries the serial and number of its own card.
TEST_F(CardWorker, MessagesCarryTheirOwnCardsSerialAndNumber) {
    worker.CardNumber = 0x1234;
    Arm(opWriteCard, &source);
    ASSERT_TRUE(WaitArmedPasses(2));
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    ASSERT_TRUE(WaitWithoutEvents([&] { return reader.Halted(); }));
    worker.CardNumber = 0x1235;
    reader.PutCard(BlankCard({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    ASSERT_TRUE(WaitWithoutEvents([&] { return reader.Halted(); }));
    worker.PauseWorker();
    worker.WaitWhileBusy();

    QCoreApplication::sendPostedEvents(&recorder);
    ASSERT_EQ(recorder.outcomes.size(), 2u);
    EXPECT_EQ(recorder.outcomes[0].CardSerial, 0x04030201);
    EXPECT_EQ(recorder.outcomes[0].CardNumber, 0x1234);
    EXPECT_EQ(recorder.outcomes[1].CardSerial, 0x66554433221104);
    EXPECT_EQ(recorder.outcomes[1].CardNumber, 0x1235);
}

TEST(CardWorkerLifetime, DestroyingStopsWorkerInAnyState) {
    TFakeReader reader;
    {
        Tmfrcthread neverStarted(reader, [] { return 4096; });
    }
    Tmfrcthread paused(reader, [] { return 4096; });
    paused.ResumeWorker();
    paused.PauseWorker();
    {
        Tmfrcthread running(reader, [] { return 4096; });
        running.ResumeWorker();
    }
    SUCCEED();
}

}  // namespace
}  // namespace vantel::test
