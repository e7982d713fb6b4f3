// Where an installation keeps its files: beside a portable program, in the user's XDG folders
// for an installed one, and the database wherever DatabaseFile puts it.
#include "app/installation_files.h"
#include "app/vantel_program.h"
#include "platform/file_locations.h"
#include "tests/support/files.h"
#include "tests/support/message_recorder.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace vantel {
namespace {

using testing::ModeOf;
using testing::ReadAll;
using testing::WriteFile;

// Points HOME and the XDG variables at the test's folders for its lifetime.
class ScopedVariable {
public:
    // Saves the old state before changing it. A null value removes the variable, while an empty
    // but non-null one sets it to an empty text. The environment belongs to the whole process, so
    // the change reaches every reader of the variable until the destructor runs.
    ScopedVariable(const char* name, const QString& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, QFile::encodeName(value));
        }
    }
    // Puts back the old value, or removes the variable if there was none. Without this the folders
    // of one test would leak into the next.
    ~ScopedVariable() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object. The tests pass
    // string literals.
    const char* name_;
    // Needed beside old_, because qgetenv returns an empty array both for an unset variable and
    // for one set to nothing.
    bool had_;
    QByteArray old_;
};

// A program folder and a home in one temporary folder.
struct Machine {
    // Makes the program folder and the home but no prefix/share, so a test without PlaceTemplate()
    // runs with its settings template missing.
    Machine() {
        QDir(root.path()).mkpath(QStringLiteral("prefix/bin"));
        QDir(root.path()).mkpath(QStringLiteral("home"));
    }
    QString Path(const QString& relative) const { return root.filePath(relative); }
    QString Bin() const { return Path(QStringLiteral("prefix/bin")); }
    QString Home() const { return Path(QStringLiteral("home")); }
    // Puts the shipped settings where an installed program looks for its template: for a program
    // in prefix/bin that is prefix/share/vantel. It changes files and not the object, so it also
    // works on a const Machine.
    void PlaceTemplate() const {
        QDir(root.path()).mkpath(QStringLiteral("prefix/share/vantel"));
        QFile::copy(QStringLiteral(VANTEL_SHIPPED_INI),
                    Path(QStringLiteral("prefix/share/vantel/Vantel3.ini")));
    }

    // Tests declare the Machine before their ScopedVariables. These are destroyed first, so the
    // environment no longer points into the folder when it is deleted.
    QTemporaryDir root;
};

