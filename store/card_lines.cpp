#include "store/card_lines.h"

#include "store/column_values.h"
#include "store/profile_database.h"
#include "store/sqlite_connection.h"

#include <QHash>

namespace vantel {
namespace {

constexpr char kLinesQuery[] =
    "SELECT Cards.ID_CARD, Profiles.ID_PROF, Profiles.CAPTION, Cards.CARD_DATE, Cards.SERIAL, "
    "Cards.CARD_NUM, Cards.MASTER FROM Cards LEFT JOIN Profiles ON Cards.PROF_ID = "
    "Profiles.ID_PROF WHERE Cards.ID_CARD BETWEEN ?1 AND ?2 ORDER BY Cards.ID_CARD";

// One statement reads a run of ids whose range holds few other cards; ids far apart are read
// one by one rather than by walking every card between them.
constexpr std::int64_t kSlack = 64;
constexpr std::size_t kLongestRun = 4096;

std::size_t RunEnd(std::span<const std::int64_t> ids, std::size_t begin) {
    std::size_t end = begin + 1;
    while (end < ids.size() && end - begin < kLongestRun &&
           ids[end] - ids[begin] <= 2 * static_cast<std::int64_t>(end - begin) + kSlack) {
        ++end;
    }
    return end;
}

}  // namespace

std::vector<CardLine> ReadCardLines(TProfileDatabase& db, std::span<const std::int64_t> ids) {
    std::vector<CardLine> lines(ids.size());
    db.WithConnection([&](StoreConnection& connection) {
        const DateTextForm dateForm = db.DateForm();
        StoreStatement q(connection, kLinesQuery);
        QHash<std::int64_t, QString> captions;  // shared by the lines of one profile
        for (std::size_t begin = 0; begin < ids.size();) {
            const std::size_t end = RunEnd(ids, begin);
            q.Bind(1, ids[begin]).Bind(2, ids[end - 1]);
            bool more = q.Step();
            for (std::size_t i = begin; i < end; ++i) {
                CardLine& line = lines[i];
                line.id = ids[i];
                while (more && q.Int(0) < ids[i]) {
                    more = q.Step();
                }
                if (!more || q.Int(0) != ids[i]) {
                    line.gone = true;
                    continue;
                }
                line.profileGone = q.IsNull(1);
                if (!line.profileGone) {
                    auto caption = captions.find(q.Int(1));
                    if (caption == captions.end()) {
                        caption = captions.insert(q.Int(1), QString::fromUtf8(q.TextView(2)));
                    }
                    line.caption = *caption;
                }
                line.date = ReadDate(q.TextView(3), dateForm);
                QByteArrayView text;
                line.serial = ReadInt64Column(q, 4, text).value;
                // A card holds the low 32 bits of its number; older files may store it signed.
                line.number = static_cast<std::uint32_t>(ReadInt64Column(q, 5, text).value);
                line.master = q.Int(6) != 0;
            }
            q.Reset();
            begin = end;
        }
    });
    return lines;
}

}  // namespace vantel
