#pragma once

#include "readers/simulated/card_image.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace vantel {

// What the field file says: the card on the reader (empty: none) and a count that grows with
// every put and take, so a card taken away and put back is seen as a new presentation; and,
// when someone is about to take the card, how many more block writes it stays for.
struct FieldContents {
    QString cardName;
    std::uint64_t presentation = 0;
    std::optional<int> leavesAfterWrites;
};

// Identity of the field file on disk; a change means someone wrote it.
struct FieldFileStamp {
    bool exists = false;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t size = 0;
    bool operator==(const FieldFileStamp&) const = default;
};

// The virtual cards of a state directory, shared by the simulated reader and vantel-vcard:
//   <dir>/cards/NAME.mfd   one raw dump per card
//   <dir>/field            "NAME\nCOUNT\n": the card on the reader (first line empty: none),
//                          and a third line "WRITES" while the card is due to leave during a
//                          block write
// Every file is replaced atomically (written beside, then renamed), so a reader of the
// folder never sees half a file. Only regular files are read; links are not followed.
// Failures return false and, when asked, a message.
class TVirtualCardFolder {
public:
    explicit TVirtualCardFolder(QString stateDir);

    const QString& StateDir() const { return stateDir_; }
    QString CardsDir() const;
    QString CardPath(const QString& name) const;
    QString FieldPath() const;

    // Letters, digits, '_', '-' and '.', not starting with '.', at most 64 characters.
    static bool IsValidCardName(const QString& name);

    bool EnsureFolders(QString* error = nullptr) const;

    // Fails when a card of that name exists already.
    bool CreateCard(const QString& name, const TCardImage& image, QString* error = nullptr) const;
    bool SaveCard(const QString& name, const TCardImage& image, QString* error = nullptr) const;
    std::optional<TCardImage> LoadCard(const QString& name, QString* error = nullptr) const;
    // Anything at the card's path, also what LoadCard refuses.
    bool CardExists(const QString& name) const;
    // Every entry named like a card, also one that is not a regular file.
    QStringList CardNames() const;

    // No card when the field file is absent or is not a regular file (a link, a pipe...); in
    // the latter case *error says so.
    FieldContents ReadField(QString* error = nullptr) const;
    FieldFileStamp FieldStamp() const;
    // Puts an existing card on the reader, replacing any card there.
    bool PutCard(const QString& name, QString* error = nullptr) const;
    bool TakeCard(QString* error = nullptr) const;
    // The card on the reader stays for this many more block writes that it answers as done
    // and leaves the field during the next one. The presentation stays the same, so the
    // reader goes on with the card as it is. Fails when no card is on the reader.
    bool TakeCardAfterWrites(int writes, QString* error = nullptr) const;

private:
    bool WriteField(const QString& name, QString* error,
                    std::optional<int> leavesAfterWrites = std::nullopt) const;

    QString stateDir_;
};

}  // namespace vantel
