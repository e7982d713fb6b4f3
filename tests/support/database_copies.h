#pragma once

#include "store/profile_database.h"
#include "store/sqlite_connection.h"
#include "tests/support/files.h"
#include "tests/support/store_settings.h"

#include <QByteArray>
#include <QString>

namespace vantel::testing {

// A register file made outside the program: the two built-in profiles and cards cards, with
// the given settings' scramble key.
inline void MakeRegister(const QString& path, int cards,
                         const StoreSettings& settings = TestStoreSettings()) {
    TProfileDatabase db(settings);
    db.OpenProfileDatabase(path);
    db.WithConnection([cards](StoreConnection& c) {
        StoreTransaction t(c);
        StoreStatement insert(c,
                              "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) "
                              "VALUES (2, '46000,5', ?1, ?2, 0)");
        for (int i = 0; i < cards; ++i) {
            insert.Bind(1, std::int64_t{0x04000000} + i).Bind(2, std::int64_t{4096} + i);
            insert.Execute();
            insert.Reset();
        }
        t.Commit();
    });
}

// Damage as disks and careless copies do it.
enum class Damage {
    Header,     // the first bytes overwritten: no longer a database
    TablePage,  // one b-tree page zeroed: "database disk image is malformed"
};

inline void DamageFile(const QString& path, Damage damage) {
    QByteArray bytes = ReadAll(path);
    constexpr int kPage = 4096;
    if (damage == Damage::Header) {
        bytes.replace(0, 16, QByteArray(16, 'x'));
    } else {
        ASSERT_GE(bytes.size(), 3 * kPage);
        bytes.replace(kPage, kPage, QByteArray(kPage, '\0'));  // page 2
    }
    WriteFile(path, bytes);
}

}  // namespace vantel::testing
