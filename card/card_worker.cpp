#include "card/card_worker.h"

#include "card/card_message.h"
#include "card/card_operations.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>
#include <utility>

namespace vantel {

namespace {

void Post(QObject* target, std::uint32_t message, TCardOutcome outcome, quintptr wParam = 0) {
    if (target != nullptr) {
        QCoreApplication::postEvent(target,
                                    new TCardMessageEvent(message, wParam, std::move(outcome)));
    }
}

// One idle card selected: its UID and length, and its SAK. A halted card does not answer.
bool ActivateIdleCard(TReaderLibrary& lib, TReaderLibrary::Uid& uid, std::uint8_t& uidLength,
                      std::array<std::uint8_t, 1>* sakOut = nullptr) {
    std::array<std::uint8_t, 2> atq{};
    std::array<std::uint8_t, 1> ownSak{};
    std::array<std::uint8_t, 1>& sak = sakOut != nullptr ? *sakOut : ownSak;
    uidLength = 0;
    return lib.Mf500PiccActivateIdle(0, atq, sak, uid, uidLength) == 0 && uidLength > 0;
}

TCardOutcome OutcomeOf(TJobId id, std::shared_ptr<const TCardJob> job, ReaderStatus status = 0) {
    TCardOutcome outcome;
    outcome.JobId = id;
    outcome.Job = std::move(job);
    outcome.Status = status;
    return outcome;
}

constexpr std::uint32_t kCardOperations = opErase | opWriteCard | opMasterCard | opChangeProfile;
constexpr std::uint32_t kNeedTargetProfile = opMasterCard | opChangeProfile;

}  // namespace

// A pass that began is under way until this ends, for PauseWorker to wait for.
class Tmfrcthread::BusyScope {
public:
    explicit BusyScope(Tmfrcthread& worker) : worker_(worker), pass_(worker.BeginPass()) {}
    ~BusyScope() {
        if (pass_) {
            worker_.EndPass();
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    const std::optional<PassJob>& Pass() const { return pass_; }

private:
    Tmfrcthread& worker_;
    std::optional<PassJob> pass_;
};

Tmfrcthread::Tmfrcthread(TReaderLibrary& library, TWorkerTiming timing)
    : library_(library), timing_(std::move(timing)) {}

Tmfrcthread::~Tmfrcthread() {
    RequestStop();
    wait();
}

TJobId Tmfrcthread::Arm(QObject* targetWindow, TCardJob job) {
    PauseWorker();
    auto shared = std::make_shared<const TCardJob>(std::move(job));
    TJobId id = 0;
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(shared);
        window_ = targetWindow;
        id = ++jobId_;
        held_ = false;
    }
    ResumeWorker();
    return id;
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
    QObject* window = nullptr;
    {
        std::unique_lock lock(mutex_);
        paused_ = true;
        idle_.wait(lock, [this] { return !busy_; });
        window = window_;
    }
    DeliverOutcomes(window);
}

void Tmfrcthread::Disarm() {
    PauseWorker();
    std::lock_guard lock(mutex_);
    job_.reset();
    held_ = false;
}

// The outcomes already posted are handled now, before the caller goes on: a card written for
// this job is registered before another job can touch the register or the card.
void Tmfrcthread::DeliverOutcomes(QObject* window) {
    if (window == nullptr || delivering_ || QThread::currentThread() != window->thread()) {
        return;
    }
    delivering_ = true;
    QCoreApplication::sendPostedEvents(window, TCardMessageEvent::EventType());
    delivering_ = false;
}

bool Tmfrcthread::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

std::shared_ptr<const TCardJob> Tmfrcthread::Job() const {
    std::lock_guard lock(mutex_);
    return job_;
}

TJobId Tmfrcthread::JobId() const {
    std::lock_guard lock(mutex_);
    return job_ ? jobId_ : 0;
}

void Tmfrcthread::Acknowledge(TJobId job, std::optional<std::int64_t> nextCardNumber) {
    {
        std::lock_guard lock(mutex_);
        if (job != jobId_ || !job_) {
            return;
        }
        if (nextCardNumber && *nextCardNumber != job_->CardNumber) {
            auto next = std::make_shared<TCardJob>(*job_);
            next->CardNumber = *nextCardNumber;
            job_ = std::move(next);
        }
        held_ = false;
    }
    wake_.notify_all();
}

void Tmfrcthread::SetCardNumber(TJobId job, std::int64_t number) {
    std::lock_guard lock(mutex_);
    if (job == jobId_ && job_ && job_->CardNumber != number) {
        auto next = std::make_shared<TCardJob>(*job_);
        next->CardNumber = number;
        job_ = std::move(next);
    }
}

bool Tmfrcthread::Held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void Tmfrcthread::RequestStop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

std::optional<Tmfrcthread::PassJob> Tmfrcthread::BeginPass() {
    std::lock_guard lock(mutex_);
    if (paused_ || stopRequested_ || held_) {
        return std::nullopt;
    }
    busy_ = true;
    return PassJob{job_, window_, jobId_};
}

void Tmfrcthread::EndPass() {
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
        ++passes_;
    }
    idle_.notify_all();
}

bool Tmfrcthread::MayBegin() const {
    std::lock_guard lock(mutex_);
    return !paused_ && !stopRequested_;
}

// Set before the outcome is posted, so that an acknowledgement can never come first.
void Tmfrcthread::Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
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
void Tmfrcthread::FirstRun(const PassJob& pass) {
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    if (ActivateIdleCard(library_, uid, uidLength)) {
        library_.Mf500PiccHalt();
        Post(pass.window, CARD_DETECTED, OutcomeOf(pass.id, pass.job));
    }
}

int Tmfrcthread::Pass() {
    const BusyScope busy(*this);
    if (!busy.Pass()) {
        // Paused or stopping since the wait: back to it. Held: the dialog has yet to answer.
        return Held() ? timing_.ArmedPollMs : 0;
    }
    const PassJob& pass = *busy.Pass();
    // A worker without a window is not armed: nobody would hear of an outcome.
    if (pass.window == nullptr) {
        return timing_.IdlePollMs;
    }
    if (!firstRunDone_) {
        firstRunDone_ = true;
        FirstRun(pass);
    }
    const std::uint32_t operation = pass.job ? pass.job->Operation : 0;
    if (operation == 0) {
        return timing_.IdlePollMs;
    }
    if ((operation & opReadProtected) != 0) {
        ReadProtected(pass);
    } else if ((operation & opCheckCard) != 0) {
        CheckPresentedCard(pass);
    } else if ((operation & opActivateReader) != 0) {
        ActivateReaderMemory(pass);
    } else {
        RunCardOperation(pass);
    }
    return timing_.ArmedPollMs;
}

void Tmfrcthread::ReadProtected(const PassJob& pass) {
    if (!MayBegin()) {
        return;
    }
    // Written back only on success, just before the message that carries its address.
    ProtectedReadResult read = protectedRead_;
    const ReaderStatus status = ReadProtectedNumber(library_, read);
    if (status == 0) {
        protectedRead_ = read;
        TCardOutcome outcome = OutcomeOf(pass.id, pass.job);
        outcome.ProtectedRead = read;
        Post(pass.window, CARD_PROCESSED, std::move(outcome),
             reinterpret_cast<quintptr>(&protectedRead_));
    } else if (status != kNoCardInField) {
        Post(pass.window, CARD_READ_ERROR, OutcomeOf(pass.id, pass.job, status));
    }
}

// Looked at once per presentation: the card is halted after the check, whatever it found.
void Tmfrcthread::CheckPresentedCard(const PassJob& pass) {
    std::array<std::uint8_t, 1> sak{};
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    if (!ActivateIdleCard(library_, uid, uidLength, &sak) || !MayBegin()) {
        return;
    }
    TCardOutcome outcome = OutcomeOf(pass.id, pass.job);
    outcome.CardSerial = CardSerialFromUid(uid, uidLength);
    TCardFindings findings;
    // SAK 18h: a 4K card.
    outcome.Status =
        CheckCard(library_, pass.job->Profiles, uid, uidLength, sak[0] == 0x18, findings);
    outcome.Findings = std::move(findings);
    HaltSelectedAgain(uid, uidLength);
    Hold();
    Post(pass.window, outcome.Status == 0 ? CARD_PROCESSED : CARD_PROCESS_ERROR,
         std::move(outcome));
}

void Tmfrcthread::HaltSelectedAgain(const TReaderLibrary::Uid& uid, std::uint8_t uidLength) {
    library_.Mf500PiccHalt();
    TReaderLibrary::Uid again{};
    std::uint8_t againLength = 0;
    if (ActivateIdleCard(library_, again, againLength) && againLength == uidLength &&
        again == uid) {
        library_.Mf500PiccHalt();
    }
}

void Tmfrcthread::ActivateReaderMemory(const PassJob& pass) {
    if (!pass.job->SourceProfile || !MayBegin()) {
        return;
    }
    const ReaderStatus status = ActivateReader(library_, *pass.job->SourceProfile);
    if (status == 0) {
        Post(pass.window, CARD_PROCESSED, OutcomeOf(pass.id, pass.job));
    } else if (status != kNoCardInField) {
        Post(pass.window, CARD_WRITE_ERROR, OutcomeOf(pass.id, pass.job, status));
    }
}

void Tmfrcthread::RunCardOperation(const PassJob& pass) {
    const TCardJob& job = *pass.job;
    const std::uint32_t operation = job.Operation & kCardOperations;
    // An operation whose profiles are missing is not armed: no card is touched for it.
    if (operation == 0 || !job.SourceProfile ||
        ((operation & kNeedTargetProfile) != 0 && !job.TargetProfile)) {
        return;
    }
    TReaderLibrary::Uid uid{};
    std::uint8_t uidLength = 0;
    if (!ActivateIdleCard(library_, uid, uidLength)) {
        return;
    }
    // The dialog may have been closed while the card was being selected.
    if (!MayBegin() || (job.OnlySerial && CardSerialFromUid(uid, uidLength) != *job.OnlySerial)) {
        return;
    }
    TCardOutcome outcome = OutcomeOf(pass.id, pass.job);
    outcome.CardSerial = CardSerialFromUid(uid, uidLength);
    outcome.CardNumber = job.CardNumber;
    const TSecProfile& source = *job.SourceProfile;
    TCardWrites& writes = outcome.Writes;
    if ((operation & opErase) != 0) {
        outcome.Status = EraseCard(library_, source, uid, uidLength, &writes);
    } else if ((operation & opWriteCard) != 0) {
        outcome.Status = WriteCard(library_, source, uid, uidLength, job.CardNumber, &writes);
    } else if ((operation & opMasterCard) != 0) {
        outcome.Status = WriteMasterCard(library_, source, *job.TargetProfile, uid, uidLength,
                                         job.CardNumber, &writes);
    } else {
        outcome.Status = ChangeCardProfile(
            library_, source, *job.TargetProfile, uid, uidLength, outcome.CardNumber,
            [this](int ms) { DelaySleep(ms); }, timing_.WriteDelayMs, &writes);
    }
    // A card changed half-way is not tried again until it is presented again: another try
    // could only pile up uncertain numbers on it.
    if (outcome.Status != 0 && writes.Any) {
        HaltSelectedAgain(uid, uidLength);
    }
    const std::uint32_t message = outcome.Status == 0 ? CARD_PROCESSED : CARD_PROCESS_ERROR;
    Hold();
    Post(pass.window, message, std::move(outcome));
}

bool Tmfrcthread::WaitWhilePaused() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !paused_ || stopRequested_; });
    return !stopRequested_;
}

// Between passes: cut short by a stop request, and while held by the acknowledgement, so
// that neither shutting down nor the next card waits a poll.
void Tmfrcthread::PollSleep(int ms) {
    if (timing_.Sleep) {
        timing_.Sleep(ms);
        return;
    }
    std::unique_lock lock(mutex_);
    const bool wasHeld = held_;
    wake_.wait_for(lock, std::chrono::milliseconds(ms),
                   [this, wasHeld] { return stopRequested_ || (wasHeld && !held_); });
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
