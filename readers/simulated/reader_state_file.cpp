#include "readers/simulated/reader_state_file.h"

#include "readers/simulated/atomic_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantel {

namespace {

QJsonArray SlotsToJson(const TReaderState::KeySlots& slots) {
    QJsonArray array;
    for (const auto& key : slots) {
        if (key) {
            array.append(QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(key->data()), key->size()).toHex()));
        } else {
            array.append(QJsonValue::Null);
        }
    }
    return array;
}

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

}  // namespace

std::optional<TReaderState> ReadReaderState(const QString& path, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error != nullptr) {
            *error = QStringLiteral("%1: %2").arg(path, why);
        }
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(file.errorString());
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    TReaderState memory;
    const qint64 serial = root.value(QStringLiteral("serial")).toInteger(-1);
    if (serial <= 0 || serial > 0xFFFF'FFFFLL) {
        return fail(QStringLiteral("no valid reader serial"));
    }
    memory.serial = static_cast<std::uint32_t>(serial);
    if (!SlotsFromJson(root.value(QStringLiteral("keysA")), memory.keysA) ||
        !SlotsFromJson(root.value(QStringLiteral("keysB")), memory.keysB)) {
        return fail(QStringLiteral("malformed key memory"));
    }
    const QByteArray data =
        QByteArray::fromHex(root.value(QStringLiteral("data")).toString().toLatin1());
    if (data.size() != static_cast<qsizetype>(memory.data.size())) {
        return fail(QStringLiteral("malformed data memory"));
    }
    std::copy(data.begin(), data.end(), memory.data.begin());
    return memory;
}

bool WriteReaderState(const QString& path, const TReaderState& memory, QString* error) {
    QJsonObject root;
    root.insert(QStringLiteral("serial"), static_cast<qint64>(memory.serial));
    root.insert(QStringLiteral("keysA"), SlotsToJson(memory.keysA));
    root.insert(QStringLiteral("keysB"), SlotsToJson(memory.keysB));
    root.insert(QStringLiteral("data"),
                QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(memory.data.data()),
                                               memory.data.size())
                                        .toHex()));
    return WriteFileAtomically(path, QJsonDocument(root).toJson(), error);
}

}  // namespace vantel
