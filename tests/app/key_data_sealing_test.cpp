// KeyDataForm=sealed at the start: a register still scrambled is sealed after a verified
// backup, or left whole when that fails; a sealed register under another installation key, or
// with a damaged profile, is told and left as it is.
#include "store/database_check.h"
#include "store/key_data.h"
#include "store/sealed_key_data.h"
#include "tests/support/files.h"
#include "tests/support/profile_key_data.h"
#include "tests/support/program_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <map>

namespace vantel::testing {
namespace {

constexpr std::uint64_t kKeyA = 0x0123456789AB;
constexpr std::uint64_t kKeyB = 0xBA9876543210;

// Every profile's KEYDATA column in a file, by id.
std::map<std::int64_t, QByteArray> KeyDataRows(const QString& file) {
    SqliteConnection c(file, false, true);
    std::map<std::int64_t, QByteArray> rows;
    StoreStatement q(c, "SELECT ID_PROF, KEYDATA FROM Profiles");
    while (q.Step()) {
        rows[q.Int(0)] = q.Text(1);
    }
    return rows;
}

class SealingAtStart : public ProgramFixture {
protected:
    // The built-in profiles, one of the operator's with a Cyrillic password, and its cards, in
    // the form the settings give.
    void PrepareRegister() {
        PrepareDatabase([](TProfileDatabase& db) {
            ASSERT_EQ(db.Profiles().AddProfile(QStringLiteral("Склад"), 7, QStringLiteral("пароль"),
                                               kKeyA, kKeyB, 2, 1, 0xB1B2B3B4B5B6, 0, 0),
                      3);
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(db.Cards().InsertCard(3, 0, 0x04A1B2C3 + i, 4096 + i), 0);
            }
        });
    }
    // The key-data items of every profile as a program with these settings reads the file.
    std::map<std::int32_t, QByteArray> ProfilesInFile() {
        TProfileDatabase db(store);
        db.OpenProfileDatabase(DbPath());
        return KeyDataOfProfiles(db);
    }
    QStringList Backups() const {
        return QDir(dir.filePath(QStringLiteral("backups"))).entryList(QDir::Files);
    }
    QString BackupPath(const QString& name) const {
        return dir.filePath(QStringLiteral("backups/") + name);
    }
    const MessageService::Box& OnlyBox() const {
        EXPECT_EQ(messages.boxes.size(), 1) << messages.Texts().join('\n').toStdString();
        return messages.boxes.front();
    }
};

TEST_F(SealingAtStart, SealsAScrambledRegisterAfterAVerifiedBackupAndTheProfilesKeepTheirKeys) {
    PrepareRegister();
    const auto profiles = ProfilesInFile();
    ASSERT_EQ(profiles.size(), 3u);
    const auto scrambled = KeyDataRows(DbPath());
    store.keyDataForm = KeyDataForm::Sealed;
    Start();

    // The copy was made first: the register as it was, verified, readable with this key.
    ASSERT_EQ(Backups().size(), 1) << Backups().join(' ').toStdString();
    const QString backup = BackupPath(Backups().front());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Vantel3-before-sealing-\\d{4}-\\d{2}-\\d{2}-"
                                                  "\\d{4}\\.db3$"))
                    .match(Backups().front())
                    .hasMatch())
        << Backups().front().toStdString();
    const DatabaseCheck copy = CheckDatabaseFile(backup, store.keyDataScrambleKey);
    EXPECT_TRUE(copy.Good()) << copy.detail.toStdString();
    EXPECT_EQ(copy.RowsOf(QStringLiteral("Cards")), 3);
    EXPECT_EQ(KeyDataRows(backup), scrambled);
    EXPECT_EQ(ModeOf(backup), 0600);

    const MessageService::Box& box = OnlyBox();
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_TRUE(box.text.contains(backup)) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(DbPath())) << box.text.toStdString();

    // No row holds the scrambled hex any more.
    const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    for (const auto& [id, text] : KeyDataRows(DbPath())) {
        EXPECT_TRUE(IsSealedKeyData(text)) << id << ": " << text.constData();
        EXPECT_FALSE(hex.match(QString::fromLatin1(text)).hasMatch()) << id;
        EXPECT_NE(text, scrambled.at(id)) << id;
    }
    // The same keys and passwords, in the running program and read back from the file; the
    // operator's password still activates the profile.
    ASSERT_EQ(Main().ProfileList.Count(), 3);
    for (const auto& [id, items] : profiles) {
        ASSERT_NE(Main().ProfileList.FindProfileById(id), nullptr) << id;
        EXPECT_EQ(Main().ProfileList.FindProfileById(id)->FormatKeyData(), items) << id;
    }
    EXPECT_EQ(ProfilesInFile(), profiles);
    SelectProfile(3);
    AnswerPassword(QStringLiteral("пароль"));
    Action("actProfActivate")->trigger();
    EXPECT_TRUE(ProfileStatus().contains(QStringLiteral("(АКТИВЕН)")))
        << ProfileStatus().toStdString();

    // The next start has nothing left to seal.
    program.reset();
    messages.boxes.clear();
    Start();
    EXPECT_TRUE(messages.boxes.isEmpty()) << messages.Texts().join('\n').toStdString();
    EXPECT_EQ(Backups().size(), 1);
    EXPECT_EQ(Main().ProfileList.Count(), 3);
}

