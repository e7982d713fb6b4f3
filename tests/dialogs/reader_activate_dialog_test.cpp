// The reader activation command and dialog, driven through the real windows against the
// simulated reader: what the reader's memory holds afterwards, how the dialog reports and
// closes itself, and that the operator cannot close it.
#include "card/card_message.h"
#include "card/card_worker.h"
#include "card/reader_memory.h"
#include "tests/support/card_dialog_fixture.h"
#include "tests/support/simulator_options.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

namespace vantel {
namespace {

using testing::CardDialogFixture;

const QString kSuccess =
    QStringLiteral("Считыватель запрограммирован для работы с заданным профилем");
const QString kWriteError = QStringLiteral("Ошибка записи профиля в настольный считыватель");

class ReaderActivateDialog : public CardDialogFixture {
protected:
    TfrmReaderActivate& Dialog() { return program->ReaderActivateDialog(); }
    void StartInstant() {
        testing::WriteSimulatorOptionsFor(dir.path());
        StartWithReader();
    }
    // Opens the dialog through its link, answering the transport profile's password; steps
    // run once the first outcome is shown.
    void Activate(std::function<void()> steps) {
        if (!Main().CurrentProfile()->Activated) {
            AnswerNextPassword(QStringLiteral("abcdef"));
        }
        WhileShown(Dialog(), [this, steps = std::move(steps)] {
            ASSERT_TRUE(WaitForMessage(Dialog()));
            steps();
        });
        ClickLink("Label8");
    }
    bool IconShown(const char* name) {
        return Dialog().findChild<QLabel*>(QLatin1String(name))->isVisible();
    }
    std::array<std::uint8_t, 4> ReaderRecord() {
        std::array<std::uint8_t, 4> record{};
        EXPECT_EQ(program->Reader().PcdReadE2(kReaderProfileRecordAddress, record), 0);
        return record;
    }
    QString ReaderMemoryFile() const {
        return SimulatedReaderDir(dir.path()) + QStringLiteral("/reader.json");
    }
};

TEST_F(ReaderActivateDialog, StoresTheProfileReportsAndClosesItselfWhenTheTimeRunsOut) {
    StartInstant();
    Activate([&] {
        EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Активирование считывателя"));
        EXPECT_EQ(Dialog().findChild<QLabel*>(QStringLiteral("lblHeading"))->text(),
                  QStringLiteral("Активирование настольного считывателя для работы с заданным "
                                 "профилем безопасности"));
        EXPECT_EQ(Dialog().findChild<QLineEdit*>(QStringLiteral("edtProfileName"))->text(),
                  QStringLiteral("Транспортный"));
        EXPECT_EQ(Msg(Dialog())->text(), kSuccess);
        EXPECT_TRUE(IconShown("imgOk"));
        EXPECT_FALSE(IconShown("imgAttention"));
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 3000);
        EXPECT_TRUE(MsgTimer(Dialog())->isActive());
        EXPECT_TRUE(program->Worker().Paused());

        // Nothing the operator does closes it: no button, no Esc, no close from the title bar.
        EXPECT_FALSE(Dialog().findChild<QPushButton*>(QStringLiteral("btnClose"))->isVisible());
        EXPECT_FALSE(Dialog().windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QTest::keyClick(&Dialog(), Qt::Key_Escape);
        EXPECT_TRUE(Dialog().isVisible());
        Dialog().windowHandle()->close();
        EXPECT_TRUE(Dialog().isVisible());

        // A further outcome, already on its way when the worker was paused, starts the time
        // again (stopped here so that the restart shows).
        MsgTimer(Dialog())->stop();
        QCoreApplication::postEvent(&Dialog(), new TCardMessageEvent(CARD_PROCESSED, 0));
        QCoreApplication::sendPostedEvents(&Dialog());
        EXPECT_TRUE(MsgTimer(Dialog())->isActive());
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 3000);
        EXPECT_TRUE(Dialog().isVisible());

        EndMessageTime(Dialog());
        EXPECT_FALSE(Dialog().isVisible());
    });
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_TRUE(program->Worker().Paused());
    EXPECT_EQ(ReaderRecord(), (std::array<std::uint8_t, 4>{0x77, 0x02, 0x01, 0x00}));

