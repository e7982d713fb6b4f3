// The frame the six card dialogs share, on a probe dialog with each dialog's look: the keys
// and buttons that close it, the searching animation, the message area and its timer, and
// which worker messages it answers.
#include "dialogs/card_dialog_frame.h"
#include "card/card_message.h"
#include "card/card_worker.h"
#include "dialogs/card_dialog_host.h"
#include "dialogs/search_animation.h"
#include "readers/none/no_reader.h"
#include "store/profile_database.h"
#include "store/sec_profile_list.h"
#include "tests/support/card_dialog_parts.h"
#include "tests/support/message_recorder.h"
#include "tests/support/named_child.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace vantel {
namespace {

using testing::Animation;
using testing::AnimationRunning;
using testing::Child;
using testing::Deliver;
using testing::Msg;
using testing::MsgTimer;

// A host with nothing behind it but a worker on no reader.
class ProbeHost final : public TCardDialogHost {
public:
    QWidget* HostWindow() override { return nullptr; }
    MessageService& Messages() override { return messages; }
    // Throwing rather than returning a stub means that a frame path which touches the database
    // cannot pass unnoticed.
    TProfileDatabase& Database() override { throw std::logic_error("no database here"); }
    Tmfrcthread& Worker() override { return worker; }
    TSecProfileList& Profiles() override { return profiles; }
    std::int32_t CurrentId() const override { return -1; }
    bool CheckReader() override { return false; }
    bool ActivateProfile(TSecProfile*) override { return false; }
    bool AskPassword(const QString&, QString&) override { return false; }

    testing::MessageRecorder messages;
    // The reader has to stay declared above the worker, which takes a reference to it: members are
    // built in this order and destroyed in reverse, so the worker is gone before its reader.
    TNoReader reader;
    TSecProfileList profiles;
    Tmfrcthread worker{reader};
};

class ProbeDialog final : public TCardDialogFrame {
public:
    ProbeDialog(TCardDialogHost& host, const TCardDialogLook& look)
        : TCardDialogFrame(host, look, nullptr) {}
    // The counters are public and never reset, so each expectation covers the dialog's whole life
    // up to that point.
    int shows = 0;
    int hides = 0;
    int closes = 0;
    int processed = 0;
    bool throwOnProcessed = false;
    // Picks what hiding does: true calls DisarmWorker directly, false leaves it to the frame's own
    // FormHide.
    bool disarmOnHide = false;

protected:
    // Armed with a job that looks for no card.
    void FormShow() override {
        ++shows;
        // Every show arms again and so gets a new job id. The tests on stale messages and on late
        // hiding depend on this.
        ArmWorker({});
    }
    void FormHide() override {
        ++hides;
        if (disarmOnHide) {
            DisarmWorker();
        } else {
            TCardDialogFrame::FormHide();
        }
    }
    void FormClose() override { ++closes; }
    void CardProcessed(const TCardMessageEvent&) override {
        // Counted before the throw, so a failing call still adds to the total.
        ++processed;
        if (throwOnProcessed) {
            throw std::runtime_error("register failed");
        }
    }
};

// Cases() fills this by position, and the seven flags are all bool. Two swapped flags would still
// compile, so a new field must go into every row at the same place.
struct LookCase {
    const char* name;
    TCardDialogLook look;
    bool enterCloses;
    bool escCloses;
    bool closeShown;
    bool animated;  // has the searching animation
    // At rest means before the dialog has been shown for the first time.
    bool animationRunsAtRest;
    bool closeBox;
    bool minMax;
};

class CardDialogFrame : public ::testing::Test {
protected:
    static std::vector<LookCase> Cases() {
        namespace looks = card_dialog_looks;
        // Flags follow the field order of LookCase. The erase row, for example, reads: Enter does
        // not close, Esc does, the close button shows, the animation is there and already runs
        // before the first show, there is a close box but no maximize button.
        return {
            {"new card", looks::NewCard(), true, true, true, true, false, true, false},
            {"master card", looks::MasterCard(), true, true, true, true, false, true, false},
            {"erase", looks::Erase(), false, true, true, true, true, true, false},
            {"change profile", looks::ChangeProfile(), true, true, true, true, false, true, true},
            {"reader activation", looks::ReaderActivate(), false, false, false, false, false, false,
             false},
            {"test read", looks::CardRead(), false, true, true, false, false, false, false},
        };
    }
    // Built anew for each test and outlives the dialogs, which are locals of the test bodies and
    // hold on to it.
    ProbeHost host;
};

TEST_F(CardDialogFrame, EachLookClosesAndSearchesAsItsDialogShould) {
    for (const LookCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ProbeDialog dialog(host, c.look);
        EXPECT_EQ(dialog.windowTitle(), c.look.Caption);
        auto* close = Child<QPushButton>(&dialog, "btnClose");
        // The dialog is not on screen yet, so isVisible would be false for every child.
        // isVisibleTo tells whether the child would appear once the dialog is shown.
        EXPECT_EQ(close->isVisibleTo(&dialog), c.closeShown);
        EXPECT_EQ(Animation(dialog)->isVisibleTo(&dialog), c.animated);
        EXPECT_EQ(AnimationRunning(dialog), c.animationRunsAtRest);
        EXPECT_EQ(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint), c.closeBox);
        EXPECT_EQ(dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint), c.minMax);
        EXPECT_FALSE(Msg(dialog)->isVisibleTo(&dialog));
        EXPECT_FALSE(MsgTimer(dialog)->isActive());
        EXPECT_EQ(MsgTimer(dialog)->interval(), 10000);

