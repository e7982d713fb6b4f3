// The reader activation command and dialog, driven through the real windows against the
// simulated reader: what the reader's memory holds afterwards, how the dialog reports and
// closes itself, and that the operator cannot close it.
#include "card/card_message.h"
#include "card/card_worker.h"
#include "card/reader_memory.h"
#include "tests/support/card_dialog_fixture.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

namespace vantel {
namespace {

using testing::CardDialogFixture;
using testing::Child;

const QString kSuccess =
    QStringLiteral("Считыватель запрограммирован для работы с заданным профилем");
const QString kWriteError = QStringLiteral("Ошибка записи профиля в настольный считыватель");

class ReaderActivateDialog : public CardDialogFixture {
protected:
    TfrmReaderActivate& Dialog() { return program->ReaderActivateDialog(); }
    // Steps run once the first outcome is shown.
    void Activate(std::function<void()> steps) {
        OpenCardDialog("Label8", Dialog(), [this, steps = std::move(steps)] {
            ASSERT_TRUE(WaitForMessage(Dialog()));
            steps();
        });
    }
    bool IconShown(const char* name) { return Child<QLabel>(&Dialog(), name)->isVisible(); }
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
    StartWithReader();
    Activate([&] {
        EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Активирование считывателя"));
        EXPECT_EQ(Child<QLabel>(&Dialog(), "lblHeading")->text(),
                  QStringLiteral("Активирование настольного считывателя для работы с заданным "
                                 "профилем безопасности"));
        EXPECT_EQ(Child<QLineEdit>(&Dialog(), "edtProfileName")->text(),
                  QStringLiteral("Транспортный"));
        EXPECT_EQ(Msg(Dialog())->text(), kSuccess);
        EXPECT_TRUE(IconShown("imgOk"));
        EXPECT_FALSE(IconShown("imgAttention"));
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 3000);
        EXPECT_TRUE(MsgTimer(Dialog())->isActive());
        EXPECT_TRUE(program->Worker().Paused());

        // Nothing the operator does closes it: no button, no Esc, no close from the title bar.
        EXPECT_FALSE(Child<QPushButton>(&Dialog(), "btnClose")->isVisible());
        EXPECT_FALSE(Dialog().windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QTest::keyClick(&Dialog(), Qt::Key_Escape);
        EXPECT_TRUE(Dialog().isVisible());
        Dialog().windowHandle()->close();
        EXPECT_TRUE(Dialog().isVisible());

        // A further outcome, already on its way when the worker was paused, starts the time
        // again (stopped here so that the restart shows).
        MsgTimer(Dialog())->stop();
        Deliver(&Dialog(), CARD_PROCESSED);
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
    StartWithReader();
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
    using enum testing::PasswordAnswer;
    const QString notActivated =
        QStringLiteral("Профиль не активирован, активация считывателя невозможна.");
    ExpectRefusals("Label8", &TVantelProgram::ReaderActivateDialog,
                   {
                       testing::NoReaderRefusal(1),
                       testing::NoProfilesRefusal(
                           QStringLiteral("Нет профиля безопасности для активирования")),
                       testing::UnknownProfileRefusal(),
                       testing::JustEnoughProfilesRefusal(
                           testing::ProfilesAtStart::ListOfOne,
                           QStringLiteral("Не выбран профиль безопасности или произошла "
                                          "внутренняя ошибка.")),
                       testing::EmptyProfileRefusal(QStringLiteral(
                           "Для данного профиля активирование считывателя невозможно.")),
                       // Unlike in the other card commands, a wrong or withheld password is told.
                       {.name = "wrong password",
                        .password = Wrong,
                        .text = notActivated,
                        .title = testing::kProfileErrorTitle},
                       {.name = "password cancelled",
                        .password = Cancelled,
                        .text = notActivated,
                        .title = testing::kProfileErrorTitle},
                   });
}

TEST_F(ReaderActivateDialog, ProfileFieldHasItsLabelAsAccessibleName) {
    StartWithReader();
    auto* field = Child<QLineEdit>(&Dialog(), "edtProfileName");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isReadOnly());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Профиль:"));
}

}  // namespace
}  // namespace vantel
