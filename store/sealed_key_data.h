#pragma once

#include <QByteArray>
#include <cstdint>

namespace vantel {

// What opening a sealed key-data text gave.
enum class KeyDataOpening {
    Opened,
    WrongKey,  // sealed under another installation key
    Damaged,   // this installation's key, but the text is cut, changed or from another row
};

struct OpenedKeyData {
    KeyDataOpening outcome = KeyDataOpening::Damaged;
    QByteArray plain;  // the plain key-data text, when opened
};

// A sealed text starts with this; scrambled hex never does.
inline constexpr char kSealedKeyDataPrefix[] = "S1:";

bool IsSealedKeyData(const QByteArray& text);

// Seals a plain key-data text for the profile's row: "S1:" key id ":" base64(nonce, ciphertext).
// Throws StoreError when the crypto library cannot start.
QByteArray SealKeyData(const QByteArray& plain, const QByteArray& installationKey,
                       std::int32_t profileId);

// Opens a text SealKeyData made for the same profile id with the same installation key.
OpenedKeyData OpenSealedKeyData(const QByteArray& text, const QByteArray& installationKey,
                                std::int32_t profileId);

// Overwrites the bytes of a secret that is no longer needed.
void WipeBytes(QByteArray& bytes);

// Wipes a secret's bytes when the scope ends, however it ends.
class WipeOnExit {
public:
    explicit WipeOnExit(QByteArray& bytes) : bytes_(bytes) {}
    ~WipeOnExit() { WipeBytes(bytes_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    QByteArray& bytes_;
};

}  // namespace vantel
