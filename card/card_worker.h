#pragma once

#include "card/card_layout.h"
#include "card/reader_library.h"
#include "card/reader_memory.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vantel {

class TSecProfile;

// Operation bits of the worker's request; one is set at a time.
inline constexpr std::uint32_t opErase = 0x01;
inline constexpr std::uint32_t opWriteCard = 0x02;
inline constexpr std::uint32_t opMasterCard = 0x04;
inline constexpr std::uint32_t opChangeProfile = 0x08;
inline constexpr std::uint32_t opActivateReader = 0x10;
inline constexpr std::uint32_t opReadProtected = 0x20;

// How long the worker waits: between passes while armed and while idle, and between the
// writes of a profile change.
struct TWorkerTiming {
    int ArmedPollMs = 5;
    int IdlePollMs = 50;
    int WriteDelayMs = vantel::WriteDelayMs;
    // Replaces the worker's own waiting when set (tests count the waits instead of waiting).
    std::function<void(int ms)> Sleep;
};

// The card worker: polls the reader for cards and runs the operation the open card dialog
// asked for, reporting each outcome as a TCardMessageEvent posted to TargetWindow. Once armed
// it is the only caller of the reader library.
//
// The request fields are written by the user-interface thread while the worker is paused
// (CardNumber and TargetProfile also between cards); each operation bit and the profiles are
// read when the operation begins. The worker writes CardSerial, CardNumber and the protected
// read result before it posts, and the posted event carries copies of them as they were then,
// which is what the receiver should use. A worker without a TargetWindow is not armed: it
// touches no card, since nobody would hear of the outcome.
//
// Pausing: no reader work begins once PauseWorker has returned; work already begun finishes
// and posts its message. WaitWhileBusy waits for that, so that a profile the worker borrowed
// can be freed or reloaded safely after PauseWorker and WaitWhileBusy.
class Tmfrcthread final : public QThread {
public:
    // nextCardNumber: the card register's next number, used when a profile change moves a card
    // that is known by its serial. It may throw; the change then fails.
    Tmfrcthread(TReaderLibrary& library, std::function<std::int64_t()> nextCardNumber,
                TWorkerTiming timing = {});
    // Stops the worker, waking it when paused, and waits for it, so that it never touches
    // the reader or a profile after this object is gone.
    ~Tmfrcthread() override;

    std::atomic<QObject*> TargetWindow{nullptr};
    std::atomic<const TSecProfile*> SourceProfile{nullptr};
    std::atomic<const TSecProfile*> TargetProfile{nullptr};
    std::atomic<std::uint32_t> Operation{0};
    std::atomic<std::int64_t> CardNumber{0};
    std::atomic<std::int64_t> CardSerial{0};
    std::atomic<std::int32_t> MasterFlag{0};

    // Lets the worker run; the first call starts the thread. Pausing is a flag, not a count.
    void ResumeWorker();
    // No reader work begins after this returns; work under way finishes (see WaitWhileBusy).
    void PauseWorker();
    bool Paused() const;
    // Blocks the calling thread until no reader work is under way. Called after PauseWorker
    // before a profile the worker may have borrowed is freed or reloaded.
    void WaitWhileBusy() const;
    // Passes made so far, the first run's included; for tests and benchmarks that must know
    // the worker has looked at the reader.
    std::uint64_t Passes() const { return passes_.load(); }
    // Makes the worker leave its loop after the current pass.
    void RequestStop();

    // The record whose address CARD_PROCESSED carries after a protected read. It is rewritten
    // only by the next successful read, which needs another card, since each one is halted.
    const ProtectedReadResult& LastProtectedRead() const { return protectedRead_; }

protected:
    void run() override;

private:
    class BusyScope;

    void FirstRun(QObject* target);
    // One pass of the loop; returns how long to wait before the next.
    int Pass();
    void RunCardOperations(QObject* target);
    // Whether the given operation bit is still requested and the worker may begin it.
    bool MayBegin(std::uint32_t bit) const;
    bool BeginPass();
    void EndPass();
    bool WaitWhilePaused();
    void PollSleep(int ms);
    void DelaySleep(int ms);

    TReaderLibrary& library_;
    std::function<std::int64_t()> nextCardNumber_;
    TWorkerTiming timing_;
    ProtectedReadResult protectedRead_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable idle_;
    bool paused_ = true;
    bool stopRequested_ = false;
    bool started_ = false;
    bool busy_ = false;
    bool firstRunDone_ = false;  // worker thread only
    std::atomic<std::uint64_t> passes_{0};
};

}  // namespace vantel
