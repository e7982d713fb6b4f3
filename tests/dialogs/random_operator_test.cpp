// A seeded random operator works the card dialogs through the real windows: presents cards,
// pulls them away in the middle of a write, presents them again, switches profiles and
// targets, refuses passwords, types numbers of its own and makes the register fail now and
// then. At the end every card, decoded from its bytes, and the register tell the same story.
#include "dialogs/card_erase_dialog.h"
#include "dialogs/card_read_dialog.h"
#include "dialogs/change_profile_dialog.h"
#include "dialogs/master_card_dialog.h"
#include "dialogs/new_card_dialog.h"
#include "dialogs/reader_activate_dialog.h"
#include "tests/support/card_census.h"
#include "tests/support/programmed_cards.h"
#include "ui/hex_field.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <deque>
#include <random>
#include <sstream>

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

void AddProfiles(TProfileDatabase& db) {
    testing::AddDoorAndGate(db);
    ASSERT_EQ(db.AddProfile("Hall", 9, "hall", 0x919293949596, 0x818283848586, 4, 1, 0, 0, 0), 5);
    ASSERT_EQ(db.AddProfile("Serials", 8, "ser", 0xA0A1A2A3A4A5, 0xB0B1B2B3B4B5, 5, 1, 0, 1, 0), 6);
}

class RandomOperator : public testing::CardStoryFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { PrepareDatabase(AddProfiles); }

    // One run of the operator; false once a fault was found.
    void Run(std::uint32_t seed, int actions) {
        random_.seed(seed);
        StartWithReader();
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
        const std::vector<testing::CensusProfile> census = Census();
        const std::vector<testing::CensusCard> held = testing::TakeCensus(cards->Cards(), census);
        std::set<std::int64_t> toCheck;
        for (const testing::CensusCard& c : held) {
            if (toCheck_.count(c.name) != 0) {
                toCheck.insert(c.serial);
            }
        }
        const QStringList faults = testing::RegisterDisagreements(
            held, Rows(), program->Database().CardClaims(), census, custom_, false, toCheck);
        EXPECT_TRUE(faults.isEmpty())
            << "seed " << seed << ", " << done_ << " actions\n"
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

    // One dialog opened from the main window, a few actions in it, closed again.
    void Session() {
        const int kind = Pick(12);
        const Profile& current = kind < 10 ? kProfiles[1 + Pick(4)] : AnyProfile();
        SelectProfile(QString::fromUtf8(current.caption));
        const int steps = 3 + Pick(12);
        if (kind < 4) {
            Note(std::string("new card dialog, ") + current.caption);
            Open("lblCreateCard", program->NewCardDialog(), steps, [&] { NewCardAction(current); });
        } else if (kind < 6) {
            Note(std::string("master card dialog, ") + current.caption);
            Open("lblCreateProfileMaster", program->MasterCardDialog(), steps,
                 [&] { MasterAction(current); });
        } else if (kind < 8) {
            Note(std::string("erase dialog, ") + current.caption);
            Open("lblClearCard", program->CardEraseDialog(), steps,
                 [&] { Present(program->CardEraseDialog(), Chance(25), false); });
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
    void Present(QDialog& dialog, bool pull, bool registerFails) {
        const int card = Pick(8);
        Tmfrcthread& worker = program->Worker();
        std::optional<testing::StatementRefusal> refusal;
        if (registerFails) {
            refusal.emplace(program->Database(), SQLITE_INSERT, "Cards");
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
        for (const TCardClaim& c : program->Database().CardClaims()) {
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
            for (const testing::CardRow& r : Rows()) {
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
        Present(dialog, Chance(25), false);
    }

    std::mt19937 random_;
    int done_ = 0;
    std::set<std::int64_t> custom_;
    std::set<QString> toCheck_;  // cards whose writes were not proven: to be checked by hand
    std::deque<std::string> journal_;
    std::string claims_;
    std::string rows_;
};

// Each run draws its own seed (VANTEL_OPERATOR_SEED replays one, VANTEL_OPERATOR_ACTIONS
// makes runs longer, VANTEL_OPERATOR_JOURNAL keeps the whole journal for the failure report).
TEST_P(RandomOperator, CardsAndRegisterAgreeAfterAThousandActions) {
    const int actions = qEnvironmentVariableIntValue("VANTEL_OPERATOR_ACTIONS") > 0
                            ? qEnvironmentVariableIntValue("VANTEL_OPERATOR_ACTIONS")
                            : 1000;
    const std::uint32_t seed = qEnvironmentVariableIsSet("VANTEL_OPERATOR_SEED")
                                   ? qEnvironmentVariable("VANTEL_OPERATOR_SEED").toUInt()
                                   : std::random_device{}();
    Run(seed, actions);
}

INSTANTIATE_TEST_SUITE_P(TwoSeeds, RandomOperator, ::testing::Range(0, 2));

}  // namespace
}  // namespace vantel
