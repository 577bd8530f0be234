#include "ui/InstallerOffer.h"

#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/SystemActions.h"
#include "Util/Trace.h"
#include "Util/TxtUtil.h"

#include <QFile>
#include <QString>


namespace {

const char* const kInfoFileName = "installer_info.dat";

void traceAndEnd(const std::string& what, const std::string& path)
{
    Util::Trace(what + path);
    Util::Trace("check_new_version end.");
}

// No record: an installer of the running version is left over from the update that installed it.
void removeInstallerOfRunningVersion(const std::string& dir, const std::string& currentVersion)
{
    if (!InstallerOffer::IsSafeVersionText(currentVersion))
        return;
    const std::string current = OSUtil::PathJoin(dir, InstallerOffer::InstallerFileName(currentVersion));
    if (OSUtil::Exists(current)) {
        OSUtil::DeleteFile(current);
        LogUtil::LogInfo("check_new_version,deleted installer file of current version:" + current);
    }
}

bool isNewer(const std::string& offered, const std::string& current)
{
    // A version of fewer than two pieces cannot be compared and never counts as newer.
    if (StringUtil::split(offered, '.').size() < 2 || StringUtil::split(current, '.').size() < 2)
        return false;
    return StringUtil::compare_version(offered, current) == 1;
}

void makeExecutable(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

} // namespace

std::string InstallerOffer::InstallerFileName(const std::string& version)
{
    return "installer_" + version + ".exe";
}

bool InstallerOffer::IsSafeVersionText(const std::string& version)
{
    bool digit = false;
    for (char c : version) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.')
            return false;
    }
    return digit;
}

bool InstallerOffer::EndsProgram(Outcome outcome)
{
    return outcome == Outcome::Install || outcome == Outcome::Exit || outcome == Outcome::Unknown;
}

InstallerOffer::Outcome InstallerOffer::Run(const std::string& dir, const std::string& currentVersion,
                                            const AskFunction& ask)
{
    if (!OSUtil::Exists(dir)) {
        traceAndEnd("Not find installer_dir:", dir);
        return Outcome::NoOffer;
    }

    const std::string info = OSUtil::PathJoin(dir, kInfoFileName);
    // The record is read here before anything saves it again in this run.
    for (const std::string& leftover : TxtUtil::RemoveInterruptedSaves(info))
        LogUtil::LogInfo("check_new_version,removed the temporary file of an interrupted save:" + leftover);
    std::vector<std::string> pieces;
    if (OSUtil::Exists(info))
        pieces = StringUtil::split(StringUtil::trim(TxtUtil::ReadUtf8File(info)), ',');
    if (pieces.empty()) {
        // A missing record and one that holds nothing are the same: nothing was downloaded.
        traceAndEnd("Not find success_file:", info);
        removeInstallerOfRunningVersion(dir, currentVersion);
        return Outcome::NoOffer;
    }

    const std::string offered = StringUtil::trim(pieces[0]);
    const std::string force = pieces.size() > 1 ? StringUtil::trim(pieces[1]) : std::string();

    if (!IsSafeVersionText(offered)) {
        // The record can never name a usable installer; it goes, and no file is derived from its text.
        OSUtil::DeleteFile(info);
        LogUtil::LogInfo("check_new_version,The recorded version is invalid, deleted success_file:" + info);
        return Outcome::NoOffer;
    }

    const std::string installer = OSUtil::PathJoin(dir, InstallerFileName(offered));
    if (!OSUtil::Exists(installer)) {
        // Deleted by hand, or the download never completed: not offered, and the record stays.
        traceAndEnd("Not find installer_file:", installer);
        return Outcome::NoOffer;
    }

    if (!isNewer(offered, currentVersion)) {
        OSUtil::DeleteFile(installer);
        OSUtil::DeleteFile(info);
        LogUtil::LogInfo("check_new_version,The downloaded installer is old, deleted installer_file:" + installer
                         + ",deleted success_file:" + info);
        return Outcome::NoOffer;
    }

    // Only exactly "true" forces the update; a missing or any other text does not.
    const bool forced = force == "true";
    const int answer = ask ? ask(currentVersion, offered, forced) : 3;
    switch (answer) {
    case 1:
        LogUtil::LogInfo("check_new_version,start to install installer_file:" + installer);
        // The download cannot carry the executable bit; whether the start worked is not reported.
        makeExecutable(installer);
        Util::SystemActions::current()->StartDetached(installer, {});
        return Outcome::Install;
    case 2:
        LogUtil::LogInfo("check_new_version,User choose to not install this installer:" + installer);
        return Outcome::NotInstalled;
    case 3:
        LogUtil::LogInfo("check_new_version,User choose to exit");
        return Outcome::Exit;
    default:
        LogUtil::LogInfo("check_new_version,Unknown ret:" + StringUtil::int_to_str(answer));
        return Outcome::Unknown;
    }
}
