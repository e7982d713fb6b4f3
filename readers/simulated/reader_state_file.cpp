#include "readers/simulated/reader_state_file.h"

#include "readers/common/atomic_file.h"
#include "readers/simulated/memory_scramble.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantel {

namespace {

constexpr int kFormat = 2;
constexpr qsizetype kSlotBytes = 7;
constexpr qsizetype kMemoryBytes =
    2 * TReaderState::kKeySlots * kSlotBytes + TReaderState::kDataSize;

const QString kSerial = QStringLiteral("serial");

QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// --- Version 2: scrambled ---

void AppendSlots(QByteArray& out, const TReaderState::KeySlots& slots) {
    for (const auto& key : slots) {
        out.append(key ? '\1' : '\0');
        out.append(key ? Bytes(key->data(), key->size()) : QByteArray(6, '\0'));
    }
}

bool TakeSlots(const QByteArray& in, qsizetype& at, TReaderState::KeySlots& slots) {
    for (auto& slot : slots) {
        const char filled = in[at];
        if (filled != '\0' && filled != '\1') {
            return false;
        }
        slot.reset();
        if (filled == '\1') {
            TReaderLibrary::Key key{};
            std::copy_n(in.begin() + at + 1, key.size(), key.begin());
            slot = key;
        }
        at += kSlotBytes;
    }
    return true;
}

QByteArray CheckedPart(qint64 serial, const QByteArray& nonce, const QByteArray& memory) {
    return QByteArray::number(serial) + '\0' + nonce + memory;
}

std::optional<TReaderState> FromScrambled(const QJsonObject& root, qint64 serial,
                                          const QByteArray& installationKey, QString* fault) {
    const QByteArray nonce =
        QByteArray::fromHex(root.value(QStringLiteral("nonce")).toString().toLatin1());
    const QByteArray memory =
        QByteArray::fromHex(root.value(QStringLiteral("memory")).toString().toLatin1());
    const QByteArray check =
        QByteArray::fromHex(root.value(QStringLiteral("check")).toString().toLatin1());
    if (nonce.isEmpty() || memory.size() != kMemoryBytes) {
        *fault = QStringLiteral("память считывателя имеет неверный размер");
        return std::nullopt;
    }
    if (check != ScrambleCheck(CheckedPart(serial, nonce, memory), installationKey)) {
        *fault = QStringLiteral(
            "содержимое повреждено или записано с ключом другой установки "
            "(KeyDataScrambleKey)");
        return std::nullopt;
    }
    const QByteArray plain = ScrambleBytes(memory, installationKey, nonce);
    TReaderState state;
    state.serial = static_cast<std::uint32_t>(serial);
    qsizetype at = 0;
    if (!TakeSlots(plain, at, state.keysA) || !TakeSlots(plain, at, state.keysB)) {
        *fault = QStringLiteral("неверный формат памяти ключей");
        return std::nullopt;
    }
    std::copy_n(plain.begin() + at, state.data.size(), state.data.begin());
    return state;
}

// --- Version 1: in clear ---

bool SlotsFromJson(const QJsonValue& value, TReaderState::KeySlots& slots) {
    const QJsonArray array = value.toArray();
    if (array.size() != static_cast<qsizetype>(slots.size())) {
        return false;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const QJsonValue item = array[static_cast<qsizetype>(i)];
        if (item.isNull()) {
            slots[i].reset();
            continue;
        }
        const QByteArray bytes = QByteArray::fromHex(item.toString().toLatin1());
        if (!item.isString() || bytes.size() != 6) {
            return false;
        }
        TReaderLibrary::Key key{};
        std::copy(bytes.begin(), bytes.end(), key.begin());
        slots[i] = key;
    }
    return true;
}

std::optional<TReaderState> FromClear(const QJsonObject& root, qint64 serial, QString* fault) {
    TReaderState state;
    state.serial = static_cast<std::uint32_t>(serial);
    if (!SlotsFromJson(root.value(QStringLiteral("keysA")), state.keysA) ||
        !SlotsFromJson(root.value(QStringLiteral("keysB")), state.keysB)) {
        *fault = QStringLiteral("неверный формат памяти ключей");
        return std::nullopt;
    }
    const QByteArray data =
        QByteArray::fromHex(root.value(QStringLiteral("data")).toString().toLatin1());
    if (data.size() != static_cast<qsizetype>(state.data.size())) {
        *fault = QStringLiteral("неверный формат памяти данных");
        return std::nullopt;
    }
    std::copy(data.begin(), data.end(), state.data.begin());
    return state;
}

}  // namespace

std::optional<TReaderStateRead> ParseReaderState(const QByteArray& contents,
                                                 const QByteArray& installationKey,
                                                 QString* fault) {
    QString ignored;
    QString& why = fault != nullptr ? *fault : ignored;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(contents, &parseError);
    if (!document.isObject()) {
        why = QStringLiteral("это не файл памяти считывателя (%1)").arg(parseError.errorString());
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    const qint64 serial = root.value(kSerial).toInteger(-1);
    if (serial <= 0 || serial > 0xFFFF'FFFFLL) {
        why = QStringLiteral("нет верного серийного номера считывателя");
        return std::nullopt;
    }
    const QJsonValue format = root.value(QStringLiteral("format"));
    if (format.isUndefined()) {
        auto state = FromClear(root, serial, &why);
        return state ? std::optional(TReaderStateRead{*state, true}) : std::nullopt;
    }
    if (format.toInt() != kFormat) {
        why = QStringLiteral("неизвестная версия формата %1").arg(format.toVariant().toString());
        return std::nullopt;
    }
    auto state = FromScrambled(root, serial, installationKey, &why);
    return state ? std::optional(TReaderStateRead{*state, false}) : std::nullopt;
}

bool WriteReaderState(const QString& path, const TReaderState& memory,
                      const QByteArray& installationKey, QString* error) {
    QByteArray plain;
    plain.reserve(kMemoryBytes);
    AppendSlots(plain, memory.keysA);
    AppendSlots(plain, memory.keysB);
    plain.append(Bytes(memory.data.data(), memory.data.size()));
    const QByteArray nonce = NewScrambleNonce();
    const QByteArray scrambled = ScrambleBytes(plain, installationKey, nonce);
    const qint64 serial = memory.serial;

    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(kSerial, serial);
    root.insert(QStringLiteral("nonce"), QString::fromLatin1(nonce.toHex()));
    root.insert(QStringLiteral("memory"), QString::fromLatin1(scrambled.toHex()));
    root.insert(QStringLiteral("check"),
                QString::fromLatin1(
                    ScrambleCheck(CheckedPart(serial, nonce, scrambled), installationKey).toHex()));
    return WriteFileAtomically(path, QJsonDocument(root).toJson(), error);
}

}  // namespace vantel
