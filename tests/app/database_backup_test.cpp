// Backups of the register taken from the running program, restoring one, a damaged register
// at start, and the daily backup.
#include "store/daily_backups.h"
#include "store/database_check.h"
#include "tests/support/database_copies.h"
#include "tests/support/files.h"
#include "tests/support/program_fixture.h"

#include <QDir>
#include <QTableView>

namespace vantel::testing {
namespace {

// Drives the backup and restore commands as an operator would. Answers to file dialogs and message
// boxes are queued beforehand, the menu action is triggered, and the boxes recorded in messages
// are then compared with what is on disk.
class DatabaseBackupCommands : public ProgramFixture {
protected:
    // The path has to be queued before the trigger, because the command asks for it while
    // trigger() runs.
    void TriggerBackup(const QString& target) {
        files.answers.push_back(target);
        Action("actDatabaseBackup")->trigger();
    }
    void TriggerRestore(const QString& copy) {
        files.answers.push_back(copy);
        Action("actDatabaseRestore")->trigger();
    }
    QString CopyPath(const char* name) const { return copies.filePath(QString::fromLatin1(name)); }
    // Folders are listed as well as files, so a temporary file or folder left beside the database
    // makes a comparison fail. The names are sorted, so lists can be compared directly.
    QStringList DatabaseFolder() const {
        return QDir(dir.path())
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Counts what the window's table shows; the tests set this against Scalar(), which asks the
    // database.
    int CardsShown() { return Find<QTableView>("lvCardsDetail")->model()->rowCount(); }
    // At least one box must have been shown, since back() on an empty list is undefined.
    const MessageService::Box& LastBox() const { return messages.boxes.back(); }

    // Kept apart from dir, so that making a copy does not change what DatabaseFolder() lists.
    QTemporaryDir copies;  // where the operator keeps copies
};

TEST_F(DatabaseBackupCommands, BackupOfTheRunningRegisterIsVerifiedAndPrivate) {
    PrepareDatabase([](TProfileDatabase& db) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(db.Cards().InsertCard(2, 0, 0x04A1B2C3 + i, 4096 + i), 0);
        }
    });
    Start();
    const QString target = CopyPath("today.db3");
    TriggerBackup(target);

    // The name offered is beside the database, dated.
    ASSERT_EQ(files.offered.size(), 1);
    EXPECT_TRUE(files.offered[0].startsWith(dir.filePath(QStringLiteral("Vantel3-"))))
        << files.offered[0].toStdString();
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(LastBox().icon, QMessageBox::Information);
    EXPECT_TRUE(LastBox().text.contains(target)) << LastBox().text.toStdString();
    EXPECT_TRUE(LastBox().text.contains(QStringLiteral("Cards: 3")))
        << LastBox().text.toStdString();
    // The test inserts no profiles; these two are in the register from the beginning.
    EXPECT_TRUE(LastBox().text.contains(QStringLiteral("Profiles: 2")));
    // The copy holds the register's key data, so nobody but its owner may read or write it.
    EXPECT_EQ(ModeOf(target), 0600);
    // The copy is checked again here, independently of the message, and with this installation's
    // key, so its key data has to match as well as its structure.
    const DatabaseCheck copy = CheckDatabaseFile(target, TestStoreSettings().keyDataScrambleKey);
    EXPECT_TRUE(copy.Good()) << copy.detail.toStdString();
    EXPECT_EQ(copy.RowsOf(QStringLiteral("Cards")), 3);
    EXPECT_TRUE(Action("actDatabaseBackup")->isEnabled());

