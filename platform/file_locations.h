#pragma once

#include <QString>

namespace vantel {

inline constexpr char kSettingsFileName[] = "Vantel3.ini";

// What decides where an installation keeps its files: the executable's folder and the
// user's home and XDG base directories as the environment gives them.
struct LocationEnvironment {
    QString executableDirectory;
    bool executableDirectoryWritable = false;
    QString home;
    QString xdgConfigHome;  // as set; empty or relative means the default
    QString xdgDataHome;
};

// The running process's environment.
LocationEnvironment CurrentLocationEnvironment(const QString& executableDirectory);

// Where the settings file and the installation's own files are.
struct FileLocations {
    // A writable folder of the executable that holds Vantel3.ini keeps everything beside the
    // executable (a build folder, a USB stick); otherwise the user's XDG folders do.
    bool portable = false;
    QString settingsFile;
    QString settingsTemplate;  // what a missing settings file starts as; empty when portable
    QString dataDirectory;     // database by default, simulated reader, PC/SC reader memory
};

FileLocations ResolveFileLocations(const LocationEnvironment& environment);

// Makes the folder and its missing parents private to the owner (0700); an existing folder
// keeps its mode. False with error naming the folder when it cannot be made.
bool MakePrivateFolder(const QString& path, QString& error);

// Makes the data folder and, for an installed program, the settings file from its template
// (owner-only). madeSettings tells whether the settings file was made now.
bool PrepareFileLocations(const FileLocations& locations, bool& madeSettings, QString& error);

}  // namespace vantel
