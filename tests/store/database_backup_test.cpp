// Copies of the register taken while it is in use, and the checks a copy must pass before it
// counts as a backup or may replace the register.
#include "store/database_backup.h"
#include "store/database_check.h"
#include "store/database_restore.h"
#include "store/sqlite_connection.h"
#include "store/store_error.h"
#include "tests/support/database_copies.h"
#include "tests/support/store_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vantel::testing {
namespace {

using Failed = DatabaseCheck::Failed;

class DatabaseBackupTest : public StoreFixture {
protected:
    void SetUp() override {
        MakeRegister(Path(), 300);
        Open();
    }
    QString Target() const { return dir.filePath(QStringLiteral("copy.db3")); }
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
};

TEST_F(DatabaseBackupTest, CopyOfARegisterInUseHoldsWhatTheRegisterHeldWhenItEnded) {
    // Cards are registered between the steps of the copy; they reach it, and the rows compared
    // are the register's at the moment the copy ended.
    int written = 0;
    BackupOptions options;
    options.pagesPerStep = 1;
    options.cancelled = [&] {
        // The copy is owner-only from the moment it exists, and not under its name yet.
        const QStringList partial =
            QDir(dir.path()).entryList({QStringLiteral("copy.db3.partial-*")}, QDir::Files);
        EXPECT_EQ(partial.size(), 1);
        for (const QString& name : partial) {
            EXPECT_EQ(ModeOf(dir.filePath(name)), 0600);
        }
        EXPECT_FALSE(QFileInfo::exists(Target()));
        // The file has more pages than this, so all of these land while the copy goes on.
        if (written < 5) {
            EXPECT_EQ(db.Cards().InsertCard(2, 0, 0x05000000 + written, 10000 + written), 0);
            ++written;
        }
        return false;
    };
    const DatabaseCheck check = BackUpDatabase(db, Target(), options);
    ASSERT_TRUE(check.Good()) << check.detail.toStdString();
    EXPECT_EQ(check.RowsOf(QStringLiteral("Cards")), 305);
    EXPECT_EQ(check.RowsOf(QStringLiteral("Profiles")), 2);
    EXPECT_EQ(check.RowsOf(QStringLiteral("CardClaims")), 0);  // every table is counted
    EXPECT_EQ(ModeOf(Target()), 0600);
    EXPECT_EQ(Files(), (QStringList{"Vantel3.db3", "copy.db3"}));
    EXPECT_TRUE(CheckDatabaseFile(Target(), TestStoreSettings().keyDataScrambleKey).Good());
}

TEST_F(DatabaseBackupTest, AFailedCopyLeavesNoFileThatLooksLikeABackup) {
    const QByteArray database = ReadAll(Path());
    struct Case {
        const char* what;
        QString target;
        std::function<bool()> cancelled;
        Failed failed;
    };
    const Case cases[] = {
        {"the database itself", Path(), {}, Failed::Copy},
        {"a folder that does not exist",
         dir.filePath(QStringLiteral("none/copy.db3")),
         {},
         Failed::Copy},
        {"cut off while copying", Target(), [] { return true; }, Failed::Copy},
        // The whole file goes in one step; the next question comes from the check.
        {"cut off while checking", Target(), [calls = 0]() mutable { return ++calls > 1; },
         Failed::Open},
    };
    for (const Case& c : cases) {
        BackupOptions options;
        options.pagesPerStep = -1;
        options.cancelled = c.cancelled;
        const DatabaseCheck check = BackUpDatabase(db, c.target, options);
        EXPECT_EQ(check.failed, c.failed) << c.what << ": " << check.detail.toStdString();
        EXPECT_FALSE(check.detail.isEmpty()) << c.what;
        EXPECT_EQ(Files(), QStringList{"Vantel3.db3"}) << c.what;
        EXPECT_EQ(ReadAll(Path()), database) << c.what;
    }
    // The register still works.
    EXPECT_EQ(db.Cards().InsertCard(2, 0, 0x06000000, 20000), 0);
}

TEST(DatabaseCheckTest, NamesTheFirstCheckACandidateFails) {
    QTemporaryDir dir;
    const QByteArray key = TestStoreSettings().keyDataScrambleKey;
    StoreSettings otherKey = TestStoreSettings();
    otherKey.keyDataScrambleKey = "ZyXwVuTsRqPoNmLkJiHg";
    StoreSettings sealed = TestStoreSettings();
    sealed.keyDataForm = KeyDataForm::Sealed;
    StoreSettings otherKeySealed = otherKey;
    otherKeySealed.keyDataForm = KeyDataForm::Sealed;
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        Failed failed;
    };
    const Case cases[] = {
        {"good", [](const QString& p) { MakeRegister(p, 50); }, Failed::Nothing},
        {"missing", [](const QString&) {}, Failed::Open},
        {"text file", [](const QString& p) { WriteFile(p, "not a database at all"); },
         Failed::Integrity},
        {"header damaged",
         [](const QString& p) {
             MakeRegister(p, 50);
             DamageFile(p, Damage::Header);
         },
         Failed::Integrity},
        {"table page zeroed",
         [](const QString& p) {
             MakeRegister(p, 50);
             DamageFile(p, Damage::TablePage);
         },
         Failed::Integrity},
        {"no Cards table",
         [](const QString& p) {
             MakeRegister(p, 0);
             SqliteConnection(p, false).Execute("DROP TABLE Cards");
         },
         Failed::Tables},
        {"another installation's key", [&](const QString& p) { MakeRegister(p, 5, otherKey); },
         Failed::ScrambleKey},
        {"sealed", [&](const QString& p) { MakeRegister(p, 5, sealed); }, Failed::Nothing},
        {"sealed with another installation's key",
         [&](const QString& p) { MakeRegister(p, 5, otherKeySealed); }, Failed::ScrambleKey},
        {"sealed text moved to another row",
         [&](const QString& p) {
             MakeRegister(p, 5, sealed);
             SqliteConnection(p, false).Execute(
                 "UPDATE Profiles SET KEYDATA = (SELECT KEYDATA FROM Profiles WHERE ID_PROF = 2) "
                 "WHERE ID_PROF = 1");
         },
         Failed::KeyData},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        c.make(path);
        const QByteArray before = QFileInfo::exists(path) ? ReadAll(path) : QByteArray();
        const DatabaseCheck check = CheckDatabaseFile(path, key);
        EXPECT_EQ(check.failed, c.failed) << c.name << ": " << check.detail.toStdString();
        EXPECT_EQ(check.Good(), check.detail.isEmpty()) << c.name;
        if (QFileInfo::exists(path)) {
            EXPECT_EQ(ReadAll(path), before) << c.name << " was changed by the check";
        }
    }
    // Without a key only the file itself is checked.
    const QString foreign = dir.filePath(QStringLiteral("another installation's key"));
    const DatabaseCheck plain = CheckDatabaseFile(foreign);
    EXPECT_TRUE(plain.Good());
    EXPECT_EQ(plain.RowsOf(QStringLiteral("Cards")), 5);
}

