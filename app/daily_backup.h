#pragma once

#include "store/database_check.h"

#include <QDate>
#include <QObject>
#include <functional>
#include <thread>

namespace vantel {

class TProfileDatabase;

// Today's copy of the register, made once a day in the background into the backups folder
// beside the database; the last seven daily copies are kept. The copy reads the register in
// short steps, so the window and the card worker hardly notice it.
class TDailyBackup : public QObject {
public:
    // done hears of every copy that was due and ended (not of one cut off), on this object's
    // thread: the check, and the file it went to.
    using Done = std::function<void(const DatabaseCheck& check, const QString& fileName)>;

    TDailyBackup(TProfileDatabase& database, Done done);
    // Cuts a copy under way off and waits for it.
    ~TDailyBackup() override;

    // Starts the copy of that day unless the day has one.
    void Start(const QDate& today);
    // Cuts a copy under way off and waits for it; no file of it is left.
    void Stop();

    static constexpr int kKept = 7;

private:
    TProfileDatabase& database_;
    Done done_;
    std::jthread copying_;
};

}  // namespace vantel
