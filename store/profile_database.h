#pragma once

#include "store/card_journal.h"
#include "store/card_register.h"
#include "store/operator_station.h"
#include "store/profile_store.h"
#include "store/store_session.h"

#include <QString>

namespace vantel {

// The profile database: the profiles, the card register and the journal, sharing one session
// with the register.
class TProfileDatabase {
public:
    // The station names its claims and journal rows; tests name other stations.
    explicit TProfileDatabase(StoreSettings settings,
                              TOperatorStation station = ThisOperatorStation());

    void SetRegionalSettings(const RegionalSettings& regional) {
        session_.SetRegionalSettings(regional);
    }
    const RegionalSettings& Regional() const { return session_.Regional(); }
    DateTextForm DateForm() const { return session_.DateForm(); }
    const StoreSettings& Settings() const { return session_.Settings(); }

    // Opens the given file, creating and setting it up when it does not exist; a new file
    // appears only complete. A PostgreSQL register is opened by its connection instead, the file
    // left alone. Throws StoreError on failure.
    void OpenProfileDatabase(const QString& fileName);
    // Whether the register is shared with other stations on a server.
    bool IsShared() const { return session_.IsShared(); }
    // Closes the connection, so that the file can be replaced; OpenProfileDatabase opens it again.
    void CloseProfileDatabase() { session_.Close(); }
    bool IsOpen() const { return session_.IsOpen(); }
    // Who hears of a long wait for a shared register's server (the window shows it waits).
    void ObserveWaits(StoreWaitObserver observer) { session_.ObserveWaits(std::move(observer)); }
    QString DatabaseFileName() const { return session_.FileName(); }

    TProfileStore& Profiles() { return profiles_; }
    TCardRegister& Cards() { return cards_; }
    TCardJournal& Journal() { return journal_; }

    // Runs a read-only query for the list views under the connection's lock.
    template <typename Fn>
    void WithConnection(Fn&& fn) {
        const auto lock = session_.Lock();
        fn(session_.Connection());
    }

    // The raw connection, for tests that need to make SQLite fail on purpose.
    StoreConnection& connection() { return session_.Connection(); }

private:
    TStoreSession session_;
    TCardJournal journal_{session_};
    TProfileStore profiles_{session_};
    TCardRegister cards_{session_, journal_};
};

}  // namespace vantel
