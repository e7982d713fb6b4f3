/*
 * Stores profiles as rows of the Profiles table and reads them back into a list. AddProfile fills
 * a TSecProfile for InsertProfile, which takes an id from NextProfileId and writes the row within
 * one session write. LoadProfiles reverses this under the session's lock, with the same scramble
 * key setting. A sealed key text belongs to its row's id, so the id is set before key data are
 * built or applied.
 */
#include "store/profile_store.h"

#include "store/card_numbers.h"
#include "store/date_text.h"
#include "store/sec_profile.h"
#include "store/store_error.h"
#include "store/store_session.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace vantel {

std::int32_t TProfileStore::AddProfile(const QString& caption, std::uint8_t sector,
                                       const QString& password, std::uint64_t keyA,
                                       std::uint64_t keyB, std::int32_t prevProfileId,
                                       std::uint8_t keyDataFlag, std::uint64_t prevKeyB,
                                       std::int32_t useOrigCardId, std::int32_t isProtected) {
    TSecProfile profile;
    profile.Caption = caption;
    profile.Sector = sector;
    profile.KeyA = keyA;
    profile.KeyB = keyB;
    profile.Password = password;
    profile.PrevProfileId = prevProfileId;
    profile.KeyDataFlag = keyDataFlag;
    profile.PrevKeyB = prevKeyB;
    profile.UseOrigCardId = useOrigCardId;
    profile.Protected = isProtected;
    profile.ModifDate = NowDayCount();
    // A placeholder: InsertProfile puts the real id on its own copy and returns that id, or -1
    // when nothing was written.
    profile.SetProfileId(-1);
    return InsertProfile(profile);
}

bool TProfileStore::AddBuiltInProfiles() {
    const StoreSettings& settings = session_.Settings();
    // The order matters: in a register that names no ids yet the first profile gets id 1, which
    // the second passes as its previous profile. When the first is not stored, && skips the
    // second.
    return AddProfile(QStringLiteral("Пустой"), 1, settings.defaultProfilePassword, kFactoryCardKey,
                      kFactoryCardKey, -1, 1, kFactoryCardKey, 0, 1) > 0 &&
           AddProfile(QStringLiteral("Транспортный"), 1, settings.defaultProfilePassword,
                      settings.transportProfileKeyA, settings.transportProfileKeyB, 1, 1,
                      kFactoryCardKey, 0, 1) > 0;
}

// Above every id the register or a profile chain still names, so a new profile never
// inherits a deleted one's cards.
std::int32_t TProfileStore::NextProfileId(StoreConnection& db) {
    const bool hasCards = db.TableExists("Cards");
    // Read as integers: a stray text would otherwise rank above every number.
    static constexpr char kProfileIds[] =
        "SELECT Max(m) FROM (SELECT Max(ID_PROF) AS m FROM Profiles "
        "UNION ALL SELECT Max(CAST(PREV_PROF_ID AS INTEGER)) FROM Profiles) AS ids";
    // With profile ids 1 and 2 and a card still naming profile 7, the largest is 7 and the new id
    // is 8.
    static constexpr char kProfileAndCardIds[] =
        "SELECT Max(m) FROM (SELECT Max(ID_PROF) AS m FROM Profiles "
        "UNION ALL SELECT Max(CAST(PREV_PROF_ID AS INTEGER)) FROM Profiles "
        "UNION ALL SELECT Max(CAST(PROF_ID AS INTEGER)) FROM Cards) AS ids";
    StoreStatement q(db, hasCards ? kProfileAndCardIds : kProfileIds);
    q.Step();
    const std::int64_t largest = std::max<std::int64_t>(q.Int(0), 0);
    // 2147483647 has no successor in 32 bits; a largest id of 2147483646 still gives one last id.
    if (largest >= INT32_MAX) {
        throw StoreError(QStringLiteral("No free profile id"));
    }
    return static_cast<std::int32_t>(largest + 1);
}

