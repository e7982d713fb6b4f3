/*
 * Checks how an INI file becomes the settings for the store and the card reader. Each test writes
 * its own file with Write(), mostly the complete text kGood or a variation of it, and passes the
 * path to LoadDeploymentSettings(). A good file gives a value whose fields are compared one by
 * one; a bad one gives no value and an error that must name the file and the setting at fault.
 * Settings left out fall back to defaults, while a present but malformed value is refused.
 * Connection strings that carry a password are refused as well, without the password being
 * repeated.
 */
#include "app/deployment_settings.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

namespace vantel {
namespace {

// Key A is in upper case and key B in lower case, as both must be read. The text ends inside
// [General] with a line break, so lines added after it belong to the same section. Other tests
// replace parts of it by exact spelling; if a line changes here, their replacements find nothing
// and they test the unchanged text.
const char* const kGood =
    "[General]\nKeyDataScrambleKey=qWmRtZpXvLcNbHsKdJfG\nDefaultProfilePassword=abcdef\n"
    "TransportProfileKeyA=4B8D2E71C905\nTransportProfileKeyB=d31f6a05b7e2\nReaderBackend=none\n"
    "KeyDataForm=sealed\n";

// QSettings caches files by name, so every case gets a file of its own.
QString Write(const QTemporaryDir& dir, const QByteArray& text) {
    static int serial = 0;
    const QString path = dir.filePath(QStringLiteral("Vantel3-%1.ini").arg(++serial));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    // f is closed and its buffer written out as the function returns, so the caller's reader sees
    // the whole text.
    return path;
}

TEST(DeploymentSettings, ReadsAGoodFile) {
    QTemporaryDir dir;
    QString error;
    const auto s = LoadDeploymentSettings(Write(dir, kGood), error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    EXPECT_EQ(s->store.keyDataScrambleKey, "qWmRtZpXvLcNbHsKdJfG");
    EXPECT_EQ(s->store.defaultProfilePassword, "abcdef");
    EXPECT_EQ(s->store.transportProfileKeyA, 0x4B8D2E71C905u);
    EXPECT_EQ(s->store.transportProfileKeyB, 0xD31F6A05B7E2u);
    EXPECT_EQ(s->reader.backend, "none");
    EXPECT_TRUE(s->reader.name.isEmpty());
    EXPECT_EQ(s->store.keyDataForm, KeyDataForm::Sealed);
}

TEST(DeploymentSettings, PcscBackendWithAReaderName) {
    QTemporaryDir dir;
    QString error;
    QByteArray text(kGood);
    // One line becomes two. The reader name holds a space and no quotes, and must still be read
    // whole.
    text.replace("ReaderBackend=none", "ReaderBackend=pcsc\nReaderName=ACR122U PICC");
    const auto s = LoadDeploymentSettings(Write(dir, text), error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    EXPECT_EQ(s->reader.backend, "pcsc");
    EXPECT_EQ(s->reader.name, "ACR122U PICC");
}

TEST(DeploymentSettings, LeftOutSettingsTakeTheirDefaults) {
    QTemporaryDir dir;
    QString error;
    // Key B is present but empty and key A is not there at all; both must give the same default.
    const auto s = LoadDeploymentSettings(Write(dir, "[General]\nTransportProfileKeyB=\n"), error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    EXPECT_TRUE(s->store.keyDataScrambleKey.isEmpty());  // drawn at the first start
    EXPECT_TRUE(s->store.defaultProfilePassword.isEmpty());
    EXPECT_EQ(s->store.transportProfileKeyA, 0xFFFFFFFFFFFFu);
    EXPECT_EQ(s->store.transportProfileKeyB, 0xFFFFFFFFFFFFu);
    EXPECT_EQ(s->reader.backend, "simulated");
    EXPECT_EQ(s->store.keyDataForm, KeyDataForm::Scrambled);  // what older programs read
}

TEST(DeploymentSettings, MissingOrMalformedValuesNameFileAndSetting) {
    QTemporaryDir dir;
    QString error;
    // Write() puts a number in each name, so the plain Vantel3.ini does not exist in this folder.
    EXPECT_FALSE(LoadDeploymentSettings(dir.filePath("Vantel3.ini"), error).has_value());
    EXPECT_TRUE(error.contains(dir.filePath("Vantel3.ini")));

    // Each pair spoils one value and leaves the rest good: a digit among the letters of the
    // scramble key, a capital in the password, 10 hex digits where 12 are needed, a g that is no
    // hex digit, and two unknown words.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"KeyDataScrambleKey=qWmRtZpXvLcNbHsKdJfG", "KeyDataScrambleKey=qWmRtZpXvLcNbHsKdJf1"},
        {"DefaultProfilePassword=abcdef", "DefaultProfilePassword=Abcdef"},
        {"TransportProfileKeyA=4B8D2E71C905", "TransportProfileKeyA=4B8D2E71C9"},
        {"TransportProfileKeyB=d31f6a05b7e2", "TransportProfileKeyB=d31f6a05b7eg"},
        {"ReaderBackend=none", "ReaderBackend=usb"},
        {"KeyDataForm=sealed", "KeyDataForm=encrypted"},
    };
    for (const auto& [from, to] : cases) {
        QByteArray text(kGood);
        text.replace(from, to);
        const QString path = Write(dir, text);
        EXPECT_FALSE(LoadDeploymentSettings(path, error).has_value()) << to.constData();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        // The setting's name is the part before the equals sign, for example KeyDataForm from
        // KeyDataForm=sealed.
        EXPECT_TRUE(error.contains(QString::fromLatin1(from.left(from.indexOf('=')))))
            << error.toStdString();
    }
}

// Where the register lives; a password never stands in the settings file, which every
// operator reads.
TEST(DeploymentSettings, StoreBackendAndConnection) {
    struct Case {
        const char* lines;
        std::optional<StoreBackend> backend;  // none: refused
        const char* connection;               // or what the refusal says
    };
    // Passwords are tried as a keyword, in capitals with spaces around the equals sign, in quotes,
    // and in both places a URI allows. passfile only names a file and is accepted, so a search for
    // "pass" would refuse too much. The host list matters because QSettings splits an unquoted INI
    // value at commas, and the connection must still come out whole.
    const Case cases[] = {
        {"", StoreBackend::Sqlite, ""},
        {"StoreBackend=sqlite\n", StoreBackend::Sqlite, ""},
        {"StoreBackend=postgresql\nStoreConnection=service=vantel\n", StoreBackend::PostgreSql,
         "service=vantel"},
        {"StoreBackend=postgresql\nStoreConnection=host=db1,db2 dbname=vantel\n",
         StoreBackend::PostgreSql, "host=db1,db2 dbname=vantel"},
        {"StoreBackend=postgresql\nStoreConnection=postgresql://vantel@db/vantel\n",
         StoreBackend::PostgreSql, "postgresql://vantel@db/vantel"},
        {"StoreBackend=postgresql\n", std::nullopt, "StoreConnection"},
        {"StoreBackend=postgresql\nStoreConnection=host=db password=secret\n", std::nullopt,
         "содержит пароль"},
        {"StoreBackend=postgresql\nStoreConnection=host=db PASSWORD = secret\n", std::nullopt,
         "содержит пароль"},
        {"StoreBackend=postgresql\nStoreConnection=postgresql://vantel:secret@db/vantel\n",
         std::nullopt, "содержит пароль"},
        {"StoreBackend=postgresql\nStoreConnection=postgresql://db/vantel?password=secret\n",
         std::nullopt, "содержит пароль"},
        {"StoreBackend=postgresql\nStoreConnection=host=db password='se cret'\n", std::nullopt,
         "содержит пароль"},
        {"StoreBackend=postgresql\nStoreConnection=host=db passfile=/etc/vantel/pgpass\n",
         StoreBackend::PostgreSql, "host=db passfile=/etc/vantel/pgpass"},
        {"StoreBackend=mysql\n", std::nullopt, "StoreBackend"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        QString error;
        const QString path = Write(dir, QByteArray(kGood) + c.lines);
        const auto s = LoadDeploymentSettings(path, error);
        if (!c.backend) {
            EXPECT_FALSE(s.has_value());
            EXPECT_TRUE(error.contains(path) && error.contains(QString::fromUtf8(c.connection)))
                << error.toStdString();
            // The operator is told that there is a password, but the error does not show it.
            EXPECT_FALSE(error.contains(QStringLiteral("secret")));
            // A refused case has no settings, so the checks below, which read through s, must not
            // be reached.
            continue;
        }
        ASSERT_TRUE(s.has_value()) << error.toStdString();
        EXPECT_EQ(s->store.backend, *c.backend);
        EXPECT_EQ(s->store.connection, QString::fromUtf8(c.connection));
    }
}

}  // namespace
}  // namespace vantel
