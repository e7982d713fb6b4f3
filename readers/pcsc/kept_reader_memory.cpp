#include "readers/pcsc/kept_reader_memory.h"

#include "readers/common/atomic_file.h"
#include "readers/common/regular_file.h"
#include "store/key_data.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace vantel {

namespace {

// Some hundred readers' worth: more is not a file this program wrote.
constexpr qint64 kMaxFileSize = 1024 * 1024;

const QString kData = QStringLiteral("data");
const QString kKey = QStringLiteral("key");

QString Describe(const QString& path, const QString& why) {
    return QStringLiteral("%1: %2").arg(path, why);
}

}  // namespace

TKeptReaderMemory::TKeptReaderMemory(QString path, QByteArray scrambleKey)
    : path_(std::move(path)), scrambleKey_(std::move(scrambleKey)) {}

bool TKeptReaderMemory::Load(const QString& readerName, QString* error) {
    readerName_ = readerName;
    data_.fill(0);
    key_.reset();
    const RegularFileRead file = ReadRegularFile(path_, kMaxFileSize);
    if (file.refusal == FileRefusal::Absent) {
        return true;
    }
    if (!file.contents) {
        *error = Describe(path_, RefusalForOperator(file));
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(*file.contents);
    if (!document.isObject()) {
        *error = Describe(path_, QStringLiteral("это не файл памяти считывателя"));
        return false;
    }
    const QJsonObject reader = document.object().value(readerName).toObject();
    const QByteArray data = QByteArray::fromHex(reader.value(kData).toString().toLatin1());
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), kDataSize), data_.begin());
    const QByteArray key = UnscrambleText(reader.value(kKey).toString().toLatin1(), scrambleKey_);
    if (key.size() == 6) {
        key_.emplace();
        std::copy(key.begin(), key.end(), key_->begin());
    }
    return true;
}

bool TKeptReaderMemory::StoreActivationKey(const TReaderLibrary::Key& key, QString* error) {
    if (scrambleKey_.isEmpty()) {  // a key is never kept in the clear
        *error = Describe(path_, QStringLiteral("нет ключа установки, чтобы скрыть ключ"));
        return false;
    }
    if (!Save(data_, key, error)) {
        return false;
    }
    key_ = key;
    return true;
}

bool TKeptReaderMemory::Read(std::size_t address, std::span<std::uint8_t> data) const {
    if (!InRange(address, data.size())) {
        return false;
    }
    std::copy_n(data_.begin() + address, data.size(), data.begin());
    return true;
}

bool TKeptReaderMemory::Write(std::size_t address, std::span<const std::uint8_t> data,
                              QString* error) {
    if (!InRange(address, data.size())) {
        *error = QStringLiteral("адрес вне памяти считывателя");
        return false;
    }
    auto changed = data_;
    std::copy(data.begin(), data.end(), changed.begin() + address);
    if (!Save(changed, key_, error)) {
        return false;
    }
    data_ = changed;
    return true;
}

// The whole file is replaced in one step, so a crash leaves the old or the new contents.
bool TKeptReaderMemory::Save(const std::array<std::uint8_t, kDataSize>& data,
                             const std::optional<TReaderLibrary::Key>& key, QString* error) {
    // Other readers' parts are kept; a file that is not a regular one is not replaced.
    const RegularFileRead old = ReadRegularFile(path_, kMaxFileSize);
    if (!old.contents && old.refusal != FileRefusal::Absent) {
        *error = Describe(path_, RefusalForOperator(old));
        return false;
    }
    QJsonObject readers = QJsonDocument::fromJson(old.contents.value_or(QByteArray())).object();
    QJsonObject reader;
    reader.insert(kData,
                  QString::fromLatin1(
                      QByteArray(reinterpret_cast<const char*>(data.data()), data.size()).toHex()));
    if (key) {
        const QByteArray plain(reinterpret_cast<const char*>(key->data()), key->size());
        reader.insert(kKey, QString::fromLatin1(ScrambleText(plain, scrambleKey_)));
    }
    readers.insert(readerName_, reader);
    return WriteFileAtomically(path_, QJsonDocument(readers).toJson(), error);
}

}  // namespace vantel
