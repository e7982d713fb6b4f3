#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace vantel {

// What the operator can do about a store failure.
enum class StoreFailure {
    General,  // anything else
    Busy,     // another program holds the register now; the same step may work a moment later
    // The register's server did not answer in time, or the connection to it broke; the next
    // call connects again.
    Unreachable,
    ProfileGone,  // the profile a card was to be registered under is no longer there
};

// A failure the store leaves to its caller. OperatorText() is what a box shows; what() is the
// technical detail (the statement, the back end's code and message, UTF-8) for logs only.
// A failure the store words itself (no statement in it) shows the same text to both.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& text)
        : std::runtime_error(text.toStdString()), operatorText_(text) {}
    StoreError(StoreFailure kind, const QString& operatorText, const QString& detail)
        : std::runtime_error(detail.toStdString()), operatorText_(operatorText), kind_(kind) {}

    StoreFailure Kind() const { return kind_; }
    bool Busy() const { return kind_ == StoreFailure::Busy; }
    bool Unreachable() const { return kind_ == StoreFailure::Unreachable; }
    const QString& OperatorText() const { return operatorText_; }
    QString Detail() const { return QString::fromUtf8(what()); }

private:
    QString operatorText_;
    StoreFailure kind_ = StoreFailure::General;
};

// The operator's texts of a back end's failure.
inline QString BusyOperatorText() {
    return QStringLiteral("База данных занята другой программой; повторите попытку.");
}
inline QString ProfileGoneOperatorText() {
    return QStringLiteral("Не активирован профиль безопасности.");
}
// message: the back end's own words, without the statement.
inline QString GeneralOperatorText(const QString& message) {
    return QStringLiteral("Ошибка базы данных: %1").arg(message);
}

// The server of a shared register did not answer within `seconds`. Before the command to keep
// the changes went out nothing of them is kept; after it, whether they were is known only once
// the server answers again.
inline QString NoAnswerOperatorText(int seconds, bool keepSent) {
    const QString silent = QStringLiteral("Сервер реестра не ответил за %1 с.").arg(seconds);
    return silent + (keepSent ? QStringLiteral(" Сохранены ли изменения, станет видно, когда "
                                               "он снова ответит.")
                              : QStringLiteral(" В реестр ничего не внесено."));
}
// A shared register that could not be reached: which one (never its password), the client
// library's words, and what to check.
inline QString RegisterUnreachableText(const QString& name, const QString& message) {
    return QStringLiteral(
               "Нет связи с общим реестром \"%1\": %2\nПроверьте, что сервер PostgreSQL "
               "запущен и доступен с этого компьютера, и параметр StoreConnection в файле "
               "настроек.")
        .arg(name, message);
}
// The connection to the register's server broke; message: the client library's words.
inline QString LostConnectionOperatorText(const QString& message) {
    return QStringLiteral("Нет связи с сервером реестра: %1").arg(message);
}

// What a box shows for any failure: a store failure's operator text, another one's own text.
inline QString OperatorText(const std::exception& e) {
    if (const auto* store = dynamic_cast<const StoreError*>(&e)) {
        return store->OperatorText();
    }
    return QString::fromUtf8(e.what());
}

// Sealed key data under another installation key: the settings name the wrong key, and the
// database must not be written with it.
class ForeignKeyDataError : public StoreError {
public:
    using StoreError::StoreError;
};

// A key-data item that does not read as a number.
class ConversionError : public StoreError {
public:
    using StoreError::StoreError;
};

}  // namespace vantel
