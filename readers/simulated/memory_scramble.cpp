#include "readers/simulated/memory_scramble.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

namespace vantel {

namespace {

QByteArray DerivedKey(const char* label, const QByteArray& installationKey) {
    return QCryptographicHash::hash(QByteArray(label) + '\0' + installationKey,
                                    QCryptographicHash::Sha256);
}

}  // namespace

QByteArray ScrambleBytes(const QByteArray& bytes, const QByteArray& installationKey,
                         const QByteArray& nonce) {
    const QByteArray streamKey = DerivedKey("vantel reader memory stream", installationKey);
    QByteArray result = bytes;
    QByteArray block;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const qsizetype offset = i % 32;
        if (offset == 0) {
            char counter[4];
            qToBigEndian(static_cast<quint32>(i / 32), counter);
            block = QCryptographicHash::hash(streamKey + nonce + QByteArray(counter, 4),
                                             QCryptographicHash::Sha256);
        }
        result[i] = static_cast<char>(result[i] ^ block[offset]);
    }
    return result;
}

QByteArray ScrambleCheck(const QByteArray& message, const QByteArray& installationKey) {
    return QMessageAuthenticationCode::hash(
        message, DerivedKey("vantel reader memory check", installationKey),
        QCryptographicHash::Sha256);
}

QByteArray NewScrambleNonce() {
    QByteArray nonce(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()),
                                          nonce.size() / 4);
    return nonce;
}

}  // namespace vantel
