#pragma once

#include <QByteArray>

namespace vantel {

// Keeps the reader's key memory out of plain sight in its file, keyed with the installation's
// scramble key. This is obfuscation against casual reading (a look into the file, a copied
// folder), not protection against someone who has the installation's settings file too.
//
// The bytes are XORed with a stream of SHA-256 blocks over (stream key, nonce, block counter
// as 4 bytes big-endian), the stream key being SHA-256 of a label and the installation's key.
// A fresh random nonce for every write keeps two versions of the file from revealing the XOR of
// their contents. A check value (HMAC-SHA-256 under a second derived key) tells a damaged file,
// or one written under another installation's key, from a good one.
QByteArray ScrambleBytes(const QByteArray& bytes, const QByteArray& installationKey,
                         const QByteArray& nonce);
QByteArray ScrambleCheck(const QByteArray& message, const QByteArray& installationKey);
// 16 bytes from the system's random source.
QByteArray NewScrambleNonce();

}  // namespace vantel