std::int32_t TProfileStore::InsertProfile(const TSecProfile& profile) {
    // Sealed on a register that leaves the station.
    const KeyDataForm form =
        session_.IsShared() ? KeyDataForm::Sealed : session_.Settings().keyDataForm;
    std::int32_t id = -1;
    const StoreWrite written = session_.TryWrite([&](StoreConnection& db, bool) {
        id = NextProfileId(db);
        TSecProfile stored = profile;  // a sealed text is bound to the id the row gets
        stored.SetProfileId(id);
        // A previous id of -1 is stored as 0. The date takes the session's separator, since
        // LoadProfiles parses it with the session's date form. Key data come from `stored`,
        // because `profile` still has the caller's id.
        StoreStatement(db,
                       "INSERT INTO Profiles (ID_PROF, CAPTION, PREV_PROF_ID, MODIF_DATE, "
                       "KEYDATA, USE_ORIG_CARD_ID, PROTECTED) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
            .Bind(1, std::int64_t{id})
            .Bind(2, profile.Caption)
            .Bind(3, std::int64_t{std::max(profile.PrevProfileId, 0)})
            .Bind(4, FormatDateText(profile.ModifDate, session_.DateForm().separator))
            .Bind(5, stored.BuildKeyData(session_.Settings().keyDataScrambleKey, form))
            .Bind(6, std::int64_t{profile.UseOrigCardId})
            .Bind(7, std::int64_t{profile.Protected})
            .Execute();
        return kNoneFreed;
    });
    // The id is assigned before the insert runs, so it can hold a number even when the write
    // fails; `written` decides.
    return written ? id : -1;
}

// Returns false for a table without rows, but true with an empty list when each row was damaged.
// The list is cleared first, so a throw midway leaves it holding the rows read so far.
bool TProfileStore::LoadProfiles(TSecProfileList& list, std::vector<TUnreadableProfile>* damaged) {
    const auto lock = session_.Lock();
    list.Clear();
    // In id order: a server returns rows as they lie, and an edited row moves.
    StoreStatement q(session_.Connection(), "SELECT * FROM Profiles ORDER BY ID_PROF");
    if (!q.Step()) {
        return false;
    }
    const int idCol = q.ColumnIndex("ID_PROF");
    const int captionCol = q.ColumnIndex("CAPTION");
    const int dateCol = q.ColumnIndex("MODIF_DATE");
    const int prevCol = q.ColumnIndex("PREV_PROF_ID");
    const int origCol = q.ColumnIndex("USE_ORIG_CARD_ID");
    const int protCol = q.ColumnIndex("PROTECTED");
    const int keyCol = q.ColumnIndex("KEYDATA");
    const double now = NowDayCount();
    const DateTextForm dateForm = session_.DateForm();
    do {
        auto profile = std::make_unique<TSecProfile>();
        profile->SetProfileId(static_cast<std::int32_t>(q.Int(idCol)));
        profile->Caption = QString::fromUtf8(q.Text(captionCol));
        // A date that does not parse becomes the time of this load, the same for each such row.
        profile->ModifDate =
            ParseDateText(QString::fromUtf8(q.Text(dateCol)), dateForm).value_or(now);
        profile->PrevProfileId = static_cast<std::int32_t>(q.Int(prevCol));
        profile->UseOrigCardId = static_cast<std::int32_t>(q.Int(origCol));
        profile->Protected = static_cast<std::int32_t>(q.Int(protCol));
        const KeyDataOpening opening =
            profile->ApplyKeyData(q.Text(keyCol), session_.Settings().keyDataScrambleKey);
        if (opening == KeyDataOpening::WrongKey) {
            throw ForeignKeyDataError(
                QStringLiteral("The key data of profile %1 are sealed with another installation "
                               "key")
                    .arg(profile->Id()));
        }
        if (opening == KeyDataOpening::Damaged) {
            // Never a profile with keys that are not its own.
            if (damaged != nullptr) {
                damaged->push_back({profile->Id(), profile->Caption});
            }
            // In a do-while, continue goes to the q.Step() condition, so the next row is still
            // fetched.
            continue;
        }
        profile->Activated = false;
        list.Add(std::move(profile));
    } while (q.Step());
    return true;
}

// Removes the Profiles row alone; cards and other profiles may go on naming the id, which
// NextProfileId allows for. An id nothing names can be given again: with 3 deleted and 2 the
// largest left, the next is 3.
StoreWrite TProfileStore::DeleteProfile(std::int32_t id) {
    return session_.TryWrite([&](StoreConnection& db, bool) {
        StoreStatement(db, "DELETE FROM Profiles WHERE ID_PROF = ?1")
            .Bind(1, std::int64_t{id})
            .Execute();
        return kNoneFreed;
    });
}

// Gives no value for a closed or unshared register, before any query runs; a shared one without a
// version row is an error.
std::optional<std::int64_t> TProfileStore::ProfilesVersion() {
    const auto lock = session_.Lock();
    if (!session_.IsShared() || !session_.IsOpen()) {
        return std::nullopt;
    }
    StoreStatement q(session_.Connection(), "SELECT VERSION FROM ProfilesVersion");
    if (!q.Step()) {
        throw StoreError(
            QStringLiteral("The register \"%1\" has no profiles version").arg(session_.FileName()));
    }
    return q.Int(0);
}

}  // namespace vantel