// Numbers handed out after a copy was made are claimed in the copy before it replaces the file.
TEST_F(DatabaseBackupTest, NumbersTheCopyLacksAreClaimedInItAllOrNothing) {
    ASSERT_TRUE(BackUpDatabase(db, Target()).Good());
    // After the copy: two cards, a number claimed for a card whose writing was cut off, a card of
    // a profile the file does not know (its sector is not known), and a card known by its serial.
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 0x05000001, 4396), 0);
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 0x05000002, 4397), 0);
    ASSERT_EQ(db.Cards().ClaimCardNumber().Value(), 4398);
    Exec(
        "INSERT INTO Cards (PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) VALUES (77, '1', "
        "83886083, 4399, 0)");  // 0x05000003, a row another tool left
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 0x05000004, 0), 0);
    const TNumbersAfterCopy counted = db.Cards().NumbersMissingFromCopy(Path(), Target());
    EXPECT_EQ(counted.Cards, 3);
    EXPECT_EQ(counted.Claims, 1);

    // A refused write leaves the copy as it was.
    const char* refuse =
        "CREATE TRIGGER refuse BEFORE INSERT ON CardJournal BEGIN SELECT RAISE(ABORT, 'no'); END";
    SqliteConnection(Target(), false).Execute(refuse);
    const QByteArray unchanged = ReadAll(Target());
    EXPECT_FALSE(db.Cards().CarryNumbersIntoCopy(Path(), Target()));
    EXPECT_EQ(ReadAll(Target()), unchanged);
    SqliteConnection(Target(), false).Execute("DROP TRIGGER refuse");

    const std::optional<TNumbersAfterCopy> carried =
        db.Cards().CarryNumbersIntoCopy(Path(), Target()).Optional();
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->Cards, 3);
    EXPECT_EQ(carried->Claims, 1);
    TProfileDatabase restored(TestStoreSettings());
    restored.OpenProfileDatabase(Target());
    QStringList claims;
    for (const TCardClaim& c : restored.Cards().CardClaims()) {
        claims << QString::number(c.CardNumber) +
                      (c.Serial ? QStringLiteral("@%1/%2").arg(*c.Serial, 0, 16).arg(*c.Sector)
                                : QString());
    }
    EXPECT_EQ(claims.join(' '), "4396@5000001/1 4397@5000002/1 4398 4399");
    EXPECT_EQ(restored.Cards().NextCardNumber(), 4400);
    const std::vector<TJournalRow> history = restored.Journal().CardHistory(0x05000001);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Operation, "restore_carry_over");
    EXPECT_EQ(history[0].CardNumber, 4396);
    EXPECT_EQ(Scalar("SELECT count(*) FROM CardJournal"), 0);  // the file itself is not written
    EXPECT_EQ(restored.Cards().NumbersMissingFromCopy(Path(), Target()).Cards, 0);

    // A file that does not read cannot say what it holds.
    const QString damaged = dir.filePath(QStringLiteral("damaged.db3"));
    ASSERT_TRUE(QFile::copy(Path(), damaged));
    DamageFile(damaged, Damage::Header);
    EXPECT_THROW(db.Cards().NumbersMissingFromCopy(damaged, Target()), StoreError);
}