    // The key went into a file only its owner reads, and not in clear.
    QFile memory(ReaderMemoryFile());
    EXPECT_EQ(memory.permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    ASSERT_TRUE(memory.open(QIODevice::ReadOnly));
    const QByteArray stored = memory.readAll();
    EXPECT_FALSE(stored.contains(QByteArray::fromHex("A1A2A3A4A5A6")));
    EXPECT_FALSE(stored.toUpper().contains("A1A2A3A4A5A6"));
}

TEST_F(ReaderActivateDialog, FailingReaderGivesTheWriteErrorAndClosesTheSameWay) {
    StartInstant();
    // The reader's memory file can no longer be replaced: every write to the memory fails.
    ASSERT_TRUE(QFile::remove(ReaderMemoryFile()));
    ASSERT_TRUE(QDir().mkpath(ReaderMemoryFile() + QStringLiteral("/blocked")));
    Activate([&] {
        EXPECT_EQ(Msg(Dialog())->text(), kWriteError);
        EXPECT_TRUE(IconShown("imgAttention"));
        EXPECT_FALSE(IconShown("imgOk"));
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 3000);
        EXPECT_TRUE(program->Worker().Paused());
        EndMessageTime(Dialog());
        EXPECT_FALSE(Dialog().isVisible());
    });
    EXPECT_EQ(ReaderRecord(), (std::array<std::uint8_t, 4>{}));
}

TEST_F(ReaderActivateDialog, RefusalsComeInTheirOrder) {
    struct Case {
        const char* name;
        QString backend;
        int profileId;
        bool emptyList;
        QString text;
        QString title;
    };
    const std::vector<Case> cases{
        {"no reader, even for the empty profile", "none", 1, false,
         QStringLiteral("Нет доступного или подключенного считывателя"),
         QStringLiteral("Нет считывателя")},
        {"no profiles at all", "simulated", 2, true,
         QStringLiteral("Нет профиля безопасности для активирования"),
         QStringLiteral("Нет профиля")},
        {"no such profile", "simulated", 99, false,
         QStringLiteral("Не выбран профиль безопасности или произошла внутренняя ошибка."),
         QStringLiteral("Нет профиля")},
        {"empty profile", "simulated", 1, false,
         QStringLiteral("Для данного профиля активирование считывателя невозможно."),
         QStringLiteral("Ошибка профиля")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program.reset();
        messages.boxes.clear();
        Start(c.backend);
        Main().CurrentProfileId = c.profileId;
        if (c.emptyList) {
            Main().ProfileList.Clear();
        }
        ClickLink("Label8");
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_EQ(messages.boxes[0].text, c.text);
        EXPECT_EQ(messages.boxes[0].title, c.title);
        EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(Dialog().isVisible());
    }

    // A wrong or withheld password is told, unlike in the other card commands.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "password cancelled" : "wrong password");
        program.reset();
        messages.boxes.clear();
        Start(QStringLiteral("simulated"));
        testing::OnNextModal([cancel](QWidget* password) {
            if (cancel) {
                QTest::keyClick(password, Qt::Key_Escape);
                return;
            }
            testing::TypeText(password->findChild<QWidget*>(QStringLiteral("edtPassword")),
                              QStringLiteral("wrong"));
            QTest::keyClick(password, Qt::Key_Return);
        });
        ClickLink("Label8");
        EXPECT_EQ(messages.Texts(),
                  QStringList{
                      QStringLiteral("Профиль не активирован, активация считывателя невозможна.")});
        EXPECT_EQ(messages.boxes.value(0).title, QStringLiteral("Ошибка профиля"));
        EXPECT_FALSE(Dialog().isVisible());
        EXPECT_TRUE(program->Worker().Paused());
    }
}

TEST_F(ReaderActivateDialog, ProfileFieldHasItsLabelAsAccessibleName) {
    StartInstant();
    auto* field = Dialog().findChild<QLineEdit*>(QStringLiteral("edtProfileName"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isReadOnly());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Профиль:"));
}

}  // namespace
}  // namespace vantel
