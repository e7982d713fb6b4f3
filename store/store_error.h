#pragma once

#include <QString>
#include <stdexcept>

namespace vantel {

// A failure the store leaves to its caller; what() is the text the user sees (UTF-8).
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Sealed key data under another installation key: the settings name the wrong key, and the
// database must not be written with it.
class ForeignKeyDataError : public StoreError {
public:
    using StoreError::StoreError;
};

// A key-data item that does not read as a number.
class ConversionError : public StoreError {
public:
    using StoreError::StoreError;
};

}  // namespace vantel
