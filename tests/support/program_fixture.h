#pragma once

#include "app/vantel_program.h"
#include "store/sqlite_connection.h"
#include "tests/support/database_reads.h"
#include "tests/support/message_recorder.h"
#include "tests/support/named_child.h"
#include "tests/support/scripted_files.h"
#include "tests/support/store_fixture.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace vantel::testing {

inline DeploymentSettings TestDeploymentSettings(const QString& backend = QStringLiteral("none")) {
    DeploymentSettings s;
    s.store = TestStoreSettings();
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

// The whole program over a fresh folder, with the start-up pauses left out.
class ProgramFixture : public ::testing::Test {
protected:
    // makeReader, when given, stands in for the back end.
    void Start(const QString& backend = QStringLiteral("none"),
               std::function<std::unique_ptr<TReaderLibrary>()> makeReader = {}) {
        DeploymentSettings settings = TestDeploymentSettings(backend);
        settings.store = store;
        program = std::make_unique<TVantelProgram>(
            settings, messages,
            ProgramEnvironment{InstallationFiles::Beside(dir.path()), QString(), timings, false,
                               std::move(makeReader), &files, dailyBackup});
        Main().show();
    }
    // A dialog still awaited when the test ends never came: that is a failure of this test,
    // and its poller must not act in the next one.
    void TearDown() override {
        for (const QTimer* poller : pollers_.findChildren<QTimer*>()) {
            if (poller->isActive()) {
                ADD_FAILURE() << poller->objectName().toStdString() << " by the end of the test";
            }
        }
        qDeleteAll(pollers_.findChildren<QTimer*>());
        program.reset();
    }

    // Sets up the database file before the program starts.
    void PrepareDatabase(const std::function<void(TProfileDatabase&)>& prepare) {
        TProfileDatabase db(store);
        db.OpenProfileDatabase(DbPath());
        prepare(db);
    }

    TfrmMain& Main() { return program->MainWindow(); }
    template <typename T>
    T* Find(const char* name) {
        return Child<T>(&Main(), name);
    }
    QAction* Action(const char* name) { return Find<QAction>(name); }
    QString ProfileStatus() { return Find<QLabel>("sbMainPanel1")->text(); }
    QString ReaderStatus() { return Find<QLabel>("sbMainPanel0")->text(); }
    QString DbPath() const { return dir.filePath(QStringLiteral("Vantel3.db3")); }
    void ClickLink(const char* name) {
        QLabel* label = Find<QLabel>(name);
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }
    // Runs a command as the operator does: its menu action or its link label, by object name.
    void Command(const char* name) {
        if (auto* action = Main().findChild<QAction*>(QLatin1String(name))) {
            action->trigger();
        } else {
            ClickLink(name);
        }
    }
    // Picks a profile in the main window's selector, by caption or by Id, as the operator does.
    void SelectProfile(const QString& caption) {
        SelectProfileAt(Find<QComboBox>("cbProfiles")->findText(caption));
    }
    void SelectProfile(std::int32_t id) {
        SelectProfileAt(Find<QComboBox>("cbProfiles")->findData(id));
    }
    // The first column of the first row of a query on the program's own connection.
    std::int64_t Scalar(const char* sql) {
        std::int64_t n = -1;
        program->Database().WithConnection(
            [&](StoreConnection& c) { n = testing::Scalar(c, sql); });
        return n;
    }

    // Runs fn once ready() holds, polling from the event loop (a modal dialog's included) for
    // up to five seconds; otherwise the test fails with the failure text, and a modal dialog
    // that came up instead is closed so that the test cannot hang.
    void WhenReady(std::function<bool()> ready, std::function<void()> fn, const QString& failure) {
        auto* timer = new QTimer(&pollers_);
        timer->setObjectName(failure);
        QObject::connect(
            timer, &QTimer::timeout, timer,
            [timer, ready = std::move(ready), fn = std::move(fn), tries = 0]() mutable {
                const bool now = ready();
                if (!now && ++tries < 500) {
                    timer->setInterval(10);
                    return;
                }
                timer->stop();
                timer->deleteLater();
                if (!now) {
                    ADD_FAILURE() << timer->objectName().toStdString();
                    if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                        other->reject();
                    }
                    return;
                }
                // Run from here: a nested event loop in fn may delete the timer, and this lambda.
                const auto run = std::move(fn);
                run();
            });
        timer->start(0);
    }
    // Runs fn on the next modal dialog, whichever it is, once it is up (the code under test
    // then calls exec()).
    void OnNextModal(std::function<void(QWidget*)> fn) {
        WhenReady([] { return QApplication::activeModalWidget() != nullptr; },
                  [fn = std::move(fn)] { fn(QApplication::activeModalWidget()); },
                  QStringLiteral("no modal dialog came up"));
    }
    // Runs fn on the modal dialog of that object name once it is up, also over another modal
    // dialog. A dialog that fn leaves open is a failure and is closed, so the test cannot hang.
    void WhenModal(const QString& name, std::function<void(QWidget*)> fn) {
        WhenReady(
            [name] {
                const QWidget* modal = QApplication::activeModalWidget();
                return modal != nullptr && modal->objectName() == name;
            },
            [name, fn = std::move(fn)] {
                QWidget* modal = QApplication::activeModalWidget();
                fn(modal);
                if (QApplication::activeModalWidget() == modal) {
                    ADD_FAILURE() << name.toStdString() << " stayed open";
                    static_cast<QDialog*>(modal)->reject();
                }
            },
            name + QStringLiteral(" never came up"));
    }
    // Types a password into the password dialog when it comes up and presses Enter.
    void AnswerPassword(const QString& password) {
        WhenModal(QStringLiteral("TfrmPass"), [password](QWidget* dialog) {
            TypeText(dialog->findChild<QWidget*>(QStringLiteral("edtPassword")), password);
            QTest::keyClick(dialog, Qt::Key_Return);
        });
    }

    QTemporaryDir dir;
    StoreSettings store = TestStoreSettings();  // the settings file's, for the program and
                                                // PrepareDatabase alike
    MessageRecorder messages;
    ScriptedFiles files;
    StartupTimings timings{0, 0};
    bool dailyBackup = false;  // the tests of the daily backup turn it on
    std::unique_ptr<TVantelProgram> program;

private:
    void SelectProfileAt(int index) {
        ASSERT_GE(index, 0);
        auto* combo = Find<QComboBox>("cbProfiles");
        combo->setCurrentIndex(index);
        Main().cbProfilesChange();
    }

    QObject pollers_;  // the polling timers of the dialogs a test waits for
};

}  // namespace vantel::testing
