// A new database appears whole or not at all, whatever step of its creation fails or is cut.
#include "store/database_file.h"
#include "store/profile_database.h"
#include "store/store_error.h"
#include "tests/support/store_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

namespace vantel {
namespace {

using testing::TestStoreSettings;

// Refuses the n-th statement step that SQLite asks its authorizer about, on every connection
// opened while it lives, or kills the process there. SQLite calls auto extensions without user
// data, hence the one slot.
class NthStepRefusal {
public:
    enum class Then { refuse, kill };
    explicit NthStepRefusal(int n, Then then = Then::refuse) : remaining_(n), then_(then) {
        active_ = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&NthStepRefusal::Install));
    }
    ~NthStepRefusal() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&NthStepRefusal::Install));
        active_ = nullptr;
    }
    NthStepRefusal(const NthStepRefusal&) = delete;
    NthStepRefusal& operator=(const NthStepRefusal&) = delete;
    bool Fired() const { return remaining_ <= 0; }

private:
    static int Install(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_set_authorizer(db, &NthStepRefusal::Check, active_);
        return SQLITE_OK;
    }
    static int Check(void* self, int, const char*, const char*, const char*, const char*) {
        auto* r = static_cast<NthStepRefusal*>(self);
        if (--r->remaining_ != 0) {
            return SQLITE_OK;
        }
        if (r->then_ == Then::kill) {
            raise(SIGKILL);
        }
        return SQLITE_DENY;
    }

    static inline NthStepRefusal* active_ = nullptr;
    int remaining_;
    Then then_;
};

// Lets every connection opened while it lives skip the disk syncs: these tests cut processes,
// not power, and would otherwise spend seconds waiting for the disk.
class NoDiskSync {
public:
    NoDiskSync() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&NoDiskSync::Install)); }
    ~NoDiskSync() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&NoDiskSync::Install));
    }
    NoDiskSync(const NoDiskSync&) = delete;
    NoDiskSync& operator=(const NoDiskSync&) = delete;

private:
    static int Install(sqlite3* db, const char**, const sqlite3_api_routines*) {
        return sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    }
};

// Schema, both built-in profiles and an empty register, read by a connection of its own.
void ExpectComplete(const QString& path) {
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    TProfileDatabase db(TestStoreSettings());
    ASSERT_NO_THROW(db.OpenProfileDatabase(path));
    TSecProfileList list;
    ASSERT_NO_THROW(db.Profiles().LoadProfiles(list));
    ASSERT_EQ(list.Count(), 2) << path.toStdString();
    EXPECT_EQ(list.ProfileAt(0)->Caption, QStringLiteral("Пустой"));
    EXPECT_EQ(list.ProfileAt(1)->Id(), 2);
    EXPECT_EQ(list.ProfileAt(1)->Password, "abcdef");
    EXPECT_EQ(db.Cards().NextCardNumber(), 4096);
}

// Cuts a first start at each of its steps in turn, each in a folder of its own, until a start
// runs through without reaching the step it was to be cut at (cut returns whether it did).
// After each cut the final name holds nothing or the whole database, and the next start ends
// with a complete database and no building file.
void CutAtEveryStep(const std::function<bool(const QString& path, int step)>& cut) {
    QTemporaryDir dir;
    NoDiskSync fast;
    for (int step = 1;; ++step) {
        const QString path = dir.filePath(QStringLiteral("%1/Vantel3.db3").arg(step));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        const bool reached = cut(path, step);
        if (QFileInfo::exists(path)) {
            ExpectComplete(path);
        }
        TProfileDatabase again(TestStoreSettings());
        ASSERT_NO_THROW(again.OpenProfileDatabase(path)) << step;
        ExpectComplete(path);
        EXPECT_FALSE(QFileInfo::exists(BuildingFileName(path))) << step;
        if (!reached) {
            ASSERT_GT(step, 10);  // every step of a creation was cut once
            break;
        }
    }
}

TEST(DatabaseCreation, FailureAtAnyStepLeavesNoHalfFile) {
    CutAtEveryStep([](const QString& path, int step) {
        bool fired = false;
        {
            NthStepRefusal refusal(step);
            TProfileDatabase db(TestStoreSettings());
            try {
                db.OpenProfileDatabase(path);
            } catch (const StoreError&) {
            }
            fired = refusal.Fired();
        }
        // Either nothing under the final name, or the whole database.
        EXPECT_FALSE(QFileInfo::exists(BuildingFileName(path))) << step;
        return fired;
    });
}

TEST(DatabaseCreation, LeftoverOfAKilledStartIsReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Vantel3.db3");
    for (const char* suffix : {"", "-journal"}) {
        QFile f(BuildingFileName(path) + QLatin1String(suffix));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    TProfileDatabase db(TestStoreSettings());
    ASSERT_NO_THROW(db.OpenProfileDatabase(path));
    ExpectComplete(path);
    EXPECT_FALSE(QFileInfo::exists(BuildingFileName(path)));
    EXPECT_FALSE(QFileInfo::exists(BuildingFileName(path) + "-journal"));
}

TEST(DatabaseCreation, NeverReplacesAFileThatAppearedMeanwhile) {
    QTemporaryDir dir;
    const QString from = dir.filePath("new");
    const QString to = dir.filePath("Vantel3.db3");
    for (const auto& [name, text] : {std::pair{from, "new"}, std::pair{to, "operator's"}}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    EXPECT_FALSE(MoveIntoPlace(from, to));
    QFile f(to);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "operator's");
}

// A first start in a child process that kill -9 cuts at its n-th statement step; true when the
// child lived to the end.
bool FirstStartKilledAtStep(const QString& path, int step) {
    const pid_t child = fork();
    if (child == 0) {
        NthStepRefusal killer(step, NthStepRefusal::Then::kill);
        TProfileDatabase db(TestStoreSettings());
        try {
            db.OpenProfileDatabase(path);
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status);
}

// First starts cut by kill -9 at every step, each followed by a normal start.
TEST(DatabaseCreation, KilledFirstStartsLeaveNoHalfDatabase) {
    CutAtEveryStep(
        [](const QString& path, int step) { return !FirstStartKilledAtStep(path, step); });
}

}  // namespace
}  // namespace vantel