TEST_F(SealingAtStart, ACommitRefusedLeavesEveryRowScrambledAndTheProgramGoesOn) {
    PrepareRegister();
    const auto scrambled = KeyDataRows(DbPath());
    store.keyDataForm = KeyDataForm::Sealed;
    // Another program holds a read of the register, so the commit cannot have the file to itself.
    SqliteConnection reader(DbPath(), false);
    reader.Execute("BEGIN");
    StoreStatement(reader, "SELECT count(*) FROM Profiles").Step();
    Start();
    reader.Execute("ROLLBACK");

    const MessageService::Box& box = OnlyBox();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(box.text.contains(QStringLiteral("не зашифрованы"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("Ни один профиль не изменен")))
        << box.text.toStdString();
    ASSERT_EQ(Backups().size(), 1);
    EXPECT_TRUE(box.text.contains(BackupPath(Backups().front()))) << box.text.toStdString();
    EXPECT_EQ(KeyDataRows(DbPath()), scrambled);
    // The program works on with the scrambled key data.
    EXPECT_TRUE(program->Database().IsOpen());
    EXPECT_EQ(Find<QComboBox>("cbProfiles")->count(), 3);
    EXPECT_EQ(ProfilesInFile().at(3), Main().ProfileList.FindProfileById(3)->FormatKeyData());
}

TEST_F(SealingAtStart, AnotherInstallationKeyIsToldAndNothingIsChanged) {
    store.keyDataForm = KeyDataForm::Sealed;
    PrepareRegister();
    const QByteArray file = ReadAll(DbPath());
    store.keyDataScrambleKey = "ZyXwVuTsRqPoNmLkJiHg";
    Start();

    const MessageService::Box& box = OnlyBox();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    for (const QString& told :
         {QStringLiteral("KeyDataScrambleKey"), InstallationFiles::Beside(dir.path()).settingsFile,
          DbPath(), QStringLiteral("ничего в базе данных не изменила")}) {
        EXPECT_TRUE(box.text.contains(told))
            << told.toStdString() << " in " << box.text.toStdString();
    }
    EXPECT_FALSE(program->Database().IsOpen());
    EXPECT_EQ(Main().ProfileList.Count(), 0);
    EXPECT_EQ(Find<QComboBox>("cbProfiles")->count(), 0);
    EXPECT_EQ(ReadAll(DbPath()), file);
    EXPECT_TRUE(Backups().isEmpty());
}

TEST_F(SealingAtStart, AProfileWhoseSealedKeyDataDoNotOpenIsNamedAndLeftOut) {
    store.keyDataForm = KeyDataForm::Sealed;
    PrepareRegister();
    // The transport profile's text copied into the operator's profile's row.
    SqliteConnection(DbPath(), false)
        .Execute(
            "UPDATE Profiles SET KEYDATA = (SELECT KEYDATA FROM Profiles WHERE ID_PROF = 2) "
            "WHERE ID_PROF = 3");
    const QByteArray file = ReadAll(DbPath());
    Start();

    const MessageService::Box& box = OnlyBox();
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_TRUE(box.text.contains(QStringLiteral("\"Склад\" (номер 3)"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(DbPath())) << box.text.toStdString();
    EXPECT_EQ(Main().ProfileList.Count(), 2);
    EXPECT_EQ(Main().ProfileList.FindProfileById(3), nullptr);
    EXPECT_TRUE(program->Database().IsOpen());
    EXPECT_EQ(ReadAll(DbPath()), file);
}

}  // namespace
}  // namespace vantel::testing
