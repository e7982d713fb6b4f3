#include "card/card_worker.h"

#include "card/card_message.h"
#include "card/card_operations.h"

#include <QCoreApplication>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace vantel {

namespace {

void Post(QObject* target, std::uint32_t message, quintptr wParam = 0, TCardOutcome outcome = {}) {
    if (target != nullptr) {
        QCoreApplication::postEvent(target,
                                    new TCardMessageEvent(message, wParam, std::move(outcome)));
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

// Marks a pass as under way for WaitWhileBusy; a pass begins only while the worker runs.
class Tmfrcthread::BusyScope {
public:
    explicit BusyScope(Tmfrcthread& worker) : worker_(worker), begun_(worker.BeginPass()) {}
    ~BusyScope() {
        if (begun_) {
            ++worker_.passes_;
            worker_.EndPass();
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    explicit operator bool() const { return begun_; }

private:
    Tmfrcthread& worker_;
    bool begun_;
};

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

void Tmfrcthread::WaitWhileBusy() const {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
}

void Tmfrcthread::RequestStop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

bool Tmfrcthread::BeginPass() {
    std::lock_guard lock(mutex_);
    if (paused_ || stopRequested_) {
        return false;
    }
    busy_ = true;
    return true;
}

void Tmfrcthread::EndPass() {
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    idle_.notify_all();
}

bool Tmfrcthread::MayBegin(std::uint32_t bit) const {
    std::lock_guard lock(mutex_);
    return !paused_ && !stopRequested_ && (Operation.load() & bit) != 0;
}

void Tmfrcthread::run() {
    while (WaitWhilePaused()) {
        const int waitMs = Pass();
        if (waitMs > 0) {
            PollSleep(waitMs);
        }
    }
}

// A card lying on the reader when the first dialog opens is halted rather than written by
// accident; it must leave the field and come back.
void Tmfrcthread::FirstRun(QObject* target) {
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    if (ActivateIdleCard(library_, uid, uidLength)) {
        library_.Mf500PiccHalt();
        Post(target, CARD_DETECTED);
    }
}

int Tmfrcthread::Pass() {
    const BusyScope busy(*this);
    if (!busy) {
        return 0;  // paused or stopping since the wait: back to it
    }
    QObject* const target = TargetWindow.load();
    if (target == nullptr) {
        return timing_.IdlePollMs;
    }
    if (!firstRunDone_) {
        firstRunDone_ = true;
        FirstRun(target);
    }
    if (Operation.load() == 0) {
        return timing_.IdlePollMs;
    }

    if (MayBegin(opReadProtected)) {
        // Written back only on success, just before the message that carries its address.
        ProtectedReadResult read = protectedRead_;
        const ReaderStatus status = ReadProtectedNumber(library_, read);
        if (status == 0) {
            protectedRead_ = read;
            Post(target, CARD_PROCESSED, reinterpret_cast<quintptr>(&protectedRead_),
                 {CardSerial.load(), CardNumber.load(), read});
        } else if (status != kNoCardInField) {
            Post(target, CARD_READ_ERROR);
        }
    } else if (MayBegin(opActivateReader)) {
        if (const TSecProfile* source = SourceProfile.load()) {
            const ReaderStatus status = ActivateReader(library_, *source);
            if (status == 0) {
                Post(target, CARD_PROCESSED);
            } else if (status != kNoCardInField) {
                Post(target, CARD_WRITE_ERROR);
            }
        }
    } else {
        RunCardOperations(target);
    }
    return timing_.ArmedPollMs;
}

void Tmfrcthread::RunCardOperations(QObject* target) {
    constexpr std::uint32_t kCardOperations =
        opErase | opWriteCard | opMasterCard | opChangeProfile;
    constexpr std::uint32_t kNeedTargetProfile = opMasterCard | opChangeProfile;
    struct Request {
        const TSecProfile* source;
        const TSecProfile* second;
        std::int64_t number;
    };
    // An operation whose profiles are missing is not armed: no card is touched for it. The
    // bit and its request are read as the operation begins, since a dialog may have been
    // closed while the card was being selected.
    const auto request = [this](std::uint32_t bit) -> std::optional<Request> {
        const Request r{SourceProfile.load(), TargetProfile.load(), CardNumber.load()};
        if (r.source == nullptr || ((bit & kNeedTargetProfile) != 0 && r.second == nullptr)) {
            return std::nullopt;
        }
        return r;
    };
    std::uint32_t armed = SourceProfile.load() != nullptr ? kCardOperations : 0;
    if (TargetProfile.load() == nullptr) {
        armed &= ~kNeedTargetProfile;
    }
    if ((Operation.load() & armed) == 0) {
        return;
    }
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    if (!ActivateIdleCard(library_, uid, uidLength)) {
        return;
    }
    const std::int64_t serial = CardSerialFromUid(uid, uidLength);
    CardSerial.store(serial);

    const auto begin = [&](std::uint32_t bit) {
        return MayBegin(bit) ? request(bit) : std::nullopt;
    };
    const auto report = [&](ReaderStatus status, std::int64_t number) {
        Post(target, status == 0 ? CARD_PROCESSED : CARD_PROCESS_ERROR, 0, {serial, number, {}});
    };

    if (const auto r = begin(opErase)) {
        report(EraseCard(library_, *r->source, uid, uidLength), r->number);
    }
    if (const auto r = begin(opWriteCard)) {
        report(WriteCard(library_, *r->source, uid, uidLength, r->number), r->number);
    }
    if (const auto r = begin(opMasterCard)) {
        report(WriteMasterCard(library_, *r->source, *r->second, uid, uidLength, r->number),
               r->number);
    }
    if (const auto r = begin(opChangeProfile)) {
        std::int64_t found = r->number;
        const ReaderStatus status = ChangeCardProfile(
            library_, *r->source, *r->second, uid, uidLength, found, nextCardNumber_,
            [this](int ms) { DelaySleep(ms); }, timing_.WriteDelayMs);
        if (found != r->number) {
            CardNumber.store(found);
        }
        report(status, found);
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
