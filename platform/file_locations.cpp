#include "platform/file_locations.h"

#include <pwd.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vantel {
namespace {

constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString HomeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) {
        return home;
    }
    const passwd* user = ::getpwuid(::getuid());
    return user && user->pw_dir ? QString::fromLocal8Bit(user->pw_dir) : QString();
}

// An XDG base directory that is unset, empty or relative is ignored for its default.
QString BaseFolder(const QString& variable, const QString& home, const char* fallback) {
    if (!variable.isEmpty() && QDir::isAbsolutePath(variable)) {
        return QDir::cleanPath(variable);
    }
    return QDir::cleanPath(QDir(home).filePath(QLatin1String(fallback)));
}

}  // namespace

LocationEnvironment CurrentLocationEnvironment(const QString& executableDirectory) {
    return {executableDirectory,
            ::access(QFile::encodeName(executableDirectory).constData(), W_OK) == 0, HomeFolder(),
            qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME")};
}

FileLocations ResolveFileLocations(const LocationEnvironment& environment) {
    const QDir executable(environment.executableDirectory);
    const QString besideProgram = executable.filePath(QLatin1String(kSettingsFileName));
    if (environment.executableDirectoryWritable && QFileInfo(besideProgram).isFile()) {
        return {true, besideProgram, {}, QDir::cleanPath(environment.executableDirectory)};
    }
    const QDir config(BaseFolder(environment.xdgConfigHome, environment.home, ".config"));
    const QDir data(BaseFolder(environment.xdgDataHome, environment.home, ".local/share"));
    return {false,
            config.filePath(QStringLiteral("vantel/%1").arg(QLatin1String(kSettingsFileName))),
            QDir::cleanPath(executable.filePath(
                QStringLiteral("../share/vantel/%1").arg(QLatin1String(kSettingsFileName)))),
            data.filePath(QStringLiteral("vantel"))};
}

bool MakePrivateFolder(const QString& path, QString& error) {
    const QString full = QDir::cleanPath(QDir(path).absolutePath());
    // Each missing step is made owner-only, as the XDG folders themselves should be.
    QString step;
    for (const QString& part : full.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        step += QLatin1Char('/') + part;
        if (QFileInfo(step).isDir()) {
            continue;
        }
        if (!QDir().mkdir(step, kOwnerOnlyFolder) && !QFileInfo(step).isDir()) {
            error = QStringLiteral("Не удалось создать папку \"%1\".").arg(step);
            return false;
        }
    }
    return true;
}

bool PrepareFileLocations(const FileLocations& locations, bool& madeSettings, QString& error) {
    madeSettings = false;
    if (!MakePrivateFolder(locations.dataDirectory, error)) {
        return false;
    }
    if (locations.portable || QFileInfo::exists(locations.settingsFile)) {
        return true;
    }
    if (!MakePrivateFolder(QFileInfo(locations.settingsFile).path(), error)) {
        return false;
    }
    QFile source(locations.settingsTemplate);
    if (!source.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Не найден образец файла настроек \"%1\".")
                    .arg(locations.settingsTemplate);
        return false;
    }
    const QByteArray text = source.readAll();
    // Owner-only before anything is in it: the first start writes the secrets into it.
    QFile target(locations.settingsFile);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (QFileInfo::exists(locations.settingsFile)) {
            return true;  // another start made it meanwhile
        }
        error =
            QStringLiteral("Не удалось создать файл настроек \"%1\".").arg(locations.settingsFile);
        return false;
    }
    if (!target.setPermissions(kOwnerOnlyFile) || target.write(text) != text.size() ||
        !target.flush()) {
        error =
            QStringLiteral("Не удалось создать файл настроек \"%1\".").arg(locations.settingsFile);
        target.remove();
        return false;
    }
    madeSettings = true;
    return true;
}

}  // namespace vantel
