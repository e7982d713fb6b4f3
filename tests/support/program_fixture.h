#pragma once

#include "app/vantel_program.h"
#include "tests/support/message_recorder.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace vantel::testing {

inline DeploymentSettings TestDeploymentSettings(const QString& backend = QStringLiteral("none")) {
    DeploymentSettings s;
    s.store.keyDataScrambleKey = "AbCdEfGhIjKlMnOpQrSt";
    s.store.defaultProfilePassword = "abcdef";
    s.store.transportProfileKeyA = 0xA1A2A3A4A5A6;
    s.store.transportProfileKeyB = 0xB1B2B3B4B5B6;
    s.reader.backend = backend;
    return s;
}

// Types text as key presses; QTest's own typing knows only ASCII.
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Runs fn on the next modal dialog once it is up (the code under test then calls exec()).
// The polling timer belongs to the application, so it is freed even if no dialog ever comes.
inline void OnNextModal(std::function<void(QWidget*)> fn) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, fn = std::move(fn), tries = 0]() mutable {
                         QWidget* modal = QApplication::activeModalWidget();
                         if (!modal && ++tries < 500) {
                             timer->setInterval(10);
                             return;
                         }
                         timer->stop();
                         timer->deleteLater();
                         if (modal) {
                             fn(modal);
                         } else {
                             ADD_FAILURE() << "no modal dialog came up";
                         }
                     });
    timer->start(0);
}

// The whole program over a fresh folder, with the start-up pauses left out.
class ProgramFixture : public ::testing::Test {
protected:
    void Start(const QString& backend = QStringLiteral("none")) {
        program =
            std::make_unique<TVantelProgram>(TestDeploymentSettings(backend), messages,
                                             ProgramEnvironment{dir.path(), QString(), {0, 0}});
        Main().show();
    }
    void TearDown() override { program.reset(); }

    // Sets up the database file before the program starts.
    void PrepareDatabase(const std::function<void(TProfileDatabase&)>& prepare) {
        struct : StoreNotifier {
            void ShowPlainMessage(const QString&) override {}
        } notifier;
        TProfileDatabase db(TestDeploymentSettings().store, notifier);
        db.OpenProfileDatabase(DbPath());
        prepare(db);
    }

    TfrmMain& Main() { return program->MainWindow(); }
    template <typename T>
    T* Find(const char* name) {
        T* w = Main().findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction* Action(const char* name) { return Find<QAction>(name); }
    QString ProfileStatus() { return Find<QLabel>("sbMainPanel1")->text(); }
    QString ReaderStatus() { return Find<QLabel>("sbMainPanel0")->text(); }
    QString DbPath() const { return dir.filePath(QStringLiteral("Vantel3.db3")); }

    // Types a password into the password dialog when it comes up and presses Enter.
    void AnswerPassword(const QString& password) {
        OnNextModal([password](QWidget* dialog) {
            TypeText(dialog->findChild<QWidget*>(QStringLiteral("edtPassword")), password);
            QTest::keyClick(dialog, Qt::Key_Return);
        });
    }
    void ClickLink(const char* name) {
        QLabel* label = Find<QLabel>(name);
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }

    QTemporaryDir dir;
    MessageRecorder messages;
    std::unique_ptr<TVantelProgram> program;
};

}  // namespace vantel::testing