TEST(DatabaseRestoreTest, TheReplacedFileIsKeptBesideItUnderAFreeName) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Vantel3.db3"));
    const QDateTime now(QDate(2026, 12, 15), QTime(21, 30));
    WriteFile(file, "old register");
    QString kept;
    for (const char* copy : {"copy one", "copy two"}) {
        const QString copyFile = dir.filePath(QStringLiteral("copy"));
        WriteFile(copyFile, copy);
        const QByteArray replaced = ReadAll(file);
        kept = ReplaceDatabaseFile(copyFile, file, now);
        EXPECT_EQ(ReadAll(file), QByteArray(copy));
        EXPECT_EQ(ReadAll(kept), replaced);
        EXPECT_FALSE(QFileInfo::exists(copyFile));
    }
    EXPECT_EQ(kept, file + QStringLiteral(".before-restore-2026-12-15-2130-2"));
    EXPECT_EQ(ReadAll(file + QStringLiteral(".before-restore-2026-12-15-2130")), "old register");
}

TEST(DatabaseRestoreTest, AJournalLeftBesideTheOldFileGoesWithIt) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Vantel3.db3"));
    const QString copy = dir.filePath(QStringLiteral("copy"));
    WriteFile(file, "old register");
    WriteFile(file + QStringLiteral("-journal"), "old journal");
    WriteFile(copy, "copy");
    const QString kept = ReplaceDatabaseFile(copy, file, QDateTime::currentDateTime());
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-journal")));
    EXPECT_EQ(ReadAll(kept + QStringLiteral("-journal")), "old journal");
    EXPECT_EQ(ReadAll(file), "copy");
}

}  // namespace
}  // namespace vantel::testing
