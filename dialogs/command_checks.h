#pragma once

#include <QString>
#include <initializer_list>

namespace vantel {

class TCardDialogHost;

// How a failed check tells the operator: not at all (the check has told already, or stays
// silent), an error box owned by the main window, or a plain message.
struct TRefusal {
    enum class Way { Silent, Box, Plain };
    Way How = Way::Silent;
    QString Text;
    QString Title;

    static TRefusal Silent() { return {}; }
    static TRefusal Box(QString text, QString title) {
        return {Way::Box, std::move(text), std::move(title)};
    }
    static TRefusal Plain(QString text) { return {Way::Plain, std::move(text), {}}; }
};

// One precondition of a card command and what its failure shows.
struct TCommandCheck {
    enum class Kind {
        Reader,       // a reader is open; CheckReader shows its own message
        ListAtLeast,  // the profile list holds at least Count profiles
        Found,        // the current profile exists
        NotBuiltIn,   // the current profile's Id is above 1
        Activated,    // the main window's ActivateProfile accepts the current profile
    };
    Kind What;
    TRefusal Refusal;
    int Count = 0;

    static TCommandCheck Reader() { return {Kind::Reader, TRefusal::Silent()}; }
    static TCommandCheck ListAtLeast(int n, TRefusal refusal) {
        return {Kind::ListAtLeast, std::move(refusal), n};
    }
    static TCommandCheck Found(TRefusal refusal) { return {Kind::Found, std::move(refusal)}; }
    static TCommandCheck NotBuiltIn(TRefusal refusal) {
        return {Kind::NotBuiltIn, std::move(refusal)};
    }
    static TCommandCheck Activated(TRefusal refusal = TRefusal::Silent()) {
        return {Kind::Activated, std::move(refusal)};
    }
};

// The text shown when a command finds no current profile where one must exist.
QString InternalErrorText();

// Runs the checks in order; the first that fails shows its refusal and the result is false.
// Nothing changes on a refusal, except that a profile activated on the way stays activated.
bool PassesChecks(TCardDialogHost& host, std::initializer_list<TCommandCheck> checks);

}  // namespace vantel