    // A failure says what failed and leaves no file of that name.
    const QString nowhere = copies.filePath(QStringLiteral("missing/today.db3"));
    // The folder "missing" does not exist, so the file cannot be created.
    TriggerBackup(nowhere);
    EXPECT_EQ(LastBox().icon, QMessageBox::Critical);
    EXPECT_TRUE(LastBox().text.contains(nowhere)) << LastBox().text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

TEST_F(DatabaseBackupCommands, ACopyThatFailsACheckReplacesNothing) {
    // Registers made with another key are sound as databases, but their key data cannot be used
    // here. The second variant stores that data sealed, so the wrong key has to be noticed in that
    // form too.
    StoreSettings otherKey = TestStoreSettings();
    otherKey.keyDataScrambleKey = "ZyXwVuTsRqPoNmLkJiHg";
    StoreSettings otherKeySealed = otherKey;
    otherKeySealed.keyDataForm = KeyDataForm::Sealed;
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* told;  // what the operator reads of the failed check
    };
    // A file with a damaged table page still has a good header, so opening it is not proof enough
    // and its contents have to be checked. The last case makes no file at all.
    const Case cases[] = {
        {"header.db3",
         [](const QString& p) {
             MakeRegister(p, 20);
             DamageFile(p, Damage::Header);
         },
         "поврежден"},
        {"page.db3",
         [](const QString& p) {
             MakeRegister(p, 20);
             DamageFile(p, Damage::TablePage);
         },
         "поврежден"},
        {"other-installation.db3", [&](const QString& p) { MakeRegister(p, 20, otherKey); },
         "KeyDataScrambleKey"},
        {"other-installation-sealed.db3",
         [&](const QString& p) { MakeRegister(p, 20, otherKeySealed); }, "KeyDataScrambleKey"},
        {"missing.db3", [](const QString&) {}, "не открывается"},
    };
    Start();
    // Both snapshots are taken after Start(), so that anything the start itself writes is already
    // in them. They are taken once, and no case may change the folder or a byte of the database.
    const QStringList folder = DatabaseFolder();
    const QByteArray database = ReadAll(DbPath());
    for (const Case& c : cases) {
        const QString copy = CopyPath(c.name);
        c.make(copy);
        // Cleared for each case, so that the single box counted below belongs to this restore. A
        // second box would mean that the operator was asked to confirm a copy already known to be
        // bad.
        messages.boxes.clear();
        TriggerRestore(copy);
        ASSERT_EQ(messages.boxes.size(), 1) << c.name;  // no question asked
        EXPECT_EQ(LastBox().icon, QMessageBox::Critical) << c.name;
        EXPECT_TRUE(LastBox().text.contains(QString::fromUtf8(c.told)))
            << c.name << ": " << LastBox().text.toStdString();
        EXPECT_TRUE(LastBox().text.contains(copy)) << c.name;
        EXPECT_EQ(ReadAll(DbPath()), database) << c.name;
        EXPECT_EQ(DatabaseFolder(), folder) << c.name;
    }
    // After all the refusals the program still works with its own register, both in the window and
    // in the database.
    EXPECT_EQ(Main().ProfileList.Count(), 2);
    EXPECT_EQ(Scalar("SELECT count(*) FROM Profiles"), 2);
}

TEST_F(DatabaseBackupCommands, RestoreReplacesTheFileKeepsTheOldOneAndShowsTheRestoredCards) {
    PrepareDatabase(
        [](TProfileDatabase& db) { EXPECT_EQ(db.Cards().InsertCard(2, 0, 0x04A1B2C3, 4096), 0); });
    Start();
    const QString copy = CopyPath("copy.db3");
    TriggerBackup(copy);
    ASSERT_TRUE(QFileInfo::exists(copy));
    // Work after the backup: two more cards, and the transport profile activated.
    ASSERT_EQ(program->Database().Cards().InsertCard(2, 0, 0x04A1B2C4, 4097), 0);
    ASSERT_EQ(program->Database().Cards().InsertCard(2, 0, 0x04A1B2C5, 4098), 0);
    // Queued before the command, which asks for the password while it runs.
    AnswerPassword(QStringLiteral("abcdef"));
    Command("actProfActivate");
    ASSERT_TRUE(ProfileStatus().contains(QStringLiteral("(АКТИВЕН)")));
    ClickLink("lblGoToCardsPage");
    // One card from before the backup and two from after it. The copy holds only the first, so 3
    // and 1 tell the two registers apart from here on.
    ASSERT_EQ(CardsShown(), 3);
    // Serves twice: after a declined restore the database must still have these bytes, and after
    // an accepted one the file set aside must have them.
    const QByteArray replaced = ReadAll(DbPath());

    // Declined: nothing changes.
    messages.answers = {QMessageBox::No};
    TriggerRestore(copy);
    EXPECT_EQ(LastBox().icon, QMessageBox::Question);
    // The question gives the count of the copy, 1, and not the 3 cards of the running register.
    EXPECT_TRUE(LastBox().text.contains(QStringLiteral("Cards: 1")))
        << LastBox().text.toStdString();
    EXPECT_EQ(ReadAll(DbPath()), replaced);
    EXPECT_EQ(DatabaseFolder(), QStringList{"Vantel3.db3"});

    // Assigned, not appended, so no earlier answer can be taken for this question.
    messages.answers = {QMessageBox::Yes};
    TriggerRestore(copy);
    EXPECT_EQ(LastBox().icon, QMessageBox::Information) << LastBox().text.toStdString();
    // The end of the name varies from run to run, so the file is found by its fixed beginning.
    const QStringList kept =
        QDir(dir.path()).entryList({QStringLiteral("Vantel3.db3.before-restore-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(LastBox().text.contains(dir.filePath(kept[0]))) << LastBox().text.toStdString();
    // The replaced register is kept byte for byte, with the two later cards in it, so the restore
    // can itself be undone.
    EXPECT_EQ(ReadAll(dir.filePath(kept[0])), replaced);
    EXPECT_EQ(ModeOf(DbPath()), 0600);
    EXPECT_EQ(DatabaseFolder(), (QStringList{"Vantel3.db3", kept[0]}));

    // The window shows the restored register; the profiles must be activated again.
    EXPECT_EQ(CardsShown(), 1);
    EXPECT_EQ(Scalar("SELECT count(*) FROM Cards"), 1);
    EXPECT_EQ(Main().ProfileList.Count(), 2);
    // The profile activated before the restore is inactive again: an activation does not carry
    // over to the register that replaces it.
    EXPECT_TRUE(ProfileStatus().contains(QStringLiteral("(не активен)")))
        << ProfileStatus().toStdString();
    // And the register takes new cards.
    EXPECT_EQ(program->Database().Cards().InsertCard(2, 0, 0x04A1B2C6, 4099), 0);
}

TEST_F(DatabaseBackupCommands, NumbersHandedOutAfterTheCopyStayTakenOnceItIsRestored) {
    PrepareDatabase(
        [](TProfileDatabase& db) { EXPECT_EQ(db.Cards().InsertCard(2, 0, 0x04A1B2C3, 4096), 0); });
    Start();
    const QString copy = CopyPath("copy.db3");
    TriggerBackup(copy);
    ASSERT_TRUE(QFileInfo::exists(copy));
    // After the backup: cards 4097 and 4098, and 4099 claimed for a card whose writing was cut.
    TProfileDatabase& db = program->Database();
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 0x04A1B2C4, 4097), 0);
    ASSERT_EQ(db.Cards().InsertCard(2, 0, 0x04A1B2C5, 4098), 0);
    // A claim takes the next number, 4099 after 4098, without adding a card row. Such a number may
    // already be on a card, so it must not be lost with the replaced file.
    ASSERT_EQ(db.Cards().ClaimCardNumber().Value(), 4099);

    // Yes answers the restore question and Ok the box about unfinished cards.
    messages.answers = {QMessageBox::Yes, QMessageBox::Ok};
    TriggerRestore(copy);
    // The question, the left claims named by the reload, and the outcome.
    ASSERT_EQ(messages.boxes.size(), 4);
    // Box 0 is the outcome of the backup made above, so the question is box 1.
    const MessageService::Box& question = messages.boxes[1];
    EXPECT_EQ(question.icon, QMessageBox::Question);
    // The two are 4097 and 4098, which have card rows in the running register but not in the copy.
    // The claim 4099 is counted separately in the next check.
    EXPECT_TRUE(question.text.contains(
        QStringLiteral("Карт, внесенных в БД после того, как копия была сделана: 2. В копии их "
                       "нет, но их номера останутся занятыми")))
        << question.text.toStdString();
    EXPECT_TRUE(question.text.contains(QStringLiteral("но не внесенных в БД: 1.")))
        << question.text.toStdString();
    EXPECT_EQ(messages.boxes[2].title, QStringLiteral("Незавершенная запись карт"));
    // 0x1001 is 4097, the first card that the copy lacks, shown with the serial it was inserted
    // with.
    EXPECT_TRUE(
        messages.boxes[2].text.contains(QStringLiteral("0x00000000001001: карта "
                                                       "0x00000004A1B2C4")))
        << messages.boxes[2].text.toStdString();
    EXPECT_EQ(LastBox().icon, QMessageBox::Information);
    // Three numbers: the two inserted cards and the one claim.
    EXPECT_TRUE(LastBox().text.contains(
        QStringLiteral("Номера, выданные после того, как копия была сделана (3), остаются "
                       "занятыми.")))
        << LastBox().text.toStdString();

    // The restored register hands out none of them again; the cards it lacks are explained by
    // the card check and named at start.
    EXPECT_EQ(Scalar("SELECT count(*) FROM Cards"), 1);
    // The copy's own highest number is 4096, so without the carried-over claims 4097 would be
    // handed out a second time. The reference db is still good because the restore reopens the
    // same database object.
    EXPECT_EQ(db.Cards().NextCardNumber(), 4100);
    const std::vector<TCardClaim> claims = db.Cards().CardClaims();
    ASSERT_EQ(claims.size(), 3u);
    EXPECT_EQ(claims[0].Serial, 0x04A1B2C4);
    EXPECT_EQ(claims[0].Sector, 1);
    EXPECT_EQ(claims[1].Serial, 0x04A1B2C5);
    // 4099 was claimed without a card, so it has no serial to carry over, while the two inserted
    // cards keep theirs.
    EXPECT_FALSE(claims[2].Serial);
    // The journal gets one row for each number carried over.
    EXPECT_EQ(Scalar("SELECT count(*) FROM CardJournal WHERE OPERATION = 'restore_carry_over'"), 3);
}

class DamagedAtStart : public DatabaseBackupCommands,
                       public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedAtStart, NamesTheFileSaysNothingChangedAndWhereTheLatestBackupIs) {
    // Both rounds use the same database path, so each begins by clearing away what the last one
    // left.
    for (const bool withBackups : {false, true}) {
        SCOPED_TRACE(withBackups ? "with daily backups" : "without backups");
        // The program goes first, so that it no longer has the database open when the file is
        // removed and made anew.
        program.reset();
        messages.boxes.clear();
        QFile::remove(DbPath());
        MakeRegister(DbPath(), 7);
        QString latest;
        if (withBackups) {
            MakeBackupsFolder(DbPath());
            // Made out of order on purpose: the copy from yesterday is the latest, yet the one
            // from two days ago is written last. Choosing by creation order would name the wrong
            // file.
            for (const int daysAgo : {3, 1, 2}) {
                const QString name =
                    DailyBackupName(DbPath(), QDate::currentDate().addDays(-daysAgo));
                QFile::copy(DbPath(), name);
                if (daysAgo == 1) {
                    latest = name;
                }
            }
        }
        // Damage comes after the copies are made, so the backups are good and only the running
        // register is broken.
        DamageFile(DbPath(), GetParam());
        const QByteArray damaged = ReadAll(DbPath());
        Start();

        // One box only: the damage may not set off further errors from parts of the program that
        // find no register.
        ASSERT_EQ(messages.boxes.size(), 1) << messages.Texts().join("\n").toStdString();
        const MessageService::Box& box = LastBox();
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(box.text.contains(DbPath())) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("ничего"))) << box.text.toStdString();
        if (withBackups) {
            EXPECT_TRUE(box.text.contains(latest)) << box.text.toStdString();
        } else {
            EXPECT_TRUE(box.text.contains(QStringLiteral("копий"))) << box.text.toStdString();
            EXPECT_TRUE(box.text.contains(BackupsFolder(DbPath()))) << box.text.toStdString();
        }
        // The message says that nothing was changed, and the bytes prove it. The damaged file may
        // still be of use for a recovery.
        EXPECT_EQ(ReadAll(DbPath()), damaged);
        // The program stays up with the database closed and no profiles, which is the state the
        // restore below has to work from.
        EXPECT_FALSE(program->Database().IsOpen());
        EXPECT_EQ(Main().ProfileList.Count(), 0);

