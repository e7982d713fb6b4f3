#pragma once

#include "card/card_worker.h"
#include "readers/reader_factory.h"
#include "readers/simulated/simulated_reader.h"
#include "tests/card/fake_reader.h"
#include "tests/support/card_dialog_parts.h"
#include "tests/support/command_refusal.h"
#include "tests/support/database_reads.h"
#include "tests/support/program_fixture.h"
#include "tests/support/simulator_options.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vantel::testing {

// Releases a held reader call from another thread a moment from now, so that the test thread
// can block meanwhile, as the user-interface thread does while it waits for a card.
inline std::thread ReleaseSoon(test::TFakeReader& reader) {
    return std::thread([&reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.Release();
    });
}

// The whole program on the simulated reader, with a second handle on the reader's folder to
// put cards on and take them away as an operator (or vantel-vcard) would.
class CardDialogFixture : public ProgramFixture {
protected:
    // Every reader command runs at full speed; tearing says what a card pulled away in the
    // middle of a block write keeps.
    void StartWithReader(TearingMode tearing = TearingMode::Off) {
        WriteSimulatorOptionsFor(dir.path(), {SimulatorTiming::Instant, tearing});
        Start(QStringLiteral("simulated"));
        cards = std::make_unique<TSimulatedReader>(SimulatedReaderDir(dir.path()));
    }
    // The program on a scripted reader the test holds: any call can be held half-way, failed
    // or cut short by the card leaving, and the card read back. One card slot only.
    void StartWithFakeReader() {
        auto reader = std::make_shared<std::unique_ptr<test::TFakeReader>>(
            std::make_unique<test::TFakeReader>());
        (*reader)->SetReaders({0x00C0FFEE});
        fake = reader->get();
        Start(QStringLiteral("none"),
              [reader] { return std::unique_ptr<TReaderLibrary>(std::move(*reader)); });
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        cards.reset();
        fake = nullptr;
    }

    void PutBlank(const QString& name, std::vector<std::uint8_t> uid = {0x04, 0xA1, 0xB2, 0xC3}) {
        ASSERT_TRUE(cards->CreateBlankCard(name, CardSize::Classic1K, uid));
        ASSERT_TRUE(cards->PutCard(name));
    }
    void Put(const QString& name) { ASSERT_TRUE(cards->PutCard(name)); }
    void Take() { ASSERT_TRUE(cards->TakeCard()); }
    TReaderLibrary::Block Block(const QString& name, int block) {
        return cards->CardBlock(name, block).value_or(TReaderLibrary::Block{});
    }
    // Puts the card, or a new blank one, on the reader and waits for the dialog's outcome.
    void Present(QDialog& dialog, const QString& card) {
        Put(card);
        ASSERT_TRUE(WaitForMessage(dialog)) << "no outcome for " << card.toStdString();
    }
    void PresentBlank(QDialog& dialog, const QString& card, std::vector<std::uint8_t> uid) {
        PutBlank(card, std::move(uid));
        ASSERT_TRUE(WaitForMessage(dialog)) << "no outcome for " << card.toStdString();
    }

    // The card register, read straight from the database file.
    std::vector<CardRow> Rows() {
        SqliteConnection file(DbPath(), false);
        return CardRows(file);
    }

