#pragma once

#include "card/card_check.h"
#include "card/card_job.h"
#include "card/card_operations.h"
#include "card/reader_memory.h"

#include <QEvent>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <optional>

namespace vantel {

// Notifications the card worker posts to the window that armed it.
inline constexpr std::uint32_t CARD_DETECTED = 0x401;
inline constexpr std::uint32_t CARD_PROCESSED = 0x402;
inline constexpr std::uint32_t CARD_PROCESS_ERROR = 0x403;
inline constexpr std::uint32_t CARD_WRITE_ERROR = 0x405;
inline constexpr std::uint32_t CARD_READ_ERROR = 0x406;

// What the worker knew when it posted: the job the outcome belongs to and the card it
// handled, as they were then.
struct TCardOutcome {
    TJobId JobId = 0;
    std::shared_ptr<const TCardJob> Job;
    std::int64_t CardSerial = 0;
    std::int64_t CardNumber = 0;  // the number written, or found on the card by a move
    std::optional<ProtectedReadResult> ProtectedRead;  // a test read's result
    std::optional<TCardFindings> Findings;             // a card check's result
    ReaderStatus Status = 0;
    TCardWrites Writes;  // what a card operation sent to the card
};

// One event type carries every card message: its number, its wParam and the outcome.
class TCardMessageEvent final : public QEvent {
public:
    TCardMessageEvent(std::uint32_t message, quintptr wParam, TCardOutcome outcome = {});

    static QEvent::Type EventType();

    std::uint32_t Message() const { return message_; }
    quintptr WParam() const { return wParam_; }
    const TCardOutcome& Outcome() const { return outcome_; }

private:
    std::uint32_t message_;
    quintptr wParam_;
    TCardOutcome outcome_;
};

}  // namespace vantel
