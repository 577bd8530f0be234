#pragma once
// The offer of an installer that an earlier run downloaded into the "appdata" folder. The download
// leaves "installer_info.dat" (UTF-8 mark, version, ",", force flag) and "installer_<version>.exe";
// at start-up the newer one is offered, stale ones are removed.
//
// The version text of the record names files that are deleted or started, so it is used only when it
// consists of digits and dots; a record with any other version text is removed and nothing is
// offered.

#include <functional>
#include <string>

class InstallerOffer
{
public:
    // How the offer ended.
    enum class Outcome {
        NoOffer,      // nothing (newer) to offer; stale files may have been removed
        NotInstalled, // the user chose "Not install"; the program goes on and the offer comes again
        Install,      // the installer was started; the program ends
        Exit,         // the user chose "Exit" (or closed the box); the program ends
        Unknown       // the box gave an answer it does not offer; the program ends
    };

    // Asks the user: current version, offered version, forced. Answers 1 "Install", 2 "Not install",
    // 3 "Exit", anything else is unknown.
    using AskFunction = std::function<int(const std::string& current, const std::string& offered, bool forced)>;

    // Runs the whole offer for the folder appDataDir and the running version.
    static Outcome Run(const std::string& appDataDir, const std::string& currentVersion, const AskFunction& ask);

    // Whether the program must end after this outcome.
    static bool EndsProgram(Outcome outcome);

    // A version text that may become part of a file name: digits and dots only, at least one digit.
    static bool IsSafeVersionText(const std::string& version);

    // "installer_" + version + ".exe"
    static std::string InstallerFileName(const std::string& version);
};
