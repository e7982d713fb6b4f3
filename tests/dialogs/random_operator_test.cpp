// A seeded random operator works the card dialogs through the real windows: presents cards,
// pulls them away in the middle of a write, presents them again, switches profiles and
// targets, refuses passwords, types numbers of its own, checks cards and repairs them, backs
// the database up and restores it, while the register fails now and then at any of its writes,
// another connection holds it busy, or another station numbers cards on the same register. At
// the end every card, decoded from its bytes, and the register tell the same story.
#include "dialogs/card_check_dialog.h"
#include "dialogs/card_erase_dialog.h"
#include "dialogs/card_read_dialog.h"
#include "dialogs/change_profile_dialog.h"
#include "dialogs/master_card_dialog.h"
#include "dialogs/new_card_dialog.h"
#include "dialogs/reader_activate_dialog.h"
#include "tests/support/card_census.h"
#include "tests/support/programmed_cards.h"
#include "tests/support/register_fixture.h"
#include "ui/hex_field.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <deque>
#include <random>
#include <sstream>
#include <variant>

namespace vantel {
namespace {

using testing::CardProfile;

struct Profile {
    const char* caption;
    std::int32_t id;
    const char* password;
    CardProfile card;
    bool numbered;
};
const Profile kProfiles[] = {
    {"Транспортный", 2, "abcdef", testing::kTransport, true},
    {"Door", 3, "door", testing::kDoor, true},
    {"Gate", 4, "gate", testing::kGate, true},
    {"Hall", 5, "hall", {9, "919293949596", "818283848586"}, true},
    {"Serials", 6, "ser", {8, "A0A1A2A3A4A5", "B0B1B2B3B4B5"}, false},
};

// What the operator may do beyond programming cards through the card dialogs (with the row of
// a card refused now and then).
enum Act : unsigned {
    // Store failures at each register write (SQLite: now and then only its n-th statement):
    kFailClaim = 1u << 0,
    kFailBind = 1u << 1,
    kFailRelease = 1u << 2,
    kFailRow = 1u << 3,  // a row's insert, update or removal
    kFailJournal = 1u << 4,
    kFailCommit = 1u << 5,
    kFailEraseAndMove = 1u << 6,  // the erase and change profile dialogs meet them too
    kCardCheck = 1u << 7,         // the card check and its repairs
    kRestore = 1u << 8,           // backups, one restored in the middle (SQLite)
    kBusyRegister = 1u << 9,      // another connection holds the register (SQLite)
    kOtherStation = 1u << 10,     // another program numbers cards on the register (PostgreSQL)
};
constexpr unsigned kAllActs = (1u << 11) - 1;
constexpr unsigned kAnyFailure =
    kFailClaim | kFailBind | kFailRelease | kFailRow | kFailJournal | kFailCommit;

struct RegisterWrite {
    const char* name;
    unsigned act;
    int sqliteAction;
    const char* verb;   // WriteRefusal's
    const char* table;  // none: COMMIT
};
const RegisterWrite kRegisterWrites[] = {
    {"claim", kFailClaim, SQLITE_INSERT, "INSERT", "CardClaims"},
    {"bind", kFailBind, SQLITE_UPDATE, "UPDATE", "CardClaims"},
    {"release", kFailRelease, SQLITE_DELETE, "DELETE", "CardClaims"},
    {"row", kFailRow, SQLITE_INSERT, "INSERT", "Cards"},
    {"row update", kFailRow, SQLITE_UPDATE, "UPDATE", "Cards"},
    {"row removal", kFailRow, SQLITE_DELETE, "DELETE", "Cards"},
    {"journal", kFailJournal, SQLITE_INSERT, "INSERT", "CardJournal"},
    {"commit", kFailCommit, SQLITE_TRANSACTION, "COMMIT", nullptr},
};
constexpr int kRowInsert = 3;

struct OperatorRun {
    StoreBackend backend;
    std::uint32_t seed;  // VANTEL_OPERATOR_SEED replaces it
};

class RandomOperator : public testing::CardStoryFixture,
                       public ::testing::WithParamInterface<OperatorRun> {
protected:
    void SetUp() override {
        if (!reg_.Available()) {
            GTEST_SKIP() << "no private PostgreSQL cluster (VANTEL_TEST_POSTGRES)";
        }
        store = reg_.Settings();
        // The register is held busy across whole sessions: each refused write waits briefly.
        store.busyTimeoutMs = 100;
        PrepareDatabase(testing::AddFourProfiles);
    }
    void TearDown() override {
        EndBusy();
        other_.reset();
        CardStoryFixture::TearDown();
    }
    bool OnSqlite() const { return GetParam().backend == StoreBackend::Sqlite; }
    bool May(unsigned act) const { return (acts_ & act) != 0; }

    // One run of the operator; false once a fault was found.
    void Run(std::uint32_t seed, int actions, unsigned acts) {
        random_.seed(seed);
        acts_ = OnSqlite() ? acts & ~kOtherStation : acts & ~(kRestore | kBusyRegister);
        StartWithReader();
        if (May(kOtherStation)) {
            other_ = std::make_unique<TProfileDatabase>(reg_.Settings());
            other_->OpenProfileDatabase(QString());
        }
        for (int i = 0; i < 8; ++i) {
            const std::vector<std::uint8_t> uid =
                i % 2 == 0
                    ? std::vector<std::uint8_t>{0x04, 0x10, 0x20, static_cast<std::uint8_t>(i)}
                    : std::vector<std::uint8_t>{
                          0x04, 0x31, 0x32, 0x33, 0x44, 0x35, static_cast<std::uint8_t>(i)};
            ASSERT_TRUE(cards->CreateBlankCard(CardName(i), CardSize::Classic1K, uid));
        }
        while (done_ < actions && !::testing::Test::HasFatalFailure()) {
            Session();
        }
        EndBusy();
        if (!refusedRows_.empty() && !restored_) {
            Note("checking the cards whose rows the register refused");
            for (const int card : refusedRows_) {
                CheckSession(card, true);
            }
        }
        if (restored_) {
            // The cards written after the copy was made are not in it: the operator checks
            // each card and makes every repair offered, then each card once more, since a row
            // one card lost may only now free the number another card carries.
            Note("checking every card after the restore");
            for (int i = 0; i < 16 && !::testing::Test::HasFatalFailure(); ++i) {
                CheckSession(i % 8, true);
            }
        }
        const std::vector<testing::CensusProfile> census = Census();
        std::vector<testing::CensusCard> held = testing::TakeCensus(cards->Cards(), census);
        held.insert(held.end(), otherCards_.begin(), otherCards_.end());
        std::set<std::int64_t> toCheck;
        for (const testing::CensusCard& c : held) {
            if (toCheck_.count(c.name) != 0) {
                toCheck.insert(c.serial);
            }
        }
        const QStringList faults = testing::RegisterDisagreements(
            held, RegisterRows(), program->Database().Cards().CardClaims(), census, custom_,
            claimsKept_, toCheck);
        EXPECT_TRUE(faults.isEmpty())
            << "seed " << seed << " (VANTEL_OPERATOR_SEED replays it), " << done_ << " actions\n"
            << faults.join(QStringLiteral("\n")).toStdString() << "\nlast actions:\n"
            << Journal();
    }

private:
    static std::vector<testing::CensusProfile> Census() {
        return {
            {2, 1, "A1A2A3A4A5A6", "B1B2B3B4B5B6", true},
            {3, 4, "C1C2C3C4C5C6", "D1D2D3D4D5D6", true},
            {4, 6, "E1E2E3E4E5E6", "F1F2F3F4F5F6", true},
            {5, 9, "919293949596", "818283848586", true},
            {6, 8, "A0A1A2A3A4A5", "B0B1B2B3B4B5", false},
        };
    }
    static QString CardName(int i) { return QStringLiteral("card%1").arg(i); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool Chance(int percent) { return Pick(100) < percent; }
    const Profile& AnyProfile() { return kProfiles[Pick(std::size(kProfiles))]; }
    void Note(const std::string& line) {
        journal_.push_back(std::to_string(done_) + ": " + line);
        if (journal_.size() > 40 && !qEnvironmentVariableIsSet("VANTEL_OPERATOR_JOURNAL")) {
            journal_.pop_front();
        }
    }
    std::string Journal() const {
        std::ostringstream out;
        for (const std::string& line : journal_) {
            out << line << "\n";
        }
        return out.str();
    }
    TSecProfile* Listed(std::int32_t id) { return Main().ProfileList.FindProfileById(id); }
    // Answers the password dialog that is about to come up: right, wrong or cancelled.
    void AnswerRandomly(const Profile& p) {
        const int answer = Pick(3);
        Note(std::string("  password for ") + p.caption +
             (answer == 0   ? ": right"
              : answer == 1 ? ": wrong"
                            : ": cancelled"));
        if (answer == 2) {
            WhenModal(QStringLiteral("TfrmPass"),
                      [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
        } else {
            AnswerPassword(answer == 0 ? QString::fromUtf8(p.password) : QStringLiteral("x"));
        }
    }

    // One dialog opened from the main window, a few actions in it, closed again; or a database
    // command of the main window.
    void Session() {
        BusyNowAndThen();
        if (May(kOtherStation) && Chance(30)) {
            OtherStationCard();
        }
        const int kind = Pick(14);
        if ((kind == 12 && !May(kCardCheck)) || (kind == 13 && !May(kRestore))) {
            return;
        }
        const Profile& current = kind < 10 ? kProfiles[1 + Pick(4)] : AnyProfile();
        SelectProfile(QString::fromUtf8(current.caption));
        const int steps = 3 + Pick(12);
        // Now and then one kind of register write fails all through a dialog, or only its n-th
        // write of that kind (SQLite).
        if (May(kAnyFailure) && kind < 10 && (kind < 6 || May(kFailEraseAndMove)) &&
            current.numbered && Chance(10)) {
            sessionRefusal_.emplace(Refuse(OnSqlite() ? 1 + Pick(4) : 0));
        }
        if (kind == 12) {
            CheckSession(Pick(8), false);
        } else if (kind == 13) {
            DatabaseCommand();
        } else if (kind < 4) {
            Note(std::string("new card dialog, ") + current.caption);
            Open("lblCreateCard", program->NewCardDialog(), steps, [&] { NewCardAction(current); });
        } else if (kind < 6) {
            Note(std::string("master card dialog, ") + current.caption);
            Open("lblCreateProfileMaster", program->MasterCardDialog(), steps,
                 [&] { MasterAction(current); });
        } else if (kind < 8) {
            Note(std::string("erase dialog, ") + current.caption);
            Open("lblClearCard", program->CardEraseDialog(), steps, [&] {
                Present(program->CardEraseDialog(), Chance(25),
                        May(kFailEraseAndMove) && Chance(5));
            });
        } else if (kind < 10) {
            Note(std::string("change profile dialog, ") + current.caption);
            Open("lblChangeCardProfile", program->ChangeProfileDialog(), steps,
                 [&] { ChangeAction(); });
        } else if (kind == 10) {
            Note(std::string("test read dialog, ") + current.caption);
            // Any profile, without its password.
            TfrmCardRead& read = program->CardReadDialog();
            WhileShown(read, [&] {
                ++done_;
                Present(read, false, false);
                if (read.isVisible()) {
                    EndMessageTime(read);
                }
            });
            ClickLink("lblCheckReaderAndCard");
        } else {
            Note(std::string("reader activation dialog, ") + current.caption);
            Open("Label8", program->ReaderActivateDialog(), 1, [&] {
                // It may already have shown its outcome and closed.
                (void)QTest::qWaitFor(
                    [&] { return Msg(program->ReaderActivateDialog())->isVisible(); }, 2000);
            });
        }
        sessionRefusal_.reset();
    }

    template <typename Dialog>
    void Open(const char* link, Dialog& dialog, int steps, std::function<void()> action) {
        OpenCardDialog(link, dialog, [&, steps, action] {
            for (int i = 0; i < steps && dialog.isVisible() && !Stopped(dialog); ++i) {
                ++done_;
                action();
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
            }
            // The register takes the dialog's closing as it comes.
            sessionRefusal_.reset();
            EndMessageTime(dialog);
        });
    }
    // A dialog stops taking cards once the register refused one.
    static bool Stopped(QDialog& dialog) {
        return Msg(dialog)->isVisible() &&
               Msg(dialog)->text().contains(QStringLiteral("Работа с картами остановлена"));
    }

    // Lays a card on the reader, pulled away after a few commands when asked (while the worker
    // runs, so that its count is the card's), waits for the outcome and takes the card away.
    void Present(QDialog& dialog, bool pull, bool registerFails, int card = -1) {
        if (card < 0) {
            card = Pick(8);
        }
        Tmfrcthread& worker = program->Worker();
        std::optional<Refusal> refusal;
        if (registerFails && !sessionRefusal_) {
            refusal.emplace(Refuse(0));
        }
        if (pull && !worker.Paused()) {
            const int commands = 1 + Pick(10);
            Note("  card" + std::to_string(card) + ", pulled after " + std::to_string(commands));
            worker.PauseWorker();
            Put(CardName(card));
            ProgramReader().LeaveFieldAfter(commands);
            worker.ResumeWorker();
        } else {
            Note("  card" + std::to_string(card) + (registerFails ? ", register refuses" : ""));
            Put(CardName(card));
        }
        const std::uint64_t passes = worker.Passes();
        // An outcome, or the worker having looked at the card and let it be.
        (void)QTest::qWaitFor(
            [&] {
                return Msg(dialog)->isVisible() || worker.Paused() ||
                       (worker.Passes() > passes + 3 && !worker.Held());
            },
            3000);
        // A card still under way (a slow machine) is finished and its outcome shown before the
        // card is taken away.
        const bool pausedHere = !worker.Paused();
        if (pausedHere) {
            worker.PauseWorker();
        }
        if (Msg(dialog)->isVisible()) {
            Note("    " + Msg(dialog)->text().left(60).toStdString());
            if (Msg(dialog)->text().contains(QStringLiteral("пока она не проверена"))) {
                toCheck_.insert(CardName(card));
            }
            // An erase or a move the register refused once the card was rewritten: the
            // operator is told, and its row tells what the card carried before until it is
            // checked.
            if (Msg(dialog)->text().contains(QStringLiteral("но ее запись"))) {
                refusedRows_.insert(card);
            }
            if (!Stopped(dialog)) {
                EndMessageTime(dialog);
            }
        }
        refusal.reset();
        ProgramReader().LeaveFieldAfter(-1);
        Take();
        if (pausedHere && !Stopped(dialog)) {
            worker.ResumeWorker();
        }
        NoteClaims();
        if (qEnvironmentVariableIsSet("VANTEL_OPERATOR_JOURNAL") && !program->Database().IsOpen()) {
            Note("    the database is closed");
        }
        if (qEnvironmentVariableIsSet("VANTEL_OPERATOR_JOURNAL")) {
            for (const auto& c : testing::TakeCensus(cards->Cards(), Census())) {
                if (c.name == CardName(card)) {
                    std::string held;
                    for (const auto& cr : c.credentials) {
                        held += " " + std::to_string(cr.profileId) + (cr.master ? "M" : "") +
                                (cr.voided ? "v" : "") + ":" +
                                std::to_string(cr.number.value_or(-1));
                    }
                    Note("    holds:" + held);
                }
            }
        }
    }
    // The claims as they change, for the journal.
    void NoteClaims() {
        std::string now;
        for (const TCardClaim& c : program->Database().Cards().CardClaims()) {
            now += " " + std::to_string(c.CardNumber);
            if (c.Serial) {
                now += "@" + QString::number(*c.Serial, 16).toStdString() + "/" +
                       std::to_string(*c.Sector);
            }
        }
        if (now != claims_) {
            Note("    claims:" + now);
            claims_ = now;
        }
        if (qEnvironmentVariableIsSet("VANTEL_OPERATOR_JOURNAL")) {
            std::string rows;
            for (const testing::CardRow& r : RegisterRows()) {
                rows += " " + std::to_string(r.profileId) + (r.master != 0 ? "M" : "") + ":" +
                        QString::number(r.serial, 16).toStdString() + ":" +
                        std::to_string(r.cardNumber);
            }
            if (rows != rows_) {
                Note("    rows:" + rows);
                rows_ = rows;
            }
        }
    }

    void NewCardAction(const Profile& profile) {
        TfrmCard& dialog = program->NewCardDialog();
        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("cbCustomNum"));
        if (Chance(10) && box->isVisible()) {
            box->click();
            Note(box->isChecked() ? "  own numbers" : "  numbers from the register");
            if (box->isChecked()) {
                const std::int64_t number = 0x1000 + Pick(24);
                custom_.insert(number);
                dialog.findChild<QLineEdit*>(QStringLiteral("edtCardNum"))
                    ->setText(UpperHex(static_cast<std::uint64_t>(number), 8));
            }
            return;
        }
        // A card known by its serial that the register refuses has no number to keep claimed:
        // only the dialog tells of it.
        Present(dialog, Chance(20), profile.numbered && Chance(5));
    }

    void MasterAction(const Profile& source) {
        TfrmMasterCard& dialog = program->MasterCardDialog();
        if (Chance(20)) {
            const int pick = Pick(std::size(kProfiles) + 1);
            const QString caption = pick == static_cast<int>(std::size(kProfiles))
                                        ? QStringLiteral("Пустой")
                                        : QString::fromUtf8(kProfiles[pick].caption);
            Note("  target " + caption.toStdString());
            if (pick < static_cast<int>(std::size(kProfiles)) && kProfiles[pick].id != source.id &&
                !Listed(kProfiles[pick].id)->Activated) {
                AnswerRandomly(kProfiles[pick]);
            }
            Choose(dialog.cbProfiles(), caption);
            return;
        }
        Present(dialog, Chance(20), Chance(5));
    }

    void ChangeAction() {
        TfrmChangeProf& dialog = program->ChangeProfileDialog();
        if (Chance(25)) {
            const int side = 1 + Pick(2);
            const int pick = Pick(std::size(kProfiles) + 1);
            const QString caption = pick == static_cast<int>(std::size(kProfiles))
                                        ? QStringLiteral("Пустой")
                                        : QString::fromUtf8(kProfiles[pick].caption);
            Note("  side " + std::to_string(side) + ": " + caption.toStdString());
            Choose(dialog.findChild<QComboBox*>(QStringLiteral("cbProfiles%1").arg(side)), caption);
            auto* button =
                dialog.findChild<QPushButton*>(QStringLiteral("btnActivate%1").arg(side));
            if (button->isEnabled() && pick < static_cast<int>(std::size(kProfiles))) {
                AnswerRandomly(kProfiles[pick]);
                QTest::mouseClick(button, Qt::LeftButton);
            }
            return;
        }
        Present(dialog, Chance(25), May(kFailEraseAndMove) && Chance(5));
    }

    // The card check: a card presented, and now and then one of the repairs offered made (the
    // operator gives the passwords it needs), a repair on the card presented again. With all,
    // every repair offered is made until none is left.
    void CheckSession(int card, bool all) {
        Note(std::string("card check, card") + std::to_string(card) +
             (all ? ", every repair" : ""));
        TfrmCardCheck& dialog = program->CardCheckDialog();
        WhileShown(dialog, [&, card, all] {
            WaitForWorkerPass();
            for (int round = 0; round < (all ? 6 : 1 + Pick(3)); ++round) {
                ++done_;
                // The last repair's message is not this card's outcome.
                if (Msg(dialog)->isVisible()) {
                    EndMessageTime(dialog);
                }
                Present(dialog, false, false, card);
                QList<QPushButton*> repairs;
                for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
                    if (b->objectName() == QStringLiteral("btnRepair")) {
                        repairs.append(b);
                    }
                }
                if (qEnvironmentVariableIsSet("VANTEL_OPERATOR_JOURNAL")) {
                    Note("    " + dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtFindings"))
                                      ->toPlainText()
                                      .replace(QLatin1Char('\n'), QStringLiteral(" / "))
                                      .toStdString());
                }
                if (repairs.isEmpty() || (!all && Chance(40))) {
                    break;
                }
                QPushButton* repair = repairs[Pick(static_cast<int>(repairs.size()))];
                Note("  repair: " + repair->text().toStdString());
                for (const Profile& p : kProfiles) {
                    Listed(p.id)->Activated = true;
                }
                {
                    std::optional<Refusal> refusal;
                    if (!all && May(kAnyFailure) && Chance(10)) {
                        refusal.emplace(Refuse(OnSqlite() ? Pick(3) : 0));
                    }
                    QTest::mouseClick(repair, Qt::LeftButton);
                }
                if (Msg(dialog)->isVisible()) {
                    Note("    " + Msg(dialog)->text().left(60).toStdString());
                }
                if (Msg(dialog)->text().contains(QStringLiteral("Поднесите эту карту снова"))) {
                    EndMessageTime(dialog);
                    Present(dialog, !all && Chance(20), false, card);
                }
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        });
        ClickLink("lblCheckCard");
    }

    // A verified copy made through the main window, or, once there is one, the database
    // restored from one of them.
    void DatabaseCommand() {
        ++done_;
        EndBusy();
        if (backups_.empty() || Chance(60)) {
            const QString copy = dir.filePath(QStringLiteral("copy%1.db3").arg(backups_.size()));
            files.answers.push_back(copy);
            Command("actDatabaseBackup");
            Note("backup " + copy.toStdString() + ": " + LastBox().left(40).toStdString());
            if (QFile::exists(copy)) {
                backups_.push_back(copy);
            }
            return;
        }
        const QString copy = backups_[Pick(static_cast<int>(backups_.size()))];
        files.answers.push_back(copy);
        messages.answers.push_back(QMessageBox::Yes);
        Command("actDatabaseRestore");
        messages.answers.clear();
        Note("restore " + copy.toStdString() + ": " + LastBox().left(40).toStdString());
        restored_ = restored_ || LastBox().startsWith(QStringLiteral("База данных восстановлена"));
    }
    QString LastBox() const {
        return messages.boxes.isEmpty() ? QString() : messages.boxes.last().text;
    }

    // Another connection takes the register's write lock now and then and holds it across a
    // few sessions (SQLite); never over a database command.
    void BusyNowAndThen() {
        if (busy_ != nullptr && --busyFor_ <= 0) {
            EndBusy();
        } else if (busy_ == nullptr && May(kBusyRegister) && Chance(5)) {
            busyFor_ = 1 + Pick(3);
            Note("another connection holds the register for " + std::to_string(busyFor_));
            ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(DbPath()).constData(), &busy_,
                                      SQLITE_OPEN_READWRITE, nullptr),
                      SQLITE_OK);
            if (sqlite3_exec(busy_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
                Note("  but finds it busy");
            }
        }
    }
    void EndBusy() {
        if (busy_ != nullptr) {
            Note("the other connection lets the register go");
            sqlite3_exec(busy_, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(busy_);
            busy_ = nullptr;
        }
    }

    // The other station claims a number, then registers a card of its own with it or gives it
    // back. Its cards exist only in its rows, held against the program's.
    void OtherStationCard() {
        const std::int64_t number = other_->Cards().ClaimCardNumber().Value();
        if (Chance(30)) {
            Note("other station: " + std::to_string(number) + " given back");
            EXPECT_TRUE(other_->Cards().ReleaseCardClaim(number));
            return;
        }
        const std::int64_t serial = 0x7E000000 + static_cast<std::int64_t>(otherCards_.size());
        const TJournalEntry entry{
            .Serial = serial, .CardNumber = number, .Result = QStringLiteral("ok")};
        const TRegisterResult result = other_->Cards().RegisterWrittenCard(
            {.ProfileId = 3, .Serial = serial, .CardNumber = number, .Sector = 4}, std::nullopt,
            false, entry);
        Note("other station: card " + std::to_string(number) +
             (result.Committed ? "" : " refused"));
        if (!result.Committed) {
            EXPECT_TRUE(other_->Cards().ReleaseCardClaim(number));
            return;
        }
        testing::CensusCard card;
        card.name = QStringLiteral("other%1").arg(otherCards_.size());
        card.serial = serial;
        card.credentials.push_back({3, number, false});
        card.numbers[4] = number;
        card.rawNumbers[4] = number;
        otherCards_.push_back(card);
    }

    // The register's rows, on either back end.
    std::vector<testing::CardRow> RegisterRows() {
        std::vector<testing::CardRow> rows;
        if (OnSqlite()) {
            return Rows();
        }
        program->Database().WithConnection(
            [&](StoreConnection& c) { rows = testing::CardRows(c); });
        return rows;
    }

    // One kind of register write refused: on SQLite every one, or only the n-th (nth > 0).
    using Refusal = std::variant<std::unique_ptr<testing::StatementRefusal>,
                                 std::unique_ptr<testing::WriteRefusal>>;
    // Without any write's failures on, the row's insert.
    Refusal Refuse(int nth) {
        std::vector<int> writes;
        for (int i = 0; i < static_cast<int>(std::size(kRegisterWrites)); ++i) {
            if (May(kRegisterWrites[i].act)) {
                writes.push_back(i);
            }
        }
        const RegisterWrite& w =
            kRegisterWrites[writes.empty() ? kRowInsert
                                           : writes[Pick(static_cast<int>(writes.size()))]];
        // A claim the register would not give back or bind stays as it was, unbound: safe.
        claimsKept_ = claimsKept_ || w.act == kFailRelease || w.act == kFailCommit;
        Note(std::string("  the register refuses ") + w.name +
             (nth > 0 ? " #" + std::to_string(nth) : std::string()));
        if (OnSqlite()) {
            return std::make_unique<testing::StatementRefusal>(program->Database(), w.sqliteAction,
                                                               w.table ? w.table : w.verb, nth);
        }
        return std::make_unique<testing::WriteRefusal>(reg_, program->Database(), w.verb, w.table);
    }

    testing::TestRegister reg_{GetParam().backend};
    unsigned acts_ = 0;
    std::unique_ptr<TProfileDatabase> other_;
    std::vector<testing::CensusCard> otherCards_;
    std::optional<Refusal> sessionRefusal_;  // all through one dialog
    std::vector<QString> backups_;
    bool restored_ = false;
    bool claimsKept_ = false;  // unbound claims may be left
    sqlite3* busy_ = nullptr;
    int busyFor_ = 0;
    std::mt19937 random_;
    int done_ = 0;
    std::set<std::int64_t> custom_;
    std::set<QString> toCheck_;  // cards whose writes were not proven: to be checked by hand
    std::set<int> refusedRows_;  // cards rewritten while the register refused their new rows
    std::deque<std::string> journal_;
    std::string claims_;
    std::string rows_;
};

// Two seeds on SQLite and one on a shared PostgreSQL register (skipped without the private
// cluster), each 400 actions, so that the sanitizer build runs them in about two minutes.
// VANTEL_OPERATOR_SEED replays one seed (the timing of the worker still varies a run),
// VANTEL_OPERATOR_ACTIONS makes runs longer, VANTEL_OPERATOR_ACTS picks the acts (a mask of
// Act), VANTEL_OPERATOR_JOURNAL keeps the whole journal for the
// failure report.
TEST_P(RandomOperator, CardsAndRegisterAgreeAfterManyActions) {
    const int actions = qEnvironmentVariableIntValue("VANTEL_OPERATOR_ACTIONS") > 0
                            ? qEnvironmentVariableIntValue("VANTEL_OPERATOR_ACTIONS")
                            : 400;
    const std::uint32_t seed = qEnvironmentVariableIsSet("VANTEL_OPERATOR_SEED")
                                   ? qEnvironmentVariable("VANTEL_OPERATOR_SEED").toUInt()
                                   : GetParam().seed;
    const unsigned acts = qEnvironmentVariableIsSet("VANTEL_OPERATOR_ACTS")
                              ? qEnvironmentVariable("VANTEL_OPERATOR_ACTS").toUInt()
                              : kAllActs;
    Run(seed, actions, acts);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomOperator,
                         ::testing::Values(OperatorRun{StoreBackend::Sqlite, 1},
                                           OperatorRun{StoreBackend::Sqlite, 2},
                                           OperatorRun{StoreBackend::PostgreSql, 3}),
                         [](const ::testing::TestParamInfo<OperatorRun>& info) {
                             return (info.param.backend == StoreBackend::Sqlite
                                         ? std::string("Sqlite")
                                         : std::string("PostgreSql")) +
                                    "Seed" + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace vantel
