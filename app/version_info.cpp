#include "app/version_info.h"

#include "platform/version_resource.h"

#include <QFile>
#include <algorithm>
#include <cstring>

namespace vantel {

TVersionInfo::TVersionInfo(const QString& fileName) : fileName_(fileName) {
    const std::string path = QFile::encodeName(fileName_).toStdString();
    size_ = GetFileVersionInfoSize(path);
    if (size_ == 0) {
        return;
    }
    buffer_.resize(size_);
    valid_ = GetFileVersionInfo(path, size_, buffer_.data());
}

QString TVersionInfo::GetTranslation() const {
    const void* value = nullptr;
    std::uint32_t length = 0;
    if (!valid_ || !VerQueryValue(buffer_, "\\VarFileInfo\\Translation", &value, &length) ||
        length < 4) {
        return {};
    }
    std::uint32_t first = 0;
    std::memcpy(&first, value, sizeof first);
    const std::uint32_t swapped = first << 16 | first >> 16;
    return QStringLiteral("%1").arg(swapped, 8, 16, QLatin1Char('0')).toUpper();
}

QString TVersionInfo::GetStringValue(const QString& key) const {
    if (!valid_) {
        return {};
    }
    const QString path =
        QStringLiteral("\\StringFileInfo\\") + GetTranslation() + QLatin1Char('\\') + key;
    const void* value = nullptr;
    std::uint32_t length = 0;
    if (!VerQueryValue(buffer_, path.toStdString(), &value, &length)) {
        return {};
    }
    // A damaged block may mark the entry as binary, its length then counting bytes: never read
    // past the buffer.
    const auto* at = static_cast<const std::uint8_t*>(value);
    const auto left = static_cast<std::size_t>(buffer_.data() + buffer_.size() - at);
    std::u16string text(std::min<std::size_t>(length, left / sizeof(char16_t)), u'\0');
    std::memcpy(text.data(), value, text.size() * sizeof(char16_t));
    text.resize(std::min(text.find(u'\0'), text.size()));
    return QString::fromStdU16String(text);
}

QString TVersionInfo::GetFixedFileVersion() const {
    const void* value = nullptr;
    std::uint32_t length = 0;
    if (!valid_ || !VerQueryValue(buffer_, "\\", &value, &length) ||
        length < sizeof(FixedFileInfo)) {
        return {};
    }
    FixedFileInfo info{};
    std::memcpy(&info, value, sizeof info);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(info.fileVersionMS >> 16)
        .arg(info.fileVersionMS & 0xFFFF)
        .arg(info.fileVersionLS >> 16)
        .arg(info.fileVersionLS & 0xFFFF);
}

QString TVersionInfo::GetFileVersion() const {
    QString version = GetStringValue(QStringLiteral("FileVersion"));
    if (version.isEmpty() && valid_) {
        version = GetFixedFileVersion();
    }
    return version;
}

}  // namespace vantel
