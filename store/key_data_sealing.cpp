/*
 * Converts profiles' key data from the scrambled to the sealed form, and counts those still to
 * convert. Both take their rows from one helper, which passes over empty and already sealed texts,
 * so a repeated run seals only what is still scrambled.
 */
#include "store/key_data_sealing.h"

#include "store/key_data.h"
#include "store/profile_database.h"
#include "store/sealed_key_data.h"
#include "store/sec_profile.h"
#include "store/sqlite_connection.h"
#include "store/store_error.h"

#include <utility>
#include <vector>

namespace vantel {
namespace {

// The profiles' scrambled texts, by id.
std::vector<std::pair<std::int32_t, QByteArray>> ScrambledRows(StoreConnection& db) {
    std::vector<std::pair<std::int32_t, QByteArray>> rows;
    StoreStatement q(db, "SELECT ID_PROF, KEYDATA FROM Profiles ORDER BY ID_PROF");
    while (q.Step()) {
        QByteArray text = q.Text(1);
        if (!text.isEmpty() && !IsSealedKeyData(text)) {
            rows.emplace_back(static_cast<std::int32_t>(q.Int(0)), std::move(text));
        }
    }
    return rows;
}

}  // namespace

int CountScrambledKeyData(TProfileDatabase& db) {
    int count = 0;
    db.WithConnection(
        [&](StoreConnection& c) { count = static_cast<int>(ScrambledRows(c).size()); });
    return count;
}

int SealScrambledKeyData(TProfileDatabase& db) {
    const QByteArray key = db.Settings().keyDataScrambleKey;
    int sealed = 0;
    db.WithConnection([&](StoreConnection& c) {
        StoreTransaction transaction(c);
        // The rows are collected in full first, so no query is still stepping through Profiles
        // while the loop updates it.
        const auto rows = ScrambledRows(c);
        StoreStatement update(c, "UPDATE Profiles SET KEYDATA = ?1 WHERE ID_PROF = ?2");
        for (const auto& [id, text] : rows) {
            // An empty key or a bad hex digit gives an empty result here, not an exception, so the
            // check below has to judge it.
            QByteArray plain = UnscrambleText(text, key);
            // Declared after plain, so it is destroyed first, while the buffer still exists, even
            // when the throw below leaves the loop.
            const WipeOnExit wipe(plain);
            // Sealing what does not decode would only hide that its keys are lost.
            if (!TSecProfile::ReadsAsKeyData(plain)) {
                throw StoreError(QStringLiteral("The key data of profile %1 do not decode with the "
                                                "installation key")
                                     .arg(id));
            }
            update.Bind(1, SealKeyData(plain, key, id)).Bind(2, std::int64_t{id});
            update.Execute();
            // Readies the one statement for the next row's values.
            update.Reset();
        }
        transaction.Commit();
        sealed = static_cast<int>(rows.size());
    });
    return sealed;
}

}  // namespace vantel
