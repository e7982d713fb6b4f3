#include "app/installation_secrets.h"

#include <sys/random.h>
#include <QFile>
#include <QFileDevice>
#include <QList>
#include <QSaveFile>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace vantel {
namespace {

constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kLowerLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void FillRandom(std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::getrandom(data, size, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("getrandom failed");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool WriteOwnerOnly(const QString& fileName, const QByteArray& text) {
    // Private before the secrets go in, and private after the replacement.
    if (QFile::exists(fileName) && !QFile::setPermissions(fileName, kOwnerOnly)) {
        return false;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) ||
        file.write(text) != text.size() || !file.commit()) {
        return false;
    }
    return QFile::setPermissions(fileName, kOwnerOnly);
}

}  // namespace

QByteArray RandomLetters(int count, std::string_view alphabet) {
    // Bytes above the largest multiple of the alphabet's size are drawn again, so every letter
    // is equally likely.
    const auto size = static_cast<unsigned>(alphabet.size());
    const unsigned limit = 256 / size * size;
    QByteArray letters;
    while (letters.size() < count) {
        std::uint8_t bytes[64];
        FillRandom(bytes, sizeof bytes);
        for (const std::uint8_t b : bytes) {
            if (b < limit && letters.size() < count) {
                letters.append(alphabet[b % size]);
            }
        }
    }
    return letters;
}

QByteArray SetIniValues(QByteArray text, const QList<std::pair<QByteArray, QByteArray>>& values) {
    QList<QByteArray> lines;
    if (!text.isEmpty()) {
        lines = text.split('\n');
        if (text.endsWith('\n')) {
            lines.removeLast();
        }
    }
    qsizetype insertAt = 0;  // keys before any section header belong to [General]
    bool general = true;
    QList<std::pair<QByteArray, QByteArray>> missing = values;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[')) {
            general = line == "[General]";
            if (general) {
                insertAt = i + 1;
            }
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!general || equals < 0 || line.startsWith(';') || line.startsWith('#')) {
            continue;
        }
        const QByteArray key = line.left(equals).trimmed();
        for (auto it = missing.begin(); it != missing.end(); ++it) {
            if (it->first == key) {
                lines[i] = key + '=' + it->second;
                missing.erase(it);
                break;
            }
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        lines.insert(insertAt, it->first + '=' + it->second);
    }
    return lines.join('\n') + '\n';
}

bool CompleteInstallationSecrets(const QString& settingsFile, bool databaseExists,
                                 StoreSettings& store, QString& error) {
    if (databaseExists) {
        if (store.keyDataScrambleKey.isEmpty()) {
            error = QStringLiteral(
                        "Параметр KeyDataScrambleKey в файле настроек \"%1\" не задан, а база "
                        "данных уже есть: без ключа, с которым она записана, её профили не "
                        "прочитать.")
                        .arg(settingsFile);
            return false;
        }
        return true;
    }
    QList<std::pair<QByteArray, QByteArray>> drawn;
    try {
        if (store.keyDataScrambleKey.isEmpty()) {
            store.keyDataScrambleKey = RandomLetters(20, kLetters);
            drawn.append({"KeyDataScrambleKey", store.keyDataScrambleKey});
        }
        if (store.defaultProfilePassword.isEmpty()) {
            const QByteArray password = RandomLetters(6, kLowerLetters);
            store.defaultProfilePassword = QString::fromLatin1(password);
            drawn.append({"DefaultProfilePassword", password});
        }
    } catch (const std::exception&) {
        error = QStringLiteral("Для файла настроек \"%1\" не удалось получить случайные числа.")
                    .arg(settingsFile);
        return false;
    }
    if (drawn.isEmpty()) {
        return true;
    }
    QFile file(settingsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Файл настроек \"%1\" не читается.").arg(settingsFile);
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();
    if (!WriteOwnerOnly(settingsFile, SetIniValues(text, drawn))) {
        error = QStringLiteral("Параметр %1 не удалось записать в файл настроек \"%2\".")
                    .arg(QString::fromLatin1(drawn.front().first), settingsFile);
        return false;
    }
    return true;
}

}  // namespace vantel
