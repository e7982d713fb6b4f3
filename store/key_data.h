#pragma once

#include <QByteArray>

namespace vantel {

// XOR with the key text repeated to the data's length, written as upper-case hex digits.
QByteArray ScrambleText(const QByteArray& data, const QByteArray& key);
// The inverse; empty when the key is empty or any pair is not two hex digits.
// A last odd character is ignored.
QByteArray UnscrambleText(const QByteArray& hexText, const QByteArray& key);

}  // namespace vantel
