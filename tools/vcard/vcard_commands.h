#pragma once

#include "readers/simulated/virtual_card_folder.h"

#include <QString>
#include <QTextStream>
#include <optional>

namespace vantel {

// Exit statuses of vantel-vcard.
inline constexpr int kVcardOk = 0;
inline constexpr int kVcardFailed = 1;    // a card or file could not be used
inline constexpr int kVcardBadUsage = 2;  // bad command or arguments

// Where each command reports: results on out, complaints on err.
struct VcardOutput {
    QTextStream& out;
    QTextStream& err;
};

// uidHex empty: a random 4-byte UID.
int NewCard(const TVirtualCardFolder& folder, const QString& name, bool large,
            const QString& uidHex, VcardOutput output);
int PutCard(const TVirtualCardFolder& folder, const QString& name, VcardOutput output);
int TakeCard(const TVirtualCardFolder& folder, VcardOutput output);
// The card on the reader leaves during the block write after `writes` (a count) more.
int TakeCardAfterWrites(const TVirtualCardFolder& folder, const QString& writes,
                        VcardOutput output);
int ListCards(const TVirtualCardFolder& folder, VcardOutput output);
int ShowCard(const TVirtualCardFolder& folder, const QString& name, VcardOutput output);
// Sets how many block writes the cards answer as done but do not keep (mode off, all or a
// count; honestFirst empty or a count) in the reader's options file, keeping its other
// options. The program reads that file when it starts.
int SetLyingWrites(const TVirtualCardFolder& folder, const QString& mode,
                   const QString& honestFirst, VcardOutput output);

}  // namespace vantel
