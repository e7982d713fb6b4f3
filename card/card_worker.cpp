#include "card/card_worker.h"

#include "card/card_message.h"
#include "card/card_operations.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>
#include <utility>

namespace vantel {

namespace {

constexpr std::uint32_t kCardOperations = opErase | opWriteCard | opMasterCard | opChangeProfile;
constexpr std::uint32_t kNeedTargetProfile = opMasterCard | opChangeProfile;

void Post(QObject* target, std::uint32_t message, quintptr wParam = 0) {
    if (target != nullptr) {
        QCoreApplication::postEvent(target, new TCardMessageEvent(message, wParam));
    }
}

// One idle card selected: its UID and length. A halted card does not answer.
bool ActivateIdleCard(TReaderLibrary& lib, TReaderLibrary::Uid& uid, std::uint8_t& uidLength) {
    std::array<std::uint8_t, 2> atq{};
    std::array<std::uint8_t, 1> sak{};
    uidLength = 0;
    return lib.Mf500PiccActivateIdle(0, atq, sak, uid, uidLength) == 0 && uidLength > 0;
}

}  // namespace

Tmfrcthread::Tmfrcthread(TReaderLibrary& library, std::function<std::int64_t()> nextCardNumber,
                         TWorkerTiming timing)
    : library_(library), nextCardNumber_(std::move(nextCardNumber)), timing_(std::move(timing)) {}

Tmfrcthread::~Tmfrcthread() {
    RequestStop();
    wait();
}

void Tmfrcthread::ResumeWorker() {
    bool firstResume = false;
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
        firstResume = !started_;
        started_ = true;
    }
    wake_.notify_all();
    if (firstResume) {
        start();
    }
}

void Tmfrcthread::PauseWorker() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

bool Tmfrcthread::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void Tmfrcthread::RequestStop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

void Tmfrcthread::run() {
    {
        std::lock_guard lock(mutex_);
        if (stopRequested_) {
            return;
        }
    }
    FirstRun();
    while (WaitWhilePaused()) {
        Pass();
    }
}

// A card lying on the reader when the first dialog opens is halted rather than written by
// accident; it must leave the field and come back.
void Tmfrcthread::FirstRun() {
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    if (ActivateIdleCard(library_, uid, uidLength)) {
        library_.Mf500PiccHalt();
        Post(TargetWindow.load(), CARD_DETECTED);
    }
}

void Tmfrcthread::Pass() {
    const std::uint32_t operation = Operation.load();
    if (operation == 0) {
        PollSleep(timing_.IdlePollMs);
        return;
    }
    QObject* const target = TargetWindow.load();
    const TSecProfile* const source = SourceProfile.load();
    const TSecProfile* const second = TargetProfile.load();

    if ((operation & opReadProtected) != 0) {
        // Written back only on success, just before the message that carries its address.
        ProtectedReadResult read = protectedRead_;
        const ReaderStatus status = ReadProtectedNumber(library_, read);
        if (status == 0) {
            protectedRead_ = read;
            Post(target, CARD_PROCESSED, reinterpret_cast<quintptr>(&protectedRead_));
        } else if (status != kNoCardInField) {
            Post(target, CARD_READ_ERROR);
        }
    } else if ((operation & opActivateReader) != 0) {
        if (source != nullptr) {
            const ReaderStatus status = ActivateReader(library_, *source);
            if (status == 0) {
                Post(target, CARD_PROCESSED);
            } else if (status != kNoCardInField) {
                Post(target, CARD_WRITE_ERROR);
            }
        }
    } else {
        RunCardOperations(operation, target, source, second);
    }
    PollSleep(timing_.ArmedPollMs);
}

void Tmfrcthread::RunCardOperations(std::uint32_t operation, QObject* target,
                                    const TSecProfile* source, const TSecProfile* second) {
    // An operation whose profiles are missing is not armed: no card is touched for it.
    std::uint32_t ready = source != nullptr ? operation & kCardOperations : 0;
    if (second == nullptr) {
        ready &= ~kNeedTargetProfile;
    }
    if (ready == 0) {
        return;
    }
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    if (!ActivateIdleCard(library_, uid, uidLength)) {
        return;
    }
    CardSerial.store(CardSerialFromUid(uid, uidLength));
    const std::int64_t number = CardNumber.load();
    const auto report = [target](ReaderStatus status) {
        Post(target, status == 0 ? CARD_PROCESSED : CARD_PROCESS_ERROR);
    };

    if ((ready & opErase) != 0) {
        report(EraseCard(library_, *source, uid, uidLength));
    }
    if ((ready & opWriteCard) != 0) {
        report(WriteCard(library_, *source, uid, uidLength, number));
    }
    if ((ready & opMasterCard) != 0) {
        report(WriteMasterCard(library_, *source, *second, uid, uidLength, number));
    }
    if ((ready & opChangeProfile) != 0) {
        std::int64_t found = number;
        const ReaderStatus status = ChangeCardProfile(
            library_, *source, *second, uid, uidLength, found, nextCardNumber_,
            [this](int ms) { DelaySleep(ms); }, timing_.WriteDelayMs);
        if (found != number) {
            CardNumber.store(found);
        }
        report(status);
    }
}

bool Tmfrcthread::WaitWhilePaused() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !paused_ || stopRequested_; });
    return !stopRequested_;
}

// Between passes: cut short by a stop request so that shutting down does not wait a poll.
void Tmfrcthread::PollSleep(int ms) {
    if (timing_.Sleep) {
        timing_.Sleep(ms);
        return;
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested_; });
}

// Inside a card sequence: always the full time, the card must settle whatever happens.
void Tmfrcthread::DelaySleep(int ms) {
    if (timing_.Sleep) {
        timing_.Sleep(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace vantel
