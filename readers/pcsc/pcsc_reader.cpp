#include "readers/pcsc/pcsc_reader.h"

#include "readers/common/key_coding.h"
#include "readers/pcsc/pcsc_status.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>

namespace vantel {

using namespace pcsc_status;
namespace sc = storage_card;

namespace {

constexpr DWORD kProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
constexpr std::size_t kMaxResponse = 258;

bool IsAuthMode(std::uint8_t mode) {
    return mode == TReaderLibrary::kAuthKeyA || mode == TReaderLibrary::kAuthKeyB;
}

std::uint32_t Fnv1a(const QByteArray& bytes) {
    std::uint32_t hash = 2166136261u;
    for (const char byte : bytes) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

TPcscReader::TPcscReader(QString nameFilter, QString memoryFile, QByteArray scrambleKey)
    : nameFilter_(std::move(nameFilter)), memory_(std::move(memoryFile), std::move(scrambleKey)) {}

std::uint32_t TPcscReader::SerialOfReaderName(const QString& name) {
    static const QRegularExpression serialPattern(QStringLiteral("\\(([^()]+)\\)"));
    QString basis = name;
    if (const auto match = serialPattern.match(name); match.hasMatch()) {
        basis = match.captured(1);
        bool number = false;
        const std::uint32_t value = basis.toUInt(&number, 10);
        if (number && value != 0) {
            return value;
        }
    }
    const std::uint32_t hash = Fnv1a(basis.toUtf8());
    return hash != 0 ? hash : 1;
}

// --- Service and reader ---------------------------------------------------------------------

ReaderStatus TPcscReader::EnsureContext() {
    if (context_.Valid()) {
        return kOk;
    }
    return context_.Establish() == SCARD_S_SUCCESS ? kOk : kReaderGone;
}

ReaderStatus TPcscReader::ListReaders(QStringList& names) {
    names.clear();
    if (const ReaderStatus status = EnsureContext(); status != kOk) {
        return status;
    }
    DWORD length = 0;
    LONG result = SCardListReaders(context_.Get(), nullptr, nullptr, &length);
    std::vector<char> buffer;
    if (result == SCARD_S_SUCCESS) {
        buffer.resize(length);
        result = SCardListReaders(context_.Get(), nullptr, buffer.data(), &length);
    }
    if (result == SCARD_E_NO_READERS_AVAILABLE) {
        return kOk;
    }
    if (result != SCARD_S_SUCCESS) {
        return Failure(result);
    }
    // A multi-string: names each ended by a NUL, the list by an empty name.
    for (std::size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
        const QString name = QString::fromUtf8(buffer.data() + at);
        at += std::strlen(buffer.data() + at) + 1;
        if (nameFilter_.isEmpty() || name.contains(nameFilter_, Qt::CaseInsensitive)) {
            names.push_back(name);
        }
    }
    return kOk;
}

ReaderStatus TPcscReader::Mf500StartEnumerate() {
    QStringList names;
    if (ListReaders(names) != kOk) {
        enumerated_.clear();
        return kNoReader;
    }
    enumerated_ = names;
    return kOk;
}

ReaderStatus TPcscReader::Mf500EnumerateNext(std::uint32_t& serial) {
    if (enumerated_.isEmpty()) {
        return kNoReader;
    }
    serial = SerialOfReaderName(enumerated_.takeFirst());
    return kOk;
}

ReaderStatus TPcscReader::Mf500InterfaceOpen(std::uint32_t interfaceType, std::uint32_t serial) {
    if (interfaceType != kInterfaceUsb) {
        return kBadArgument;
    }
    if (open_ && SerialOfReaderName(readerName_) == serial) {
        return kAlreadyOpen;
    }
    QStringList names;
    if (ListReaders(names) != kOk) {
        return kNoReader;
    }
    const auto found = std::find_if(names.begin(), names.end(), [serial](const QString& name) {
        return SerialOfReaderName(name) == serial;
    });
    if (found == names.end()) {
        return kNoReader;
    }
    DropCard();
    haltedEvent_.reset();
    readerName_ = *found;
    family_ = &FamilyOfReader(readerName_);
    QString error;
    memoryLoaded_ = memory_.Load(readerName_, &error);
    if (!memoryLoaded_) {
        startupProblem_ = QStringLiteral(
                              "Память считывателя не читается (%1). Активация считывателя и "
                              "тестовое чтение не работают, пока файл не исправлен или не удалён.")
                              .arg(error);
    }
    open_ = true;
    return kOk;
}

ReaderStatus TPcscReader::Mf500PcdConfig() {
    return open_ ? kOk : kNotOpen;
}

ReaderStatus TPcscReader::Mf500InterfaceClose() {
    if (!open_) {
        return kNotOpen;
    }
    DropCard();
    haltedEvent_.reset();
    open_ = false;
    return kOk;
}

namespace {

ReaderStatus StatusOfResult(LONG result) {
    switch (result) {
        case SCARD_W_REMOVED_CARD:
        case SCARD_E_NO_SMARTCARD:
        case SCARD_W_UNPOWERED_CARD:
        case SCARD_W_UNRESPONSIVE_CARD:
        case SCARD_W_RESET_CARD:
            return kNoCard;
        case SCARD_E_READER_UNAVAILABLE:
        case SCARD_E_UNKNOWN_READER:
        case SCARD_E_NO_SERVICE:
        case SCARD_E_SERVICE_STOPPED:
        case SCARD_E_INVALID_HANDLE:
        case SCARD_F_COMM_ERROR:
            return kReaderGone;
        default:
            return kReaderError;
    }
}

// The service went away: its handles and context are dead.
bool ServiceLost(LONG result) {
    return result == SCARD_E_NO_SERVICE || result == SCARD_E_SERVICE_STOPPED ||
           result == SCARD_E_INVALID_HANDLE || result == SCARD_F_COMM_ERROR;
}

}  // namespace

ReaderStatus TPcscReader::Failure(LONG result) {
    DropCard();
    if (ServiceLost(result)) {
        context_.Release();  // the next call starts anew
    }
    return StatusOfResult(result);
}

// Left as it is: resetting a card that has just left the field puts some readers (and pcscd's
// view of them) in an error state for seconds.
void TPcscReader::DropCard() {
    card_.Disconnect(SCARD_LEAVE_CARD);
}

ReaderStatus TPcscReader::ReaderState(DWORD& state, std::uint16_t& eventCounter) {
    if (const ReaderStatus status = EnsureContext(); status != kOk) {
        return status;
    }
    const QByteArray name = readerName_.toUtf8();
    SCARD_READERSTATE reader{};
    reader.szReader = name.constData();
    reader.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG result = SCardGetStatusChange(context_.Get(), 0, &reader, 1);
    if (result != SCARD_S_SUCCESS && result != SCARD_E_TIMEOUT) {
        return Failure(result);
    }
    if (reader.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE)) {
        return kReaderGone;
    }
    state = reader.dwEventState & 0xFFFF;
    eventCounter = static_cast<std::uint16_t>(reader.dwEventState >> 16);
    return kOk;
}

namespace {

LONG Exchange(const TPcscCardHandle& card, const sc::Apdu& apdu,
              std::vector<std::uint8_t>& response) {
    response.resize(kMaxResponse);
    DWORD length = response.size();
    const LONG result = SCardTransmit(card.Get(), card.SendPci(), apdu.data(), apdu.size(), nullptr,
                                      response.data(), &length);
    response.resize(result == SCARD_S_SUCCESS ? length : 0);
    // An answer without a status word is what some drivers give when the card went away.
    return result == SCARD_S_SUCCESS && length < 2 ? SCARD_E_NOT_TRANSACTED : result;
}

}  // namespace

// --- Cards ----------------------------------------------------------------------------------

ReaderStatus TPcscReader::Mf500PiccActivateIdle(std::uint8_t baudRate,
                                                std::array<std::uint8_t, 2>& atq,
                                                std::array<std::uint8_t, 1>& sak, Uid& uid,
                                                std::uint8_t& uidLength) {
    uidLength = 0;
    if (!open_) {
        return kNotOpen;
    }
    if (baudRate != 0) {
        return kBadArgument;
    }
    DWORD state = 0;
    std::uint16_t eventCounter = 0;
    if (const ReaderStatus status = ReaderState(state, eventCounter); status != kOk) {
        DropCard();
        return status;
    }
    if (!(state & SCARD_STATE_PRESENT)) {
        DropCard();
        haltedEvent_.reset();
        return kNoCard;
    }
    if ((state & SCARD_STATE_MUTE) || haltedEvent_ == eventCounter) {
        DropCard();
        return kNoCard;
    }
    haltedEvent_.reset();

    if (card_.Valid() && eventCounter == cardEvent_) {
        // An operation failed on this card and it stayed: a card that refused a command has
        // fallen silent, and only a reset (request and select) wakes it. A reset of a card that
        // has just left puts the reader in an error state for seconds, so the reader is asked
        // for the UID first.
        std::vector<std::uint8_t> answer;
        if (Exchange(card_, sc::GetUid(), answer) != SCARD_S_SUCCESS) {
            DropCard();
            return kNoCard;
        }
        DWORD protocol = 0;
        const LONG reset = SCardReconnect(card_.Get(), SCARD_SHARE_SHARED, kProtocols,
                                          SCARD_RESET_CARD, &protocol);
        if (reset != SCARD_S_SUCCESS) {
            return Failure(reset);
        }
        card_.SetProtocol(protocol);
    } else {
        DropCard();
        SCARDHANDLE handle = 0;
        DWORD protocol = 0;
        const QByteArray name = readerName_.toUtf8();
        const LONG connected = SCardConnect(context_.Get(), name.constData(), SCARD_SHARE_SHARED,
                                            kProtocols, &handle, &protocol);
        if (connected != SCARD_S_SUCCESS) {
            return Failure(connected);
        }
        card_.Adopt(handle, protocol);
        cardEvent_ = eventCounter;
    }
    const SCARDHANDLE handle = card_.Get();
    DWORD protocol = 0;

    std::array<std::uint8_t, MAX_ATR_SIZE> atr{};
    DWORD atrLength = atr.size();
    DWORD cardState = 0;
    DWORD nameLength = 0;
    const LONG status =
        SCardStatus(handle, nullptr, &nameLength, &cardState, &protocol, atr.data(), &atrLength);
    if (status != SCARD_S_SUCCESS) {
        return Failure(status);
    }
    const auto cardName = sc::CardNameOfAtr(std::span(atr.data(), atrLength));
    const bool large = cardName == static_cast<std::uint16_t>(sc::CardName::Classic4K);
    if (!large && cardName != static_cast<std::uint16_t>(sc::CardName::Classic1K)) {
        DropCard();
        return kCardNotSupported;
    }

    std::vector<std::uint8_t> cardUid;
    std::uint16_t statusWord = 0;
    if (const ReaderStatus sent = Transmit(sc::GetUid(), cardUid, statusWord); sent != kOk) {
        return sent;
    }
    if (statusWord != sc::kSuccess || (cardUid.size() != 4 && cardUid.size() != 7)) {
        DropCard();
        return kCardNotSupported;
    }
    atq = ClassicAtqa(large, cardUid.size() == 7);
    sak = {ClassicSak(large)};
    uid.fill(0);
    std::copy(cardUid.begin(), cardUid.end(), uid.begin());
    uidLength = static_cast<std::uint8_t>(cardUid.size());
    uidRef_ = UidReferenceOf(cardUid);
    return kOk;
}

ReaderStatus TPcscReader::Transmit(const sc::Apdu& apdu, std::vector<std::uint8_t>& data,
                                   std::uint16_t& statusWord) {
    data.clear();
    if (!card_.Valid()) {
        return kNoCard;
    }
    std::vector<std::uint8_t> response;
    const LONG result = Exchange(card_, apdu, response);
    if (result == SCARD_S_SUCCESS) {
        const std::size_t length = response.size();
        statusWord = static_cast<std::uint16_t>((response[length - 2] << 8) | response[length - 1]);
        data.assign(response.begin(), response.end() - 2);
        return kOk;
    }
    // A card that left in the middle of an exchange often shows only as a failed exchange:
    // asking for the UID tells it from a failure of the reader.
    if (StatusOfResult(result) == kReaderError) {
        std::vector<std::uint8_t> uid;
        if (Exchange(card_, sc::GetUid(), uid) != SCARD_S_SUCCESS || uid.size() < 6 ||
            !std::equal(uidRef_.begin(), uidRef_.end(), uid.end() - 6)) {
            DropCard();
            return kNoCard;
        }
    }
    return Failure(result);
}

ReaderStatus TPcscReader::Mf500HostCodeKey(const Key& key, CodedKey& coded) {
    // Runs on the host; needs no reader.
    coded = CodeKey(key);
    return kOk;
}

ReaderStatus TPcscReader::Authenticate(const TKeySlot& slot, std::uint8_t authMode,
                                       const UidRef& uid, const Key& key, std::uint8_t block) {
    if (!card_.Valid()) {
        return kNoCard;
    }
    // The reader authenticates the card it selected; a UID reference naming another card
    // would fail the card's cipher on a desktop reader.
    if (uid != uidRef_) {
        return kAuthRefused;
    }
    std::vector<std::uint8_t> data;
    std::uint16_t statusWord = 0;
    const std::uint8_t number = slot.NumberFor(authMode);
    if (const ReaderStatus sent =
            Transmit(sc::LoadKey(slot.structure, number, key), data, statusWord);
        sent != kOk) {
        return sent;
    }
    if (statusWord != sc::kSuccess) {
        return kKeyRefused;
    }
    if (const ReaderStatus sent =
            Transmit(sc::GeneralAuthenticate(block, authMode, number), data, statusWord);
        sent != kOk) {
        return sent;
    }
    return statusWord == sc::kSuccess ? kOk : kAuthRefused;
}

ReaderStatus TPcscReader::Mf500PiccAuthKey(std::uint8_t authMode, const UidRef& uid,
                                           const CodedKey& coded, std::uint8_t block) {
    if (!open_) {
        return kNotOpen;
    }
    const std::optional<Key> key = DecodeKey(coded);
    if (!key || !IsAuthMode(authMode)) {
        return kBadArgument;
    }
    return Authenticate(family_->session, authMode, uid, *key, block);
}

ReaderStatus TPcscReader::Mf500PiccAuthE2(std::uint8_t authMode, const UidRef& uid,
                                          std::uint8_t keySlot, std::uint8_t block) {
    if (!open_) {
        return kNotOpen;
    }
    if (authMode != kAuthKeyA || keySlot != 0) {
        return kBadArgument;  // the reader memory holds one Key A, in slot 0
    }
    const std::optional<Key> key = memory_.ActivationKey();
    if (!key) {
        return card_.Valid() ? kAuthRefused : kNoCard;
    }
    return Authenticate(family_->activation, authMode, uid, *key, block);
}

ReaderStatus TPcscReader::Mf500PiccRead(std::uint8_t block, Block& data) {
    if (!open_) {
        return kNotOpen;
    }
    std::vector<std::uint8_t> response;
    std::uint16_t statusWord = 0;
    if (const ReaderStatus sent = Transmit(sc::ReadBinary(block), response, statusWord);
        sent != kOk) {
        return sent;
    }
    if (statusWord != sc::kSuccess || response.size() != data.size()) {
        return kReadRefused;
    }
    std::copy(response.begin(), response.end(), data.begin());
    return kOk;
}

ReaderStatus TPcscReader::Mf500PiccWrite(std::uint8_t block, const Block& data) {
    if (!open_) {
        return kNotOpen;
    }
    std::vector<std::uint8_t> response;
    std::uint16_t statusWord = 0;
    if (const ReaderStatus sent = Transmit(sc::UpdateBinary(block, data), response, statusWord);
        sent != kOk) {
        return sent;
    }
    return statusWord == sc::kSuccess ? kOk : kWriteRefused;
}

ReaderStatus TPcscReader::Mf500PiccHalt() {
    if (!open_) {
        return kNotOpen;
    }
    if (!card_.Valid()) {
        return kNoCard;
    }
    // PC/SC has no halt: the card is released and not taken again while it stays.
    haltedEvent_ = cardEvent_;
    card_.Disconnect(SCARD_LEAVE_CARD);
    return kOk;
}

// --- Reader memory --------------------------------------------------------------------------

ReaderStatus TPcscReader::Mf500PcdLoadKeyE2(std::uint8_t keyType, std::uint8_t keySlot,
                                            const Key& key) {
    if (!open_) {
        return kNotOpen;
    }
    if ((keyType != 0 && keyType != kAuthKeyA) || keySlot != 0) {
        return kBadArgument;
    }
    QString error;
    if (!memoryLoaded_ || !memory_.StoreActivationKey(key, &error)) {
        return kStorageError;
    }
    return kOk;
}

ReaderStatus TPcscReader::PcdWriteE2(std::uint16_t address, std::span<const std::uint8_t> data) {
    if (!open_) {
        return kNotOpen;
    }
    if (!TKeptReaderMemory::InRange(address, data.size())) {
        return kBadArgument;
    }
    QString error;
    if (!memoryLoaded_ || !memory_.Write(address, data, &error)) {
        return kStorageError;
    }
    return kOk;
}

ReaderStatus TPcscReader::PcdReadE2(std::uint16_t address, std::span<std::uint8_t> data) {
    if (!open_) {
        return kNotOpen;
    }
    if (!memoryLoaded_) {
        return kStorageError;
    }
    return memory_.Read(address, data) ? kOk : kBadArgument;
}

}  // namespace vantel
