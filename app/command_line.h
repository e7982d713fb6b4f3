#pragma once

#include <QString>
#include <optional>

namespace vantel {

// --copy-register [FILE] [--to CONNECTION]: empty file and connection are the settings' own.
struct RegisterCopyRequest {
    QString file;
    QString connection;
};

// What the command line asks before any window: --help and --version answer on the terminal
// and end the program, an unknown option or argument is an error. Qt's own options (-platform,
// -style, ...) pass through to the application.
struct CommandLineOutcome {
    bool startProgram = true;
    int exitStatus = 0;  // when the program is not started
    // A copy of the register file into a shared register, run instead of the program.
    std::optional<RegisterCopyRequest> copyRegister;
};

// Needs no display: reads the arguments with a core application of its own.
CommandLineOutcome ReadCommandLine(int& argc, char** argv);

}  // namespace vantel