        // Each key gets its own show, because the key before it may have closed the dialog.
        for (const auto& [key, closes] :
             {std::pair{Qt::Key_Return, c.enterCloses}, std::pair{Qt::Key_Escape, c.escCloses}}) {
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            // Even with the close button focused, Return must leave the erase dialog open, while
            // Escape closes it.
            close->setFocus();
            QTest::keyClick(&dialog, key);
            EXPECT_EQ(dialog.isVisible(), !closes) << "key " << key;
            dialog.hide();
        }
        // Two keys give two shows. The hides are also two whether or not the key closed the
        // dialog, since hide() on a hidden dialog does nothing.
        EXPECT_EQ(dialog.shows, 2);
        EXPECT_EQ(dialog.hides, 2);
    }
}

TEST_F(CardDialogFrame, MessageShowsForItsTimeThenSearchingResumes) {
    ProbeDialog dialog(host, card_dialog_looks::NewCard());
    // Showing also arms the worker, which is why the animation is expected to run again after the
    // message ends.
    dialog.show();
    dialog.ShowMsg(true, QStringLiteral("first"), 5000);
    EXPECT_TRUE(Msg(dialog)->isVisible());
    EXPECT_EQ(Msg(dialog)->accessibleName(), QStringLiteral("first"));
    EXPECT_EQ(Msg(dialog)->accessibleDescription(), QStringLiteral("Внимание"));
    EXPECT_TRUE(Child<QLabel>(&dialog, "imgAttention")->isVisible());
    EXPECT_FALSE(Child<QLabel>(&dialog, "imgOk")->isVisible());
    EXPECT_FALSE(Animation(dialog)->isVisible());
    EXPECT_EQ(MsgTimer(dialog)->interval(), 5000);

    // A second message replaces the first and restarts the time with its own.
    dialog.ShowMsg(false, QStringLiteral("second"), 2000);
    EXPECT_EQ(Msg(dialog)->text(), QStringLiteral("second"));
    EXPECT_EQ(Msg(dialog)->accessibleDescription(), QStringLiteral("Успешно"));
    EXPECT_TRUE(Child<QLabel>(&dialog, "imgOk")->isVisible());
    EXPECT_EQ(MsgTimer(dialog)->interval(), 2000);
    EXPECT_TRUE(MsgTimer(dialog)->isActive());

    // Emits the timer's signal by hand, so the test need not wait out the 2000 ms. Such an
    // emission does not stop the timer itself, so the inactive timer below shows that the handler
    // stops it.
    QMetaObject::invokeMethod(MsgTimer(dialog), "timeout");
    EXPECT_FALSE(Msg(dialog)->isVisible());
    EXPECT_FALSE(MsgTimer(dialog)->isActive());
    EXPECT_TRUE(Animation(dialog)->isVisible());
    EXPECT_TRUE(AnimationRunning(dialog));

    // Not armed (no card is looked for), the dialog does not pretend to search.
    host.worker.PauseWorker();
    dialog.ShowMsg(true, QStringLiteral("stopped"), 5000);
    QMetaObject::invokeMethod(MsgTimer(dialog), "timeout");
    EXPECT_TRUE(Animation(dialog)->isVisible());
    EXPECT_FALSE(AnimationRunning(dialog));
}

