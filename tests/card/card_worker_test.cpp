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

// Stands in for a card dialog: keeps every card message it receives, and answers each as
// answer says (a dialog acknowledges a card's outcome once it has handled it).
class TMessageRecorder : public QObject {
public:
    std::vector<Message> messages;
    std::vector<TCardOutcome> outcomes;
    std::function<void(const TCardOutcome&)> answer;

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
            if (answer) {
                answer(message->Outcome());
            }
        }
    }
};

class CardWorker : public ::testing::Test {
protected:
    CardWorker() : worker(reader, Timing()) {}

    TWorkerTiming Timing() {
        TWorkerTiming timing;
        timing.Sleep = [this](int ms) {
            (ms == 5 ? armedPolls : ms == 50 ? idlePolls : writeDelays)++;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        return timing;
    }

    TJobId Arm(std::uint32_t operation, const TSecProfile* source,
               const TSecProfile* second = nullptr, std::int64_t number = 0x1234,
               QObject* window = nullptr) {
        TCardJob job;
        job.Operation = operation;
        if (source != nullptr) {
            job.SourceProfile = *source;
        }
        if (second != nullptr) {
            job.TargetProfile = *second;
        }
        job.CardNumber = number;
        return worker.Arm(window != nullptr ? window : &recorder, std::move(job));
    }
    // The recorder acknowledges every outcome at once, as a dialog does.
    void AcknowledgeEach() {
        recorder.answer = [this](const TCardOutcome& o) { worker.Acknowledge(o.JobId); };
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

    std::atomic<int> armedPolls{0};
    std::atomic<int> idlePolls{0};
    std::atomic<int> writeDelays{0};
    TFakeReader reader;
    TMessageRecorder recorder;
    const TSecProfile source = MakeProfile(3, 5, kKeyA, kKeyB);
    const TSecProfile target = MakeProfile(4, 7, kOtherKeyA, kOtherKeyB);
    Tmfrcthread worker;  // last: stopped and joined before everything it uses
};

// Waits on the test thread without delivering the worker's messages.
bool WaitWithoutEvents(const std::function<bool()>& done) {
    return testing::WaitUntil(done, std::chrono::milliseconds(kTimeoutMs),
                              std::chrono::milliseconds(1));
}

// Releases a held reader call from another thread a moment from now, so that the test thread
// can block in the worker meanwhile.
std::thread ReleaseSoon(TFakeReader& reader) {
    return std::thread([&reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        reader.Release();
    });
}

TEST_F(CardWorker, CardAlreadyInFieldAtFirstRunIsHaltedNotWritten) {
    reader.PutCard(BlankCard({0x04, 0xA1, 0xB2, 0xC3}));
    const TJobId job = Arm(opWriteCard, &source);

    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(recorder.messages.front(), (Message{CARD_DETECTED, 0}));
    EXPECT_EQ(recorder.outcomes.front().JobId, job);
    ASSERT_TRUE(WaitArmedPasses(10));
    EXPECT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(reader.Log().at(0), "ActivateIdle 0");
    EXPECT_EQ(reader.Log().at(1), "Halt");
    EXPECT_EQ(Hex(reader.BlockAt(20)), std::string(32, '0'));

    // Taken away and presented again, it is written.
    reader.Represent();
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(recorder.messages.back(), (Message{CARD_PROCESSED, 0}));
    EXPECT_EQ(recorder.outcomes.back().CardSerial, 0xC3B2A104);
    EXPECT_EQ(Hex(reader.BlockAt(20)), "34120000260000000000000000000000");
}

// After a card's outcome the worker touches no card until the dialog has acknowledged it,
// with the number for the next card: no second card can get the first one's number.
TEST_F(CardWorker, NoCardIsWrittenUntilTheLastOneIsAcknowledged) {
    const TJobId job = Arm(opWriteCard, &source);
    ASSERT_TRUE(WaitArmedPasses(3));
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(recorder.outcomes.back().CardSerial, 0x04030201);
    EXPECT_EQ(recorder.outcomes.back().CardNumber, 0x1234);
    EXPECT_TRUE(worker.Held());

    reader.PutCard(BlankCard({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    reader.ClearLog();
    QTest::qWait(100);
    EXPECT_TRUE(reader.Log().empty());  // not even looked for
    EXPECT_EQ(recorder.messages.size(), 1u);

    worker.Acknowledge(job + 1, 0x9999);  // another job's answer changes nothing
    QTest::qWait(50);
    EXPECT_TRUE(reader.Log().empty());

    worker.Acknowledge(job, 0x1235);
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(recorder.messages.back(), (Message{CARD_PROCESSED, 0}));
    EXPECT_EQ(recorder.outcomes.back().CardSerial, 0x66554433221104);
    EXPECT_EQ(recorder.outcomes.back().CardNumber, 0x1235);
    EXPECT_EQ(Hex(reader.BlockAt(20)), "35120000270000000000000000000000");
    EXPECT_EQ(idlePolls.load(), 0);  // armed, it polls at the short interval only
}

TEST_F(CardWorker, FailedCardIsNotHaltedAndReportedAgain) {
    AcknowledgeEach();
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
    EXPECT_EQ(recorder.outcomes.back().Status, TFakeReader::kAuthFailed);
    EXPECT_FALSE(recorder.outcomes.back().Writes.Any);
}

// A card left half written is halted: it is tried again only when presented again.
TEST_F(CardWorker, CardChangedHalfWayIsHaltedAndSaysWhatWasWritten) {
    AcknowledgeEach();
    Arm(opWriteCard, &source);
    ASSERT_TRUE(WaitArmedPasses(2));
    reader.FailCall("Write", -77, 2);
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    ASSERT_TRUE(WaitForMessages(1));
    ASSERT_TRUE(WaitArmedPasses(5));
    EXPECT_EQ(recorder.messages, (std::vector<Message>{{CARD_PROCESS_ERROR, 0}}));
    EXPECT_TRUE(recorder.outcomes.back().Writes.NumberBlock);
    EXPECT_TRUE(reader.Halted());

    reader.Represent();
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(recorder.messages.back(), (Message{CARD_PROCESSED, 0}));
}

TEST_F(CardWorker, ChangeProfileReportsNumberFoundOnTheCard) {
    FakeCard card = BlankCard({0x01, 0x02, 0x03, 0x04});
    card.Blocks[20] = BlockFromHex("78563412080000000000000000000000");
    card.Blocks[23] = BlockFromHex("A0A1A2A3A4A5 78778869 B0B1B2B3B4B5");
    Arm(opChangeProfile, &source, &target, 0);
    ASSERT_TRUE(WaitArmedPasses(2));
    reader.PutCard(card);

    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(recorder.messages.front(), (Message{CARD_PROCESSED, 0}));
    EXPECT_EQ(recorder.outcomes.front().CardNumber, 0x12345678);
    EXPECT_EQ(writeDelays.load(), 6);
    EXPECT_EQ(Hex(reader.BlockAt(28)), "78563412080000000000000000000000");

    // From a profile that knows cards by their serial, the job gives the number.
    const TSecProfile serialSource = MakeProfile(5, 7, kOtherKeyA, kOtherKeyB, 1);
    const TSecProfile third = MakeProfile(6, 9, kKeyA, kKeyB);
    Arm(opChangeProfile, &serialSource, &third, 5000);
    reader.Represent();
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(recorder.messages.back(), (Message{CARD_PROCESSED, 0}));
    EXPECT_EQ(recorder.outcomes.back().CardNumber, 5000);
    EXPECT_EQ(Hex(reader.BlockAt(36)), "881300009B0000000000000000000000");
}
TEST_F(CardWorker, EraseAndMasterCardReportWithZeroWParam) {
    const TSecProfile erasable = MakeProfile(3, 5, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFF);
    Arm(opErase, &erasable);
    ASSERT_TRUE(WaitArmedPasses(2));
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    ASSERT_TRUE(WaitForMessages(1));

    Arm(opMasterCard, &source, &target);
    reader.Represent();
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(recorder.messages, (std::vector<Message>{{CARD_PROCESSED, 0}, {CARD_PROCESSED, 0}}));
    EXPECT_EQ(Hex(reader.BlockAt(21)), "C0C1C2C3C4C5D0D1D2D3D4D5070000A2");
}

TEST_F(CardWorker, ActivateReaderRepeatsEveryPassUntilPaused) {
    Arm(opActivateReader, &source);
    ASSERT_TRUE(WaitForMessages(3));
    worker.PauseWorker();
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
    worker.PauseWorker();
    for (const auto& m : recorder.messages) {
        EXPECT_EQ(m, (Message{CARD_READ_ERROR, 0}));
    }
    EXPECT_EQ(reader.Count("LoadKeyE2"), 0);
    EXPECT_EQ(reader.Count("ActivateIdle"), 1);  // the first run only

    // Activated, no card: nothing is posted.
    ASSERT_EQ(ActivateReader(reader, source), 0);
    recorder.messages.clear();
    Arm(opReadProtected, nullptr);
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
    worker.PauseWorker();
    worker.ResumeWorker();
    const int polls = idlePolls;
    ASSERT_TRUE(WaitFor([&] { return idlePolls >= polls + 5; }));
    EXPECT_EQ(reader.Log().size(), 1u);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(CardWorker, PauseIsAFlagNotACount) {
    EXPECT_TRUE(worker.Paused());
    Arm(opWriteCard, &source);
    EXPECT_FALSE(worker.Paused());
    ASSERT_TRUE(WaitArmedPasses(1));  // past the first run's check

    worker.PauseWorker();
    worker.PauseWorker();
    worker.PauseWorker();
    EXPECT_TRUE(worker.Paused());
    const std::size_t lines = reader.Log().size();
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    QTest::qWait(100);
    EXPECT_EQ(reader.Log().size(), lines);  // a paused worker leaves the reader alone

    worker.ResumeWorker();
    worker.ResumeWorker();
    EXPECT_FALSE(worker.Paused());
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(recorder.messages.front(), (Message{CARD_PROCESSED, 0}));

    // Disarmed, the job is gone: resuming runs nothing.
    worker.Disarm();
    EXPECT_EQ(worker.Job(), nullptr);
    EXPECT_EQ(worker.JobId(), 0u);
}

// A dialog closed while the worker was selecting a card: the card must not be written.
TEST_F(CardWorker, NoOperationBeginsOnceDisarmed) {
    for (const bool forget : {false, true}) {
        SCOPED_TRACE(forget ? "disarmed" : "paused");
        worker.PauseWorker();
        reader.ClearLog();
        recorder.messages.clear();
        // The first activation finds no card (the first run's), the next one is held.
        reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
        reader.FailCall("ActivateIdle", -1);
        reader.HoldAt("ActivateIdle", 2);
        Arm(opWriteCard, &source);
        ASSERT_TRUE(reader.WaitUntilHeld(kTimeoutMs));

        // The pause waits for the pass, which the reader holds: it is asked from elsewhere.
        std::thread pause([&] { forget ? worker.Disarm() : worker.PauseWorker(); });
        ASSERT_TRUE(WaitWithoutEvents([&] { return worker.Paused(); }));
        reader.Release();
        pause.join();
        QCoreApplication::sendPostedEvents(&recorder);
        EXPECT_EQ(reader.Count("Write"), 0);
        EXPECT_EQ(reader.Count("AuthKey"), 0);
        EXPECT_TRUE(recorder.messages.empty());
    }
}

// Pausing returns once the card under way is finished and its outcome handled by the window
// that armed the job: nothing can come between a written card and its registration.
TEST_F(CardWorker, PauseDeliversTheOutcomeOfTheCardUnderWay) {
    const TJobId job = Arm(opWriteCard, &source);
    ASSERT_TRUE(WaitArmedPasses(2));
    reader.HoldAt("Write");
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    ASSERT_TRUE(reader.WaitUntilHeld(kTimeoutMs));

    std::thread release = ReleaseSoon(reader);
    worker.PauseWorker();
    // Begun before the pause, the card is finished and its outcome already handled.
    EXPECT_TRUE(reader.Halted());
    EXPECT_EQ(recorder.messages, (std::vector<Message>{{CARD_PROCESSED, 0}}));
    EXPECT_EQ(recorder.outcomes.back().JobId, job);
    release.join();
}

// Arming another window's job first finishes the job in force: its outcome goes to the
// window that armed it, before the new job begins, and never to the new one.
TEST_F(CardWorker, ReArmingHandsTheOldOutcomeToItsOwnWindow) {
    const TJobId first = Arm(opWriteCard, &source);
    ASSERT_TRUE(WaitArmedPasses(2));
    reader.HoldAt("Write", 2);
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    ASSERT_TRUE(reader.WaitUntilHeld(kTimeoutMs));

    TMessageRecorder other;
    std::thread release = ReleaseSoon(reader);
    const TJobId second = Arm(opErase, &source, nullptr, 0, &other);
    release.join();
    EXPECT_NE(first, second);
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    EXPECT_EQ(recorder.outcomes[0].JobId, first);
    EXPECT_EQ(recorder.outcomes[0].Job->Operation, opWriteCard);

    // The written card is the erase's now, and its outcome goes to the other window.
    reader.Represent();
    ASSERT_TRUE(WaitFor([&] { return !other.messages.empty(); }));
    EXPECT_EQ(other.messages.front(), (Message{CARD_PROCESSED, 0}));
    EXPECT_EQ(other.outcomes.front().JobId, second);
    EXPECT_EQ(recorder.outcomes.size(), 1u);
    worker.Disarm();
}

TEST_F(CardWorker, WithoutTargetWindowNoCardIsTouched) {
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    TCardJob job;
    job.Operation = opWriteCard;
    job.SourceProfile = source;
    worker.Arm(nullptr, job);
    ASSERT_TRUE(WaitFor([&] { return idlePolls >= 3; }));
    EXPECT_TRUE(reader.Log().empty());

    // Given a window later, the card lying there is the first run's card: halted, not written.
    worker.Arm(&recorder, job);
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(recorder.messages.front(), (Message{CARD_DETECTED, 0}));
    EXPECT_EQ(reader.Count("Write"), 0);
}

// A job is a copy: changing the number between cards makes a new one for the next card, and
// the outcome of each card carries the job it was written with.
TEST_F(CardWorker, EachOutcomeCarriesTheJobItWasWrittenWith) {
    const TJobId job = Arm(opWriteCard, &source);
    ASSERT_TRUE(WaitArmedPasses(2));
    worker.SetCardNumber(job, 0x2000);
    reader.PutCard(BlankCard({0x01, 0x02, 0x03, 0x04}));
    ASSERT_TRUE(WaitWithoutEvents([&] { return reader.Halted(); }));
    worker.SetCardNumber(job, 0x2001);
    worker.SetCardNumber(job + 1, 0x3000);  // a late word of another job changes nothing
    worker.Acknowledge(job);
    reader.PutCard(BlankCard({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    ASSERT_TRUE(WaitWithoutEvents([&] { return reader.Halted(); }));

    QCoreApplication::sendPostedEvents(&recorder);
    ASSERT_EQ(recorder.outcomes.size(), 2u);
    EXPECT_EQ(recorder.outcomes[0].CardNumber, 0x2000);
    EXPECT_EQ(recorder.outcomes[0].Job->CardNumber, 0x2000);
    EXPECT_EQ(recorder.outcomes[1].CardSerial, 0x66554433221104);
    EXPECT_EQ(recorder.outcomes[1].CardNumber, 0x2001);
    EXPECT_EQ(worker.Job()->CardNumber, 0x2001);
}

TEST(CardWorkerLifetime, DestroyingStopsWorkerInAnyState) {
    TFakeReader reader;
    { Tmfrcthread neverStarted(reader); }
    Tmfrcthread paused(reader);
    paused.ResumeWorker();
    paused.PauseWorker();
    {
        Tmfrcthread running(reader);
        running.ResumeWorker();
    }
    SUCCEED();
}

}  // namespace
}  // namespace vantel::test
