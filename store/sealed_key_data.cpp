#include "store/sealed_key_data.h"

#include "store/store_error.h"

#include <sodium.h>

namespace vantel {
namespace {

// The installation key is hashed into a master key under this name, and the sealing key and
// the key id are drawn from that in this context, so neither is ever used for anything else.
constexpr char kMasterKeyName[] = "Vantel installation key";
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "VtKeyDat";
constexpr std::uint64_t kSealingKeyNumber = 1;
constexpr std::uint64_t kKeyIdNumber = 2;
constexpr qsizetype kKeyIdBytes = 4;  // 8 hex digits: tells keys apart, gives nothing away
constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr qsizetype kPrefixLength = sizeof kSealedKeyDataPrefix - 1;

const unsigned char* Bytes(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

void StartSodium() {
    // A function-local static starts the library once, whichever thread comes first.
    static const bool started = sodium_init() >= 0;
    if (!started) {
        throw StoreError(QStringLiteral("The cryptography library libsodium did not start"));
    }
}

// The keys drawn from one installation key; the secret ones are wiped when they go.
class DerivedKeys {
public:
    explicit DerivedKeys(const QByteArray& installationKey) {
        StartSodium();
        unsigned char master[crypto_kdf_KEYBYTES];
        crypto_generichash(master, sizeof master, Bytes(installationKey),
                           static_cast<unsigned long long>(installationKey.size()),
                           reinterpret_cast<const unsigned char*>(kMasterKeyName),
                           sizeof kMasterKeyName - 1);
        crypto_kdf_derive_from_key(sealing_, sizeof sealing_, kSealingKeyNumber, kContext, master);
        unsigned char id[crypto_kdf_BYTES_MIN];
        crypto_kdf_derive_from_key(id, sizeof id, kKeyIdNumber, kContext, master);
        sodium_memzero(master, sizeof master);
        id_ = QByteArray(reinterpret_cast<const char*>(id), kKeyIdBytes).toHex();
    }
    ~DerivedKeys() { sodium_memzero(sealing_, sizeof sealing_); }
    DerivedKeys(const DerivedKeys&) = delete;
    DerivedKeys& operator=(const DerivedKeys&) = delete;

    const unsigned char* SealingKey() const { return sealing_; }
    // "S1:<key id>:", which the associated data repeat.
    QByteArray Head() const { return QByteArray(kSealedKeyDataPrefix) + id_ + ':'; }

private:
    unsigned char sealing_[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    QByteArray id_;
};

// The row the text belongs to, and its head, so that neither can be swapped.
QByteArray AssociatedData(const QByteArray& head, std::int32_t profileId) {
    return head + QByteArray::number(profileId);
}

bool IsKeyId(QByteArrayView id) {
    if (id.size() != 2 * kKeyIdBytes) {
        return false;
    }
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsSealedKeyData(const QByteArray& text) {
    return text.startsWith(kSealedKeyDataPrefix);
}

QByteArray SealKeyData(const QByteArray& plain, const QByteArray& installationKey,
                       std::int32_t profileId) {
    const DerivedKeys keys(installationKey);
    const QByteArray head = keys.Head();
    const QByteArray associated = AssociatedData(head, profileId);
    QByteArray sealed(kNonceBytes + plain.size() + kTagBytes, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, kNonceBytes);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + kNonceBytes, nullptr, Bytes(plain), static_cast<unsigned long long>(plain.size()),
        Bytes(associated), static_cast<unsigned long long>(associated.size()), nullptr, nonce,
        keys.SealingKey());
    return head + sealed.toBase64();
}

OpenedKeyData OpenSealedKeyData(const QByteArray& text, const QByteArray& installationKey,
                                std::int32_t profileId) {
    const OpenedKeyData damaged{KeyDataOpening::Damaged, {}};
    const qsizetype idEnd = text.indexOf(':', kPrefixLength);
    if (!IsSealedKeyData(text) || idEnd < 0) {
        return damaged;
    }
    const DerivedKeys keys(installationKey);
    const QByteArray head = keys.Head();
    if (!text.startsWith(head)) {
        // Only a well-formed id of another key means another key.
        return IsKeyId(QByteArrayView(text).sliced(kPrefixLength, idEnd - kPrefixLength))
                   ? OpenedKeyData{KeyDataOpening::WrongKey, {}}
                   : damaged;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.sliced(head.size()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < kNonceBytes + kTagBytes) {
        return damaged;
    }
    const QByteArray& sealed = decoded.decoded;
    const QByteArray associated = AssociatedData(head, profileId);
    QByteArray plain(sealed.size() - kNonceBytes - kTagBytes, '\0');
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), nullptr, nullptr,
            Bytes(sealed) + kNonceBytes,
            static_cast<unsigned long long>(sealed.size() - kNonceBytes), Bytes(associated),
            static_cast<unsigned long long>(associated.size()), Bytes(sealed),
            keys.SealingKey()) != 0) {
        return damaged;
    }
    return {KeyDataOpening::Opened, plain};
}

void WipeBytes(QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
}

}  // namespace vantel
