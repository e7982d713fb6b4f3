#pragma once

#include "card/card_worker.h"
#include "readers/reader_factory.h"
#include "readers/simulated/simulated_reader.h"
#include "tests/support/program_fixture.h"

#include <sqlite3.h>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace vantel::testing {

// One row of the card register, read straight from the database file.
struct CardRow {
    std::int64_t profileId;
    std::int64_t master;
    std::int64_t serial;
    std::int64_t cardNumber;
    bool operator==(const CardRow&) const = default;
};

inline void PrintTo(const CardRow& r, std::ostream* os) {
    *os << "{prof " << r.profileId << ", master " << r.master << ", serial 0x" << std::hex
        << r.serial << ", number 0x" << r.cardNumber << std::dec << "}";
}

// The whole program on the simulated reader, with a second handle on the reader's folder to
// put cards on and take them away as an operator (or vantel-vcard) would.
class CardDialogFixture : public ProgramFixture {
protected:
    void StartWithReader() {
        Start(QStringLiteral("simulated"));
        cards = std::make_unique<TSimulatedReader>(SimulatedReaderDir(dir.path()));
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        cards.reset();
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

    std::vector<CardRow> Rows() {
        std::vector<CardRow> rows;
        sqlite3* db = nullptr;
        EXPECT_EQ(
            sqlite3_open_v2(DbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "SELECT PROF_ID, MASTER, SERIAL, CARD_NUM FROM Cards ORDER BY rowid",
                           -1, &q, nullptr);
        while (q != nullptr && sqlite3_step(q) == SQLITE_ROW) {
            rows.push_back({sqlite3_column_int64(q, 0), sqlite3_column_int64(q, 1),
                            sqlite3_column_int64(q, 2), sqlite3_column_int64(q, 3)});
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return rows;
    }

    // Runs fn once ready() holds, polling from the event loop (a modal dialog's included).
    // The polling timer belongs to the application, so it is freed even if ready() never holds.
    static void WhenReady(std::function<bool()> ready, std::function<void()> fn,
                          const char* failure) {
        auto* timer = new QTimer(QCoreApplication::instance());
        QObject::connect(
            timer, &QTimer::timeout, timer,
            [timer, ready = std::move(ready), fn = std::move(fn), failure, tries = 0]() mutable {
                const bool now = ready();
                if (!now && ++tries < 500) {
                    timer->setInterval(10);
                    return;
                }
                timer->stop();
                timer->deleteLater();
                if (now) {
                    fn();
                } else {
                    ADD_FAILURE() << failure;
                }
            });
        timer->start(0);
    }

    // Runs the steps once the dialog is up (the command under test shows it modally), and
    // closes it afterwards if the steps left it open.
    static void WhileShown(QDialog& dialog, std::function<void()> steps) {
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
            "the dialog did not come up");
    }

    // Answers the next password dialog, also when it comes up over a card dialog.
    static void AnswerNextPassword(const QString& password) {
        WhenReady(
            [] {
                const QWidget* modal = QApplication::activeModalWidget();
                return modal != nullptr && modal->objectName() == QStringLiteral("TfrmPass");
            },
            [password] {
                QWidget* modal = QApplication::activeModalWidget();
                TypeText(modal->findChild<QWidget*>(QStringLiteral("edtPassword")), password);
                QTest::keyClick(modal, Qt::Key_Return);
            },
            "no password dialog came up");
    }

    // Waits until the worker has made a whole pass since now: past its first run's check for
    // a card lying on the reader, so a card put on the reader after this is a new one.
    void WaitForWorkerPass() {
        const std::uint64_t passes = program->Worker().Passes();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return program->Worker().Passes() > passes + 1; }, 10000));
    }

    static QLabel* Msg(QDialog& dialog) {
        return dialog.findChild<QLabel*>(QStringLiteral("lblMsg"));
    }
    static QTimer* MsgTimer(QDialog& dialog) {
        return dialog.findChild<QTimer*>(QStringLiteral("Timer"));
    }
    // Waits until the message area shows a message (the worker's outcome has arrived).
    static bool WaitForMessage(QDialog& dialog) {
        return QTest::qWaitFor([&] { return Msg(dialog)->isVisible(); }, 10000);
    }
    // Ends the message's display time as the timer would.
    static void EndMessageTime(QDialog& dialog) {
        QMetaObject::invokeMethod(MsgTimer(dialog), "timeout");
    }

    std::unique_ptr<TSimulatedReader> cards;
};

}  // namespace vantel::testing
