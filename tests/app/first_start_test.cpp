// Every installation gets its own secrets at its first start, written before the database.
#include "app/deployment_settings.h"
#include "app/installation_secrets.h"
#include "app/vantel_program.h"
#include "tests/support/files.h"
#include "tests/support/message_recorder.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace vantel {
namespace {

using testing::ModeOf;
using testing::ReadAll;

// One installation: the settings file the build places, in a folder of its own.
struct Installation {
    // The copy is given mode 0644 whatever the shipped file has. A start that writes secrets
    // leaves 0600, so the mode shows whether the file was written.
    Installation() {
        QFile::copy(QStringLiteral(VANTEL_SHIPPED_INI), Ini());
        QFile::setPermissions(Ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    QString Ini() const { return dir.filePath(QStringLiteral("Vantel3.ini")); }
    // The path comes from the same Beside() call that the programs below get their files from, so
    // the tests check the very file the program makes.
    QString Db() const { return InstallationFiles::Beside(dir.path()).databaseFile; }

    // What main does before the program is built, for a portable folder.
    std::optional<DeploymentSettings> Prepare(QString& error) const {
        // A writable program folder that holds Vantel3.ini counts as portable, so the home folder
        // and the empty XDG values have no say here. When the start is refused, the caller gets
        // nullopt and the reason in error.
        const auto start = PrepareStart({dir.path(), true, dir.path(), {}, {}}, error);
        return start ? std::optional(start->settings) : std::nullopt;
    }

    // The folder is deleted together with the Installation, so a program that uses it has to be
    // declared later and thus be destroyed first.
    QTemporaryDir dir;
};

TEST(FirstStart, ShippedSettingsFileHoldsNoSecretAndTheFactoryTransportKeys) {
    QString error;
    // The shipped file is loaded directly, without PrepareStart, which would draw the missing
    // secrets and write them into it.
    const auto s = LoadDeploymentSettings(QStringLiteral(VANTEL_SHIPPED_INI), error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    EXPECT_TRUE(s->store.keyDataScrambleKey.isEmpty());
    EXPECT_TRUE(s->store.defaultProfilePassword.isEmpty());
    EXPECT_EQ(s->store.transportProfileKeyA, 0xFFFFFFFFFFFFu);  // the factory key
    EXPECT_EQ(s->store.transportProfileKeyB, 0xFFFFFFFFFFFFu);
    EXPECT_EQ(s->reader.backend, "simulated");
    EXPECT_EQ(s->store.keyDataForm, KeyDataForm::Scrambled);  // sealing is the operator's choice
}

TEST(FirstStart, DrawsOwnSecretsWritesThemPrivatelyAndTellsThePasswordOnce) {
    Installation first;
    Installation second;
    QString error;
    const auto a = first.Prepare(error);
    ASSERT_TRUE(a.has_value()) << error.toStdString();
    const auto b = second.Prepare(error);
    ASSERT_TRUE(b.has_value()) << error.toStdString();

    // Written before any database exists, private, comments kept, read back as drawn.
    EXPECT_FALSE(QFile::exists(first.Db()));
    // The copy started as 0644, so 0600 here comes from the writing of the secrets.
    EXPECT_EQ(ModeOf(first.Ini()), 0600);
    const QByteArray text = ReadAll(first.Ini());
    EXPECT_TRUE(text.contains("; Scrambles the key-data texts")) << text.constData();
    // A count of 1 shows that the empty line of the shipped file was filled in place. A value
    // added as a new line would give 2.
    EXPECT_EQ(text.count("KeyDataScrambleKey="), 1);
    // What is on disk must equal what the first start holds in memory. Otherwise the next start
    // could not read a database made with the drawn key.
    const auto reread = LoadDeploymentSettings(first.Ini(), error);
    ASSERT_TRUE(reread.has_value()) << error.toStdString();
    EXPECT_EQ(reread->store.keyDataScrambleKey, a->store.keyDataScrambleKey);
    EXPECT_EQ(reread->store.defaultProfilePassword, a->store.defaultProfilePassword);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z]{20}$"))
                    .match(QString::fromLatin1(a->store.keyDataScrambleKey))
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z]{6}$"))
                    .match(a->store.defaultProfilePassword)
                    .hasMatch());
    // Just the keys are compared: 20 letters from 52 will not coincide in practice, while a
    // six-letter password has no more than 26^6 = 308,915,776 values.
    EXPECT_NE(a->store.keyDataScrambleKey, b->store.keyDataScrambleKey);

