// A copy that replaces the register file keeps the numbers handed out after it was made taken.

#include "store/card_numbers.h"
#include "store/card_register.h"
#include "store/sec_profile.h"
#include "store/sqlite_connection.h"
#include "store/store_error.h"
#include "store/store_session.h"

#include <QFileInfo>
#include <map>
#include <set>

namespace vantel {
namespace {

// The copy, with the file it is to replace attached as "replaced", so that one query compares
// them. Writable, so that a journal an interrupted write left beside the file is played back
// before the file is read, as its own connection would.
class CopyBesideFile {
public:
    CopyBesideFile(const QString& copy, const QString& fileName) : db_(copy, false) {
        StoreStatement(db_, "ATTACH DATABASE ?1 AS replaced").Bind(1, fileName).Execute();
    }
    SqliteConnection& Db() { return db_; }
    bool CopyHas(const char* table) { return db_.TableExists(table); }
    bool ReplacedHas(const char* table) {
        StoreStatement q(db_,
                         "SELECT 1 FROM replaced.sqlite_master WHERE type = 'table' AND name = ?1");
        q.Bind(1, QByteArray(table));
        return q.Step();
    }

private:
    SqliteConnection db_;
};

// A number the replaced file holds and the copy lacks: a card's row, or a claim.
struct MissingNumber {
    std::int64_t number = 0;
    bool row = false;
    std::optional<std::int64_t> serial;
    std::optional<std::int64_t> profileId;  // a row's
    std::int64_t sector = -1;               // a claim's
};

// Rows before claims of the same number, so a number counts as a card's where a card has it.
std::vector<MissingNumber> MissingNumbers(CopyBesideFile& files) {
    QByteArrayList held;
    if (files.ReplacedHas("Cards")) {
        held << "SELECT (CARD_NUM & 4294967295) AS n, 1 AS row, SERIAL AS serial, PROF_ID AS "
                "profile, -1 AS sector FROM replaced.Cards";
    }
    if (files.ReplacedHas("CardClaims")) {
        held << "SELECT CARD_NUM, 0, SERIAL, NULL, SECTOR FROM replaced.CardClaims";
    }
    std::vector<MissingNumber> missing;
    if (held.isEmpty()) {
        return missing;
    }
    QByteArray sql = "SELECT n, row, serial, profile, sector FROM (" + held.join(" UNION ALL ") +
                     ") AS held WHERE n >= 4096 AND NOT EXISTS (SELECT 1 FROM main.Cards AS c "
                     "WHERE (c.CARD_NUM & 4294967295) = held.n)";
    if (files.CopyHas("CardClaims")) {
        sql += " AND NOT EXISTS (SELECT 1 FROM main.CardClaims AS k WHERE k.CARD_NUM = held.n)";
    }
    sql += " ORDER BY n, row DESC";
    StoreStatement q(files.Db(), sql.constData());
    while (q.Step()) {
        MissingNumber m;
        m.number = q.Int(0);
        m.row = q.Int(1) != 0;
        if (!q.IsNull(2)) {
            m.serial = q.Int(2);
        }
        if (!q.IsNull(3)) {
            m.profileId = q.Int(3);
        }
        m.sector = q.IsNull(4) ? -1 : q.Int(4);
        missing.push_back(m);
    }
    return missing;
}

TNumbersAfterCopy Counted(const std::vector<MissingNumber>& missing) {
    TNumbersAfterCopy counted;
    std::optional<std::int64_t> last;
    for (const MissingNumber& m : missing) {
        if (m.number != last) {
            ++(m.row ? counted.Cards : counted.Claims);
            last = m.number;
        }
    }
    return counted;
}

void ReadProfileSectors(CopyBesideFile& files, const QByteArray& scrambleKey,
                        std::map<std::int64_t, std::int64_t>& sectors) {
    StoreStatement q(files.Db(), "SELECT ID_PROF, KEYDATA FROM replaced.Profiles");
    while (q.Step()) {
        TSecProfile profile;
        profile.SetProfileId(static_cast<std::int32_t>(q.Int(0)));
        try {
            if (profile.ApplyKeyData(q.Text(1), scrambleKey) == KeyDataOpening::Opened) {
                sectors[q.Int(0)] = profile.Sector;
            }
        } catch (const std::exception&) {
            // a profile whose key data do not read binds no claim to its cards
        }
    }
}

// The sector of each profile of the replaced file whose key data open with the key. Only a
// help for the card check: a damaged file that yields its numbers but not its profiles (or
// only some) gives what it can.
std::map<std::int64_t, std::int64_t> ProfileSectors(CopyBesideFile& files,
                                                    const QByteArray& scrambleKey) {
    std::map<std::int64_t, std::int64_t> sectors;
    try {
        if (files.ReplacedHas("Profiles")) {
            ReadProfileSectors(files, scrambleKey, sectors);
        }
    } catch (const StoreError&) {
    }
    return sectors;
}

QString CarriedResult(const MissingNumber& m) {
    return m.row ? QStringLiteral(
                       "Карта внесена в БД после того, как была сделана копия, "
                       "восстановленная на ее место; номер остается занятым.")
                 : QStringLiteral(
                       "Номер выдан для записи карты после того, как была сделана "
                       "копия, восстановленная на место БД; он остается занятым.");
}

}  // namespace

TNumbersAfterCopy TCardRegister::NumbersMissingFromCopy(const QString& fileName,
                                                        const QString& copy) {
    const auto lock = session_.Lock();
    if (session_.IsShared()) {
        throw StoreError(QStringLiteral("A shared register is not restored from a file"));
    }
    if (!QFileInfo::exists(fileName)) {
        return {};
    }
    CopyBesideFile files(copy, fileName);
    return Counted(MissingNumbers(files));
}

StoreWriteOf<TNumbersAfterCopy> TCardRegister::CarryNumbersIntoCopy(const QString& fileName,
                                                                    const QString& copy) {
    const auto lock = session_.Lock();
    if (session_.IsShared()) {
        return StoreError(QStringLiteral("A shared register is not restored from a file"));
    }
    if (!QFileInfo::exists(fileName)) {
        return TNumbersAfterCopy{};
    }
    const TStoreSession::Moment moment(session_);
    try {
        CopyBesideFile files(copy, fileName);
        SqliteConnection& db = files.Db();
        const std::map<std::int64_t, std::int64_t> sectors =
            ProfileSectors(files, session_.Settings().keyDataScrambleKey);
        StoreTransaction transaction(db);
        // What the copy's first open would make anyway; here it comes with the claims.
        for (const char* statement : {kCreateCardClaims, kCreateCardNumIndex, kCreateCardJournal,
                                      kCreateJournalSerialIndex}) {
            db.Execute(statement);
        }
        const std::vector<MissingNumber> missing = MissingNumbers(files);
        StoreStatement insert(db,
                              "INSERT INTO main.CardClaims (CARD_NUM, SERIAL, SECTOR, CLAIM_DATE, "
                              "STATION) VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT DO NOTHING");
        std::set<std::int64_t> journaled;
        for (const MissingNumber& m : missing) {
            // A card's number is bound to it where its sector is known: the card check then
            // explains that card. A claim stays as it was.
            std::optional<std::int64_t> sector;
            if (!m.row) {
                sector = m.sector;
            } else if (const auto s = m.profileId ? sectors.find(*m.profileId) : sectors.end();
                       s != sectors.end() && m.serial) {
                sector = s->second;
            }
            insert.Bind(1, m.number)
                .Bind(3, sector.value_or(-1))
                .Bind(4, session_.NowText())
                .Bind(5, session_.Station().Host);
            if (m.serial && sector && (!m.row || *sector >= 0)) {
                insert.Bind(2, *m.serial);
            }
            insert.Execute();
            insert.Reset();
            if (journaled.insert(m.number).second) {
                journal_.InsertRow(db, {.Operation = TJournalOperation::RestoreCarryOver,
                                        .Serial = m.serial,
                                        .CardNumber = m.number,
                                        .Result = CarriedResult(m)});
            }
        }
        transaction.Commit();
        return Counted(missing);
    } catch (const StoreError& e) {
        return e;
    }
}

}  // namespace vantel