        if (withBackups) {
            // The way back: the latest backup replaces the damaged file.
            messages.answers = {QMessageBox::Yes};
            TriggerRestore(latest);
            EXPECT_EQ(LastBox().icon, QMessageBox::Information) << LastBox().text.toStdString();
            // A file that does not read cannot say which numbers it handed out: asked first.
            if (GetParam() == Damage::Header) {
                // The outcome is the last box, so the question is the one before it. It is a
                // warning here because numbers given out after the backup cannot be read from the
                // damaged file and carried over.
                const MessageService::Box& question = messages.boxes[messages.boxes.size() - 2];
                EXPECT_EQ(question.icon, QMessageBox::Warning);
                EXPECT_TRUE(question.text.contains(
                    QStringLiteral("могут быть выданы другим картам еще раз")))
                    << question.text.toStdString();
            }
            // The restore opens the register in the running program; no new start is needed.
            EXPECT_TRUE(program->Database().IsOpen());
            EXPECT_EQ(Main().ProfileList.Count(), 2);
            EXPECT_EQ(Scalar("SELECT count(*) FROM Cards"), 7);
            // The dialogs that borrow the list have it, as after a good start.
            EXPECT_EQ(program->MasterCardDialog().ProfileList, &Main().ProfileList);
            EXPECT_EQ(program->ChangeProfileDialog().ProfileList, &Main().ProfileList);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedAtStart,
                         ::testing::Values(Damage::Header, Damage::TablePage));

// The settings are made in SetUp() because they must be in place before a test calls Start().
class DailyBackup : public DatabaseBackupCommands {
protected:
    void SetUp() override {
        dailyBackup = true;
        timings = {0, 0, 0};
    }
    // Day(0) is the name of today's backup, Day(1) that of yesterday's.
    QString Day(int daysAgo) const {
        return DailyBackupName(DbPath(), QDate::currentDate().addDays(-daysAgo));
    }
    QStringList Backups() const {
        return QDir(BackupsFolder(DbPath())).entryList(QDir::Files, QDir::Name);
    }
};

TEST_F(DailyBackup, FirstStartOfTheDayKeepsTheLastSevenAndASecondStartMakesNone) {
    PrepareDatabase(
        [](TProfileDatabase& db) { EXPECT_EQ(db.Cards().InsertCard(2, 0, 0x04A1B2C3, 4096), 0); });
    MakeBackupsFolder(DbPath());
    // Seven older copies and today's make eight, one more than is kept. Day(7) has to go, which
    // leaves Day(0) to Day(6).
    for (int daysAgo = 1; daysAgo <= 7; ++daysAgo) {
        WriteFile(Day(daysAgo), "an older copy");
    }
    // Not named like a backup, so it must neither be deleted nor count towards the seven.
    WriteFile(QDir(BackupsFolder(DbPath())).filePath(QStringLiteral("notes.txt")), "mine");
    Start();
    // The backup is made after Start() has returned, so the event loop has to run for it. The
    // removal of the oldest copy is waited for separately, since it may come later than the new
    // file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Day(0)); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(Day(7)); }, 5000));

    QStringList expected{QStringLiteral("notes.txt")};
    for (int daysAgo = 0; daysAgo <= 6; ++daysAgo) {
        expected.append(QFileInfo(Day(daysAgo)).fileName());
    }
    expected.sort();
    EXPECT_EQ(Backups(), expected);
    EXPECT_EQ(ModeOf(Day(0)), 0600);
    EXPECT_EQ(ModeOf(BackupsFolder(DbPath())), 0700);
    const DatabaseCheck today = CheckDatabaseFile(Day(0));
    EXPECT_TRUE(today.Good()) << today.detail.toStdString();
    EXPECT_EQ(today.RowsOf(QStringLiteral("Cards")), 1);
    // A daily backup that succeeds says nothing.
    EXPECT_TRUE(messages.boxes.isEmpty()) << messages.Texts().join("\n").toStdString();

    // Another start the same day leaves today's copy alone.
    program.reset();
    // This text is no register, so a backup made again today would show at once as changed
    // contents.
    WriteFile(Day(0), "today's copy");
    Start();
    // There is no event to wait for when nothing should happen, so the loop simply runs for a
    // while to give an unwanted backup its chance.
    QTest::qWait(100);
    EXPECT_EQ(ReadAll(Day(0)), "today's copy");
    EXPECT_EQ(Backups(), expected);
}

TEST_F(DailyBackup, AFailureIsToldOnceAndTheStartGoesOn) {
    PrepareDatabase([](TProfileDatabase&) {});
    // A plain file stands at the folder's path, so the folder cannot be made and the backup must
    // fail.
    WriteFile(BackupsFolder(DbPath()), "a file where the folder belongs");
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.boxes.isEmpty(); }, 5000));
    // Runs the loop a little longer, so that a second box for the same failure would be caught.
    QTest::qWait(50);
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(LastBox().icon, QMessageBox::Warning);
    // The warning names the file that could not be made, which is today's copy.
    EXPECT_TRUE(LastBox().text.contains(Day(0))) << LastBox().text.toStdString();
    EXPECT_EQ(Main().ProfileList.Count(), 2);
    EXPECT_TRUE(program->Database().IsOpen());
}

}  // namespace
}  // namespace vantel::testing