    // Runs the steps once the dialog is up (the command under test shows it modally), and
    // closes it afterwards if the steps left it open.
    void WhileShown(QDialog& dialog, std::function<void()> steps) {
        WhenReady(
            [&dialog] {
                return dialog.isVisible() && QApplication::activeModalWidget() == &dialog;
            },
            [&dialog, steps = std::move(steps)] {
                steps();
                if (dialog.isVisible()) {
                    dialog.reject();
                }
            },
            QStringLiteral("the dialog did not come up"));
    }
    // Opens a card dialog through its link and runs the steps while it is shown. When the
    // current profile is not activated yet, the password dialog comes first and is answered
    // with the given password, or else with the profile's own.
    void OpenCardDialog(const char* link, QDialog& dialog, std::function<void()> steps,
                        const QString& password = {}) {
        const TSecProfile* current = Main().CurrentProfile();
        if (!current->Activated) {
            AnswerPassword(password.isEmpty() ? current->Password : password);
        }
        WhileShown(dialog, std::move(steps));
        ClickLink(link);
    }
    // The steps, once the worker has made a whole pass: for a dialog that looks for cards at
    // once, so that a card put on the reader then is a new one.
    std::function<void()> AfterWorkerPass(std::function<void()> steps) {
        return [this, steps = std::move(steps)] {
            WaitForWorkerPass();
            steps();
        };
    }
    // Picks a profile in one of a dialog's selectors, as the operator does.
    static void Choose(QComboBox* box, const QString& caption) {
        const int index = box->findText(caption);
        ASSERT_GE(index, 0) << caption.toStdString();
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // Waits until the worker has made a whole pass since now: past its first run's check for
    // a card lying on the reader, so a card put on the reader after this is a new one.
    void WaitForWorkerPass() {
        const std::uint64_t passes = program->Worker().Passes();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return program->Worker().Passes() > passes + 1; }, 10000));
    }

    // The operation of the worker's job; 0 without one.
    std::uint32_t WorkerOperation() {
        const auto job = program->Worker().Job();
        return job ? job->Operation : 0;
    }

    static QLabel* Msg(QDialog& dialog) { return testing::Msg(dialog); }
    static QTimer* MsgTimer(QDialog& dialog) { return testing::MsgTimer(dialog); }
    static void EndMessageTime(QDialog& dialog) { testing::EndMessageTime(dialog); }
    static void Deliver(QObject* to, std::uint32_t message, TCardOutcome outcome = {}) {
        testing::Deliver(to, message, outcome);
    }
    // Waits until the message area shows a message (the worker's outcome has arrived).
    static bool WaitForMessage(QDialog& dialog) {
        return QTest::qWaitFor([&] { return Msg(dialog)->isVisible(); }, 10000);
    }

    // Runs the command (its action or link, by name) once for each case, each time on a new
    // program, and checks that it shows just the case's box, leaves the dialog closed and the
    // worker paused, and a refused password's profile inactive. A case that changes the
    // stored profiles gets a database of its own, made by prepare where the test prepares one.
    template <typename Dialog>
    void ExpectRefusals(const char* command, Dialog& (TVantelProgram::*dialog)(),
                        const std::vector<CommandRefusal>& cases,
                        const std::function<void(TProfileDatabase&)>& prepare = nullptr) {
        for (const CommandRefusal& c : cases) {
            SCOPED_TRACE(c.name);
            program.reset();
            messages.boxes.clear();
            if (prepare && !QFile::exists(DbPath())) {
                PrepareDatabase(prepare);
            }
            const bool stored = c.profiles == ProfilesAtStart::NoneStored ||
                                c.profiles == ProfilesAtStart::BuiltInOnly ||
                                c.profiles == ProfilesAtStart::BuiltInAndOne;
            if (stored) {
                PrepareDatabase([&c](TProfileDatabase& db) {
                    db.connection().Execute(c.profiles == ProfilesAtStart::NoneStored
                                                ? "DELETE FROM Profiles"
                                            : c.profiles == ProfilesAtStart::BuiltInOnly
                                                ? "DELETE FROM Profiles WHERE ID_PROF > 2"
                                                : "DELETE FROM Profiles WHERE ID_PROF > 3");
                });
            }
            Start(c.backend);
            if (c.profiles == ProfilesAtStart::ListCleared) {
                Main().ProfileList.Clear();
            }
            while (c.profiles == ProfilesAtStart::ListOfOne && Main().ProfileList.Count() > 1) {
                Main().ProfileList.Remove(Main().ProfileList.ProfileAt(1));
            }
            Main().CurrentProfileId = c.currentId;
            if (c.password == PasswordAnswer::Wrong) {
                AnswerPassword(QStringLiteral("wrong"));
            } else if (c.password == PasswordAnswer::Cancelled) {
                WhenModal(QStringLiteral("TfrmPass"),
                          [](QWidget* password) { QTest::keyClick(password, Qt::Key_Escape); });
            }
            Command(command);
            EXPECT_EQ(messages.Texts().join(QStringLiteral(" | ")).toStdString(),
                      c.text.toStdString());
            if (!c.text.isEmpty() && messages.boxes.size() == 1) {
                EXPECT_EQ(messages.boxes[0].title.toStdString(), c.title.toStdString());
                EXPECT_EQ(messages.boxes[0].icon, c.icon);
            }
            EXPECT_FALSE(((*program).*dialog)().isVisible());
            EXPECT_TRUE(program->Worker().Paused());
            if (c.password != PasswordAnswer::NotAsked) {
                EXPECT_FALSE(Main().CurrentProfile()->Activated);
            }
            if (stored) {
                program.reset();
                QFile::remove(DbPath());
            }
        }
    }

    std::unique_ptr<TSimulatedReader> cards;
    test::TFakeReader* fake = nullptr;  // owned by the program
};

}  // namespace vantel::testing
