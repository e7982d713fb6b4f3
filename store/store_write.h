#pragma once

#include "store/store_error.h"

#include <optional>
#include <utility>

namespace vantel {

// What a register write came to: done, or the failure its caller tells the operator. Reads
// throw StoreError; writes answer with this, so that no caller can forget a refused write.
class [[nodiscard]] StoreWrite {
public:
    StoreWrite() = default;
    StoreWrite(StoreError failure) : failure_(std::move(failure)) {}  // NOLINT: a failure is one

    bool Done() const { return !failure_; }
    explicit operator bool() const { return Done(); }
    const std::optional<StoreError>& Failure() const { return failure_; }
    // The failure in the operator's words; empty when the write was done.
    QString FailureText() const { return failure_ ? failure_->OperatorText() : QString(); }

private:
    std::optional<StoreError> failure_;
};

// A write that gives a value when it is done.
template <typename T>
class [[nodiscard]] StoreWriteOf {
public:
    StoreWriteOf(T value) : value_(std::move(value)) {}               // NOLINT: done
    StoreWriteOf(StoreError failure) : write_(std::move(failure)) {}  // NOLINT: refused

    bool Done() const { return value_.has_value(); }
    explicit operator bool() const { return Done(); }
    // The value; a refused write throws its failure.
    const T& Value() const {
        if (!value_) {
            throw *write_.Failure();
        }
        return *value_;
    }
    const std::optional<T>& Optional() const { return value_; }
    const std::optional<StoreError>& Failure() const { return write_.Failure(); }
    QString FailureText() const { return write_.FailureText(); }

private:
    std::optional<T> value_;
    StoreWrite write_;
};

}  // namespace vantel
