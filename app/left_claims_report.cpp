#include "app/left_claims_report.h"

#include "store/profile_database.h"
#include "ui/card_text.h"
#include "ui/message_service.h"

namespace vantel {
namespace {

const QString kTitle = QStringLiteral("Незавершенная запись карт");

QString ClaimLine(const TCardClaim& claim) {
    return HexCardText(static_cast<std::uint64_t>(claim.CardNumber)) + QStringLiteral(": ") +
           (claim.Serial
                ? QStringLiteral("карта ") + HexCardText(static_cast<std::uint64_t>(*claim.Serial))
                : QStringLiteral("карта неизвестна")) +
           QStringLiteral(", ") + claim.Station;
}

}  // namespace

void ReportLeftClaims(TProfileDatabase& db, MessageService& messages, QWidget* window) {
    const std::vector<TCardClaim> claims = db.Cards().LeftCardClaims();
    if (claims.empty()) {
        return;
    }
    QString list;
    // A number of no card is only a number wasted; one bound to a card may be on it.
    std::vector<std::int64_t> unbound;
    for (const TCardClaim& claim : claims) {
        list += QStringLiteral("\n") + ClaimLine(claim);
        if (!claim.Serial) {
            unbound.push_back(claim.CardNumber);
        }
    }
    MessageService::Box box{
        window,
        QStringLiteral("Номера карт, выданные для записи, но не внесенные в БД (запись карты "
                       "была прервана):") +
            list +
            QStringLiteral("\nЭти номера не будут выданы другим картам. Найдите и проверьте "
                           "эти карты."),
        kTitle, QMessageBox::Warning, QMessageBox::Ok};
    const bool offerRetire = !unbound.empty() && db.Cards().CanRetireClaims();
    if (offerRetire) {
        box.text += QStringLiteral(
            "\nО номерах, для которых карта неизвестна, можно больше не напоминать: они "
            "останутся занятыми.");
        box.buttons |= QMessageBox::Ignore;
        box.buttonTexts[QMessageBox::Ignore] = QStringLiteral("Больше не напоминать");
    }
    if (messages.Show(box) != QMessageBox::Ignore || !offerRetire) {
        return;
    }
    if (!db.Cards().RetireUnboundClaims(unbound)) {
        messages.Show({window,
                       QStringLiteral("Ошибка при записи в базу данных: номера будут названы "
                                      "и при следующем запуске."),
                       kTitle, QMessageBox::Critical, QMessageBox::Ok});
    }
}

}  // namespace vantel