    // The program makes the database with them and tells the password once it is made.
    testing::MessageRecorder messages;
    {
        // The program gets the settings reread from the file, not those in memory. The true in its
        // environment marks a first start. The enclosing block destroys this program before
        // another is built on the same database.
        TVantelProgram program(
            *reread, messages,
            ProgramEnvironment{
                InstallationFiles::Beside(first.dir.path()), QString(), {0, 0}, true, {}});
        program.MainWindow().show();
        // Runs the events that showing the window has queued, so the boxes are counted after them.
        QApplication::processEvents();
        ASSERT_EQ(messages.boxes.size(), 1);
        const auto& box = messages.boxes.front();
        EXPECT_TRUE(box.text.contains(a->store.defaultProfilePassword)) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(first.Ini())) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(first.Db())) << box.text.toStdString();
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(program.MainWindow().ProfileList.Count(), 2);
    }
    // The next start reads the profiles with the installation's own key and writes nothing.
    const QByteArray before = ReadAll(first.Ini());
    const auto again = first.Prepare(error);
    ASSERT_TRUE(again.has_value()) << error.toStdString();
    EXPECT_EQ(ReadAll(first.Ini()), before);
    TVantelProgram program(
        *again, messages,
        ProgramEnvironment{
            InstallationFiles::Beside(first.dir.path()), QString(), {0, 0}, false, {}});
    program.MainWindow().show();
    QApplication::processEvents();
    // Both programs share one recorder, so the count is cumulative: still 1 means that the second
    // start showed no box.
    EXPECT_EQ(messages.boxes.size(), 1);
    // Profile 2 was written by the first program and is read here by another one. Its password and
    // factory key come out right only if both used the same scramble key.
    const TSecProfile* transport = program.MainWindow().ProfileList.FindProfileById(2);
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->Password, a->store.defaultProfilePassword);
    EXPECT_EQ(transport->KeyA, 0xFFFFFFFFFFFFu);
}

TEST(FirstStart, SecretsGivenByTheOperatorAreKept) {
    Installation site;
    QFile f(site.Ini());
    // Truncate drops the shipped text but keeps the mode at 0644, so the file holds nothing but
    // the two secrets below.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[General]\nKeyDataScrambleKey=qWmRtZpXvLcNbHsKdJfG\nDefaultProfilePassword=abcdef\n");
    f.close();
    const QByteArray before = ReadAll(site.Ini());
    const auto modeBefore = ModeOf(site.Ini());
    QString error;
    const auto s = site.Prepare(error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    EXPECT_EQ(s->store.keyDataScrambleKey, "qWmRtZpXvLcNbHsKdJfG");
    EXPECT_EQ(s->store.defaultProfilePassword, "abcdef");
    EXPECT_EQ(ReadAll(site.Ini()), before);
    EXPECT_EQ(ModeOf(site.Ini()), modeBefore);  // not even written again
}

TEST(FirstStart, MissingScrambleKeyBesideADatabaseNamesFileAndSetting) {
    Installation site;
    // An empty file is enough: its presence alone rules out a first start. A newly drawn key could
    // not read the key data an existing database holds, so the start is refused.
    QFile db(site.Db());
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    db.close();
    const QByteArray before = ReadAll(site.Ini());
    QString error;
    EXPECT_FALSE(site.Prepare(error).has_value());
    EXPECT_TRUE(error.contains(site.Ini())) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("KeyDataScrambleKey"))) << error.toStdString();
    EXPECT_EQ(ReadAll(site.Ini()), before);
}

TEST(FirstStart, IniValuesAreSetInTheGeneralSectionOnly) {
    struct Case {
        const char* before;
        const char* after;
    };
    // In order: an empty value is filled in place; a commented-out Key is no match, so the new
    // line goes right below the header; lines before any header count as General; Key in [Reader]
    // stays x while " Key = " is replaced whole, spaces included; an empty text becomes the one
    // line.
    const Case cases[] = {
        {"[General]\n; note\nKey=\nOther=1\n", "[General]\n; note\nKey=v\nOther=1\n"},
        {"[General]\n;Key=old\nOther=1\n", "[General]\nKey=v\n;Key=old\nOther=1\n"},
        {"Other=1\n", "Key=v\nOther=1\n"},
        {"[Reader]\nKey=x\n[General]\n Key = \n", "[Reader]\nKey=x\n[General]\nKey=v\n"},
        {"", "Key=v\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetIniValues(c.before, {{"Key", "v"}}), QByteArray(c.after)) << c.before;
    }
}

}  // namespace
}  // namespace vantel