TEST(FileLocations, PortableBesideAWritableProgramElseTheXdgFolders) {
    struct Case {
        const char* what;
        bool iniBesideProgram;
        bool writable;
        const char* xdgConfig;  // relative to the machine's root; "" unset, "rel" relative
        const char* xdgData;
        bool portable;
        const char* settings;  // expected, relative to the root
        const char* data;
    };
    // The first three rows show that portable needs both a settings file beside the program and a
    // writable folder; when either is missing, the XDG folders are used. The last row shows that a
    // portable program ignores XDG variables even when they are valid.
    const Case cases[] = {
        {"writable folder with a settings file", true, true, "", "", true, "prefix/bin/Vantel3.ini",
         "prefix/bin"},
        {"read-only folder with a settings file", true, false, "", "", false,
         "home/.config/vantel/Vantel3.ini", "home/.local/share/vantel"},
        {"no settings file beside the program", false, true, "", "", false,
         "home/.config/vantel/Vantel3.ini", "home/.local/share/vantel"},
        {"XDG variables set", false, false, "/cfg", "/data", false, "cfg/vantel/Vantel3.ini",
         "data/vantel"},
        {"XDG variables relative: ignored", false, false, "rel", "rel", false,
         "home/.config/vantel/Vantel3.ini", "home/.local/share/vantel"},
        {"XDG variables set beside a portable program", true, true, "/cfg", "/data", true,
         "prefix/bin/Vantel3.ini", "prefix/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each case, since a settings file left by an earlier row would make a
        // later one look portable.
        const Machine machine;
        if (c.iniBesideProgram) {
            WriteFile(machine.Path(QStringLiteral("prefix/bin/Vantel3.ini")), "[General]\n");
        }
        // Places absolute values under the temporary root, so "/cfg" becomes root + "/cfg". The
        // empty text and "rel" pass unchanged, because being unset or relative is what those rows
        // test.
        const auto variable = [&](const char* value) {
            const QString v = QString::fromLatin1(value);
            return v.startsWith(QLatin1Char('/')) ? machine.root.path() + v : v;
        };
        // Whether the folder is writable is passed in as a flag, so no permissions need changing
        // and the read-only row gives the same result for any user who runs the tests.
        const FileLocations at = ResolveFileLocations({machine.Bin(), c.writable, machine.Home(),
                                                       variable(c.xdgConfig), variable(c.xdgData)});
        EXPECT_EQ(at.portable, c.portable);
        EXPECT_EQ(at.settingsFile, machine.Path(QString::fromLatin1(c.settings)));
        EXPECT_EQ(at.dataDirectory, machine.Path(QString::fromLatin1(c.data)));
        // A portable program already has its settings file, so its template path is empty. An
        // installed one gets the path even though no template exists on this machine.
        EXPECT_EQ(at.settingsTemplate,
                  c.portable ? QString()
                             : machine.Path(QStringLiteral("prefix/share/vantel/Vantel3.ini")));
    }
}

TEST(FileLocations, DatabaseFileSettingPutsTheDatabaseElsewhere) {
    const FileLocations at{false,
                           QStringLiteral("/home/op/.config/vantel/Vantel3.ini"),
                           {},
                           QStringLiteral("/home/op/.local/share/vantel")};
    // With no setting, the database is Vantel3.db3 in the data folder. An absolute path is taken
    // as it is. A relative one starts from the folder of the settings file, not from the data
    // folder: /home/op/.config/vantel plus ../register/site.db3 gives
    // /home/op/.config/register/site.db3.
    EXPECT_EQ(DatabaseFileFor({}, at), "/home/op/.local/share/vantel/Vantel3.db3");
    EXPECT_EQ(DatabaseFileFor(QStringLiteral("/srv/register/site.db3"), at),
              "/srv/register/site.db3");
    EXPECT_EQ(DatabaseFileFor(QStringLiteral("../register/site.db3"), at),
              "/home/op/.config/register/site.db3");
}

// The installed program's first start for a user, from the environment as main reads it.
TEST(FileLocations, InstalledFirstStartMakesPrivateFilesInTheUsersXdgFolders) {
    const Machine machine;
    machine.PlaceTemplate();
    // Neither XDG folder exists yet, so the start has to make the whole chain, including their
    // common parent xdg.
    const QString config = machine.Path(QStringLiteral("xdg/config"));
    const QString data = machine.Path(QStringLiteral("xdg/data"));
    const ScopedVariable home("HOME", machine.Home());
    const ScopedVariable xdgConfig("XDG_CONFIG_HOME", config);
    const ScopedVariable xdgData("XDG_DATA_HOME", data);

    QString error;
    // The environment is read during this call, so the three variables must be set before it. The
    // program folder holds no Vantel3.ini, which makes this an installed program.
    const auto start = PrepareStart(CurrentLocationEnvironment(machine.Bin()), error);
    ASSERT_TRUE(start.has_value()) << error.toStdString();
    const QString ini = config + QStringLiteral("/vantel/Vantel3.ini");
    EXPECT_EQ(start->files.settingsFile, ini);
    EXPECT_EQ(start->files.databaseFile, data + QStringLiteral("/vantel/Vantel3.db3"));
    EXPECT_EQ(start->files.dataDirectory, data + QStringLiteral("/vantel"));
    EXPECT_TRUE(start->firstStart);
    // The list includes the parent folders made on the way, because each new level has to be
    // private and not just the last one.
    for (const QString& folder : {machine.Path(QStringLiteral("xdg")), config,
                                  config + QStringLiteral("/vantel"), data + "/vantel"}) {
        EXPECT_EQ(ModeOf(folder), 0700) << folder.toStdString();
    }
    EXPECT_EQ(ModeOf(ini), 0600);
    EXPECT_EQ(start->settings.store.keyDataScrambleKey.size(), 20);
    EXPECT_TRUE(
        ReadAll(ini).contains("KeyDataScrambleKey=" + start->settings.store.keyDataScrambleKey));
    EXPECT_TRUE(ReadAll(ini).contains("; Reader back end"));  // made from the template
    EXPECT_FALSE(QFile::exists(machine.Path(QStringLiteral("prefix/bin/Vantel3.db3"))));

    testing::MessageRecorder messages;
    {
        // The block destroys the program before the modes are checked and the next start is
        // prepared. Building it also makes the database, which is why a later PrepareStart no
        // longer reports a first start.
        TVantelProgram program(start->settings, messages,
                               ProgramEnvironment{start->files, QString(), {0, 0}, true, {}});
        program.MainWindow().show();
        QApplication::processEvents();
        ASSERT_EQ(messages.boxes.size(), 1);
        const QString text = messages.boxes.front().text;
        // The message has to name the settings file, the database, the template the settings were
        // made from and the data folder.
        for (const QString& named :
             {ini, start->files.databaseFile,
              machine.Path(QStringLiteral("prefix/share/vantel/Vantel3.ini")),
              start->files.dataDirectory}) {
            EXPECT_TRUE(text.contains(named)) << text.toStdString() << "\n" << named.toStdString();
        }
        EXPECT_EQ(program.MainWindow().ProfileList.Count(), 2);
        EXPECT_EQ(
            program.AboutBox().findChild<QLineEdit*>(QStringLiteral("edtDatabaseFile"))->text(),
            start->files.databaseFile);
    }
    EXPECT_EQ(ModeOf(start->files.databaseFile), 0600);
    // The VirtualReader folder lies in the data folder and must be as private as the folders above
    // it.
    EXPECT_EQ(ModeOf(data + QStringLiteral("/vantel/VirtualReader")), 0700);

    // The next start finds everything and writes nothing.
    const QByteArray before = ReadAll(ini);
    // The variables are still in force, so this start resolves the same paths. It finds the
    // settings and the database there, hence no first start and no template named as the source.
    const auto again = PrepareStart(CurrentLocationEnvironment(machine.Bin()), error);
    ASSERT_TRUE(again.has_value()) << error.toStdString();
    EXPECT_FALSE(again->firstStart);
    EXPECT_TRUE(again->files.madeSettingsFrom.isEmpty());
    EXPECT_EQ(ReadAll(ini), before);
}

// A site's template that already holds the secrets is copied as it is, and still owner-only:
// no secret is drawn, so nothing writes the file again afterwards.
TEST(FileLocations, ATemplateWithTheSitesSecretsIsCopiedOwnerOnly) {
    const Machine machine;
    machine.PlaceTemplate();
    const QString shipped = machine.Path(QStringLiteral("prefix/share/vantel/Vantel3.ini"));
    QByteArray text = ReadAll(shipped);
    // The newlines on both sides limit the match to a whole line with an empty value, so a comment
    // that mentions the setting stays as it is.
    text.replace("\nKeyDataScrambleKey=\n", "\nKeyDataScrambleKey=ABCDEFGHIJKLMNOPQRST\n");
    text.replace("\nDefaultProfilePassword=\n", "\nDefaultProfilePassword=sitepw\n");
    // The template is made readable for everyone, so the 0600 expected below cannot have been
    // inherited from it.
    WriteFile(shipped, text, 0644);
    const QString config = machine.Path(QStringLiteral("xdg/config"));
    const ScopedVariable home("HOME", machine.Home());
    const ScopedVariable xdgConfig("XDG_CONFIG_HOME", config);
    const ScopedVariable xdgData("XDG_DATA_HOME", machine.Path(QStringLiteral("xdg/data")));

    QString error;
    const auto start = PrepareStart(CurrentLocationEnvironment(machine.Bin()), error);
    ASSERT_TRUE(start.has_value()) << error.toStdString();
    const QString ini = config + QStringLiteral("/vantel/Vantel3.ini");
    EXPECT_EQ(start->settings.store.keyDataScrambleKey, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(ReadAll(ini), text);
    EXPECT_EQ(ModeOf(ini), 0600);
}

TEST(FileLocations, AMissingTemplateOrADatabaseWithoutItsKeyStopsTheStart) {
    const Machine machine;
    const ScopedVariable home("HOME", machine.Home());
    // A null QString unsets the variable, so the settings fall back to .config and the data to
    // .local/share under the test's home.
    const ScopedVariable xdgConfig("XDG_CONFIG_HOME", QString());
    const ScopedVariable xdgData("XDG_DATA_HOME", QString());
    QString error;
    EXPECT_FALSE(PrepareStart(CurrentLocationEnvironment(machine.Bin()), error).has_value());
    EXPECT_TRUE(error.contains(machine.Path(QStringLiteral("prefix/share/vantel/Vantel3.ini"))))
        << error.toStdString();
    // A refused start must leave no settings file behind. The next start would take it for a
    // finished one and not go to the template.
    EXPECT_FALSE(QFile::exists(machine.Path(QStringLiteral("home/.config/vantel/Vantel3.ini"))));

    // A database at the place DatabaseFile names is not a first start: without the key that
    // wrote it, the start stops instead of drawing a new one.
    machine.PlaceTemplate();
    const QString elsewhere = machine.Path(QStringLiteral("disk/register/site.db3"));
    QDir(machine.root.path()).mkpath(QStringLiteral("disk/register"));
    // An empty file stands for the database: what counts is that it exists at the configured
    // place.
    WriteFile(elsewhere, "");
    QDir(machine.root.path()).mkpath(QStringLiteral("home/.config/vantel"));
    QByteArray text = ReadAll(machine.Path(QStringLiteral("prefix/share/vantel/Vantel3.ini")));
    // This relies on the shipped text ending with a newline; without one the setting would run
    // into the last line.
    text += "DatabaseFile=" + QFile::encodeName(elsewhere) + "\n";
    // Since the settings file now exists, the template is not copied. Its text still has an empty
    // scramble key, which the check below depends on.
    WriteFile(machine.Path(QStringLiteral("home/.config/vantel/Vantel3.ini")), text);
    EXPECT_FALSE(PrepareStart(CurrentLocationEnvironment(machine.Bin()), error).has_value());
    EXPECT_TRUE(error.contains(QStringLiteral("KeyDataScrambleKey"))) << error.toStdString();

    // With the database gone, the same settings file makes a first start, so the empty key is no
    // longer an obstacle.
    QFile::remove(elsewhere);
    const auto start = PrepareStart(CurrentLocationEnvironment(machine.Bin()), error);
    ASSERT_TRUE(start.has_value()) << error.toStdString();
    EXPECT_TRUE(start->firstStart);
    EXPECT_EQ(start->files.databaseFile, elsewhere);
    // DatabaseFile moves the database alone; the data folder stays at its XDG place.
    EXPECT_EQ(start->files.dataDirectory, machine.Path(QStringLiteral("home/.local/share/vantel")));
}

// A station of a shared register keeps no database file, so it makes no folder for one.
TEST(FileLocations, ASharedRegisterStationMakesNoDatabaseFolder) {
    const Machine machine;
    machine.PlaceTemplate();
    const ScopedVariable home("HOME", machine.Home());
    const ScopedVariable xdgConfig("XDG_CONFIG_HOME", QString());
    const ScopedVariable xdgData("XDG_DATA_HOME", QString());
    const QString elsewhere = machine.Path(QStringLiteral("disk/register/site.db3"));
    QDir(machine.root.path()).mkpath(QStringLiteral("home/.config/vantel"));
    QByteArray text = ReadAll(machine.Path(QStringLiteral("prefix/share/vantel/Vantel3.ini")));
    // The file still names a DatabaseFile, so the test shows that the PostgreSQL backend takes
    // precedence over it and that no folder is made for the path.
    text += "DatabaseFile=" + QFile::encodeName(elsewhere) +
            "\nStoreBackend=postgresql\nStoreConnection=service=vantel\n";
    WriteFile(machine.Path(QStringLiteral("home/.config/vantel/Vantel3.ini")), text);

    QString error;
    const auto start = PrepareStart(CurrentLocationEnvironment(machine.Bin()), error);
    ASSERT_TRUE(start.has_value()) << error.toStdString();
    // No database file exists at the named path, yet this is no first start: with a shared
    // register, a missing local file says nothing about whether the register is new.
    EXPECT_FALSE(start->firstStart);
    // The folder itself is checked, not the file: disk/register was never made by this test, so it
    // could come only from PrepareStart.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(elsewhere).path()));
}

}  // namespace
}  // namespace vantel
