#pragma once

#include <QMessageBox>
#include <QString>
#include <cstdint>

namespace vantel::testing {

// The profiles a card command meets.
enum class ProfilesAtStart {
    Prepared,     // those the test prepared
    NoneStored,   // none at all in the database
    BuiltInOnly,  // just the two built-in ones in the database
    ListCleared,  // the program's list emptied after the start
    // Exactly as many as a command needs, so that a check at the boundary lets it on:
    BuiltInAndOne,  // the two built-in ones and one more in the database
    ListOfOne,      // the program's list cut to its first profile after the start
};

// How the operator answers the password dialog, if it comes.
enum class PasswordAnswer { NotAsked, Wrong, Cancelled };

// One way a card command refuses to open its dialog: what it meets, and the one box it shows
// (none when the text is empty).
struct CommandRefusal {
    const char* name;
    QString backend = QStringLiteral("simulated");
    ProfilesAtStart profiles = ProfilesAtStart::Prepared;
    std::int32_t currentId = 2;
    PasswordAnswer password = PasswordAnswer::NotAsked;
    QString text{};
    QString title{};
    QMessageBox::Icon icon = QMessageBox::Critical;
};

inline const QString kNoProfileTitle = QStringLiteral("Нет профиля");
inline const QString kProfileErrorTitle = QStringLiteral("Ошибка профиля");
inline const QString kNotActivatedText = QStringLiteral("Не активирован профиль безопасности.");

// The refusals that several commands share: no reader, whatever else holds; too few profiles;
// the current profile not found; the empty profile; a wrong password, which most commands
// take without a word.
inline CommandRefusal NoReaderRefusal(std::int32_t currentId,
                                      ProfilesAtStart profiles = ProfilesAtStart::Prepared) {
    return {.name = "no reader, whatever else holds",
            .backend = QStringLiteral("none"),
            .profiles = profiles,
            .currentId = currentId,
            .text = QStringLiteral("Нет доступного или подключенного считывателя"),
            .title = QStringLiteral("Нет считывателя")};
}
inline CommandRefusal NoProfilesRefusal(const QString& text,
                                        ProfilesAtStart profiles = ProfilesAtStart::ListCleared,
                                        std::int32_t currentId = 2) {
    return {.name = "too few profiles",
            .profiles = profiles,
            .currentId = currentId,
            .text = text,
            .title = kNoProfileTitle};
}
inline CommandRefusal UnknownProfileRefusal(
    std::int32_t currentId = 99,
    const QString& text =
        QStringLiteral("Не выбран профиль безопасности или произошла внутренняя ошибка.")) {
    return {
        .name = "no such profile", .currentId = currentId, .text = text, .title = kNoProfileTitle};
}
inline CommandRefusal EmptyProfileRefusal(const QString& text) {
    return {.name = "empty profile", .currentId = 1, .text = text, .title = kProfileErrorTitle};
}
// The command gets past the count of profiles with just enough of them, to the next check.
inline CommandRefusal JustEnoughProfilesRefusal(ProfilesAtStart profiles, const QString& text) {
    return {.name = "just enough profiles, no such profile",
            .profiles = profiles,
            .currentId = 99,
            .text = text,
            .title = kNoProfileTitle};
}
inline CommandRefusal SilentWrongPasswordRefusal() {
    return {.name = "wrong password, silently", .password = PasswordAnswer::Wrong};
}

}  // namespace vantel::testing
