#pragma once

#include "card/card_job.h"
#include "card/card_layout.h"
#include "card/reader_library.h"
#include "card/reader_memory.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vantel {

// How long the worker waits: between passes while armed and while idle, and between the
// writes of a profile change.
struct TWorkerTiming {
    int ArmedPollMs = 5;
    int IdlePollMs = 50;
    int WriteDelayMs = vantel::WriteDelayMs;
    // Replaces the worker's own waiting when set (tests count the waits instead of waiting).
    std::function<void(int ms)> Sleep;
};

// The card worker: polls the reader for cards and runs the job of the card dialog that armed
// it, reporting each outcome as a TCardMessageEvent posted to that dialog. Once armed it is
// the only caller of the reader library.
//
// A dialog arms it with a job (copies of all the operation needs) and gets the job's id; every
// outcome carries that id. After a card operation's outcome the worker touches no card until
// the dialog has acknowledged it, so no card is written before the one before it is
// registered and the next number given. Pausing returns once the pass under way has ended and
// its outcome has reached the dialog that armed it, so a card's register entry is written
// before anything else happens.
class Tmfrcthread final : public QThread {
public:
    explicit Tmfrcthread(TReaderLibrary& library, TWorkerTiming timing = {});
    // Stops the worker, waking it when paused, and waits for it, so that it never touches
    // the reader after this object is gone.
    ~Tmfrcthread() override;

    // Pauses the job in force (see PauseWorker), hands over this one for the window and lets
    // the worker run it; the first call starts the thread.
    TJobId Arm(QObject* targetWindow, TCardJob job);
    // Lets the paused worker run its job again. Pausing is a flag, not a count.
    void ResumeWorker();
    // No card operation begins once this is called; returns when the pass under way has ended
    // and, called on the window's thread, once its outcomes have been handled there.
    void PauseWorker();
    // Pauses and forgets the job.
    void Disarm();
    bool Paused() const;

    // The job in force, paused or running; none once disarmed.
    std::shared_ptr<const TCardJob> Job() const;
    TJobId JobId() const;
    // The window has handled the outcome of its card: the worker may go on, with the number
    // for the next card when given. Ignored unless the job is still in force.
    void Acknowledge(TJobId job, std::optional<std::int64_t> nextCardNumber = std::nullopt);
    // The number for the next card of the job, replaced between cards.
    void SetCardNumber(TJobId job, std::int64_t number);
    // Waiting for an outcome to be acknowledged.
    bool Held() const;

    // Passes that looked at the reader so far, the first run's included; for tests and
    // benchmarks that must know the worker has looked at the reader.
    std::uint64_t Passes() const { return passes_.load(); }
    // Makes the worker leave its loop after the current pass.
    void RequestStop();

    // The record whose address CARD_PROCESSED carries after a protected read. It is rewritten
    // only by the next successful read, which needs another card, since each one is halted.
    const ProtectedReadResult& LastProtectedRead() const { return protectedRead_; }

protected:
    void run() override;

private:
    struct PassJob {
        std::shared_ptr<const TCardJob> job;
        QObject* window = nullptr;
        TJobId id = 0;
    };
    class BusyScope;

    void FirstRun(const PassJob& pass);
    // One pass of the loop; returns how long to wait before the next.
    int Pass();
    void ReadProtected(const PassJob& pass);
    void ActivateReaderMemory(const PassJob& pass);
    void RunCardOperation(const PassJob& pass);
    void CheckPresentedCard(const PassJob& pass);
    // Halts the card; one that refused a command has fallen back to idle, where a halt means
    // nothing to it, so it is selected again and halted.
    void HaltSelectedAgain(const TReaderLibrary::Uid& uid, std::uint8_t uidLength);
    // Whether a card operation may still begin: not paused or stopping since the pass began.
    bool MayBegin() const;
    // Takes the job for a pass, unless paused, stopping or held; marks the worker busy.
    std::optional<PassJob> BeginPass();
    void EndPass();
    void Hold();
    void DeliverOutcomes(QObject* window);
    bool WaitWhilePaused();
    void PollSleep(int ms);
    void DelaySleep(int ms);

    TReaderLibrary& library_;
    TWorkerTiming timing_;
    ProtectedReadResult protectedRead_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable idle_;
    std::shared_ptr<const TCardJob> job_;
    QObject* window_ = nullptr;
    TJobId jobId_ = 0;
    bool paused_ = true;
    bool held_ = false;
    bool stopRequested_ = false;
    bool started_ = false;
    bool busy_ = false;
    bool firstRunDone_ = false;  // worker thread only
    bool delivering_ = false;    // the windows' thread only
    std::atomic<std::uint64_t> passes_{0};
};

}  // namespace vantel