TEST_F(CardDialogFrame, ReportingDialogsCloseAtTheMessagesEndOnlyWhenPaused) {
    ProbeDialog dialog(host, card_dialog_looks::CardRead());
    dialog.show();
    // The two halves of this test differ only in the worker's state: running here, paused below.
    host.worker.ResumeWorker();
    dialog.ShowMsg(false, QStringLiteral("read"), 3000);
    QMetaObject::invokeMethod(MsgTimer(dialog), "timeout");
    EXPECT_TRUE(dialog.isVisible());  // the worker still runs

    host.worker.PauseWorker();
    dialog.ShowMsg(false, QStringLiteral("read"), 3000);
    QMetaObject::invokeMethod(MsgTimer(dialog), "timeout");
    EXPECT_FALSE(dialog.isVisible());
    // The count covers both messages, so 1 also confirms that the first one did not close the
    // dialog.
    EXPECT_EQ(dialog.closes, 1);
}

TEST_F(CardDialogFrame, CardDetectedWarnsOnlyInTheCardWritingDialogs) {
    for (const LookCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ProbeDialog dialog(host, c.look);
        dialog.show();
        // Showing once gives the dialog a job, without which it would ignore the message. Hiding
        // it again means the warning is checked through isVisibleTo.
        dialog.hide();
        Deliver(&dialog, CARD_DETECTED);
        // The animated flag doubles as the mark of a card writing dialog: true for the first four
        // looks, false for reader activation and test read.
        EXPECT_EQ(Msg(dialog)->isVisibleTo(&dialog), c.animated);
        if (c.animated) {
            EXPECT_TRUE(Msg(dialog)->text().startsWith(QStringLiteral("Внимание!")));
            EXPECT_EQ(MsgTimer(dialog)->interval(), 10000);
        }
    }
}

// Delivered also to a hidden dialog, but only for the job it armed last; a failure in the
// handler reaches the error box.
TEST_F(CardDialogFrame, MessagesReachAHiddenDialogAndFailuresAreShown) {
    ProbeDialog dialog(host, card_dialog_looks::NewCard());
    Deliver(&dialog, CARD_PROCESSED);
    EXPECT_EQ(dialog.processed, 0);  // it armed no job yet
    dialog.show();
    // Kept before the second show, which arms a new job and makes this id stale.
    const TJobId first = dialog.JobId();
    dialog.hide();
    dialog.show();
    dialog.hide();
    TCardOutcome old;
    // With the first job's id the message is dropped and the count stays 0. The next one, sent
    // without an outcome, is accepted and makes it 1.
    old.JobId = first;
    Deliver(&dialog, CARD_PROCESSED, old);
    EXPECT_EQ(dialog.processed, 0);
    Deliver(&dialog, CARD_PROCESSED);
    EXPECT_EQ(dialog.processed, 1);
    dialog.throwOnProcessed = true;
    Deliver(&dialog, CARD_PROCESSED);
    // An ASSERT, because the lines below index the first box and must not run on an empty list.
    ASSERT_EQ(host.messages.boxes.size(), 1);
    EXPECT_EQ(host.messages.boxes[0].text, QStringLiteral("register failed"));
    EXPECT_EQ(host.messages.boxes[0].icon, QMessageBox::Critical);
}

// A dialog that hides late disarms its own job only, never the one another dialog armed since.
TEST_F(CardDialogFrame, HidingDisarmsOnlyTheDialogsOwnJob) {
    // Both dialogs share the host's one worker, so arming the second replaces the job of the
    // first.
    ProbeDialog first(host, card_dialog_looks::NewCard());
    ProbeDialog second(host, card_dialog_looks::NewCard());
    first.disarmOnHide = true;
    first.show();
    second.show();
    // The late hide: the worker now holds the second dialog's job, and the first must leave it in
    // place.
    first.hide();
    EXPECT_EQ(host.worker.JobId(), second.JobId());
    EXPECT_NE(host.worker.Job(), nullptr);
    second.hide();
    // Armed again, the first dialog owns the current job, so hiding it must clear the worker.
    // Without this half, a DisarmWorker that did nothing would pass.
    first.show();
    first.hide();
    EXPECT_EQ(host.worker.Job(), nullptr);
}

}  // namespace
}  // namespace vantel
