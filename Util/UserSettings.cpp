#include "Util/UserSettings.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/SimpleJson.h"
#include "Util/TxtUtil.h"

#include <QCoreApplication>

namespace {
const char* const kOutputDirKey = "OutputDir";
const char* const kAddVideoDirKey = "AddVideoDir";
}

UserSettings& UserSettings::instance()
{
    static UserSettings settings(OSUtil::PathJoin(GetAppBaseDir(), "UserSettings.config"));
    return settings;
}

UserSettings::UserSettings(const std::string& settingsPath)
    : path(settingsPath)
{
    // Nothing has saved this file yet: what a save interrupted in an earlier run left beside it goes.
    for (const std::string& leftover : TxtUtil::RemoveInterruptedSaves(path))
        LogUtil::LogInfo("UserSettings::Load,removed the temporary file of an interrupted save:" + leftover);
    Load();
}

void UserSettings::Load()
{
    if (!OSUtil::Exists(path)) {
        loaded = false;
        return;
    }
    loaded = true;
    SimpleJson doc;
    doc.load(path);
    std::vector<std::string> names;
    try {
        names = doc.keys();
    } catch (const std::string&) {
        // Not a JSON object (damaged, empty or someone else's file): nothing is taken from it, and it
        // stays as it is until the next save replaces it.
        return;
    }
    for (const std::string& name : names) {
        if (values.count(name) != 0)
            continue; // a repeated name keeps its first value
        try {
            values[name] = doc.get(name);
        } catch (const std::string&) {
            // Not a string: passed over.
        }
    }
}

void UserSettings::Save()
{
    SimpleJson doc;
    doc.parse("{}");
    for (const auto& entry : values)
        doc.set(entry.first, entry.second);
    // The values then hold for the rest of the run only; the caller is not told.
    std::string reason;
    if (!doc.save(path, &reason))
        LogUtil::LogInfo("UserSettings::Save,save failed:" + path + "," + reason);
    loaded = true;
}

std::string UserSettings::GetOutputDir(const std::string& defaultDir)
{
    if (loaded) {
        const auto it = values.find(kOutputDirKey);
        if (it != values.end())
            return it->second;
    }
    if (!OSUtil::Exists(defaultDir))
        OSUtil::MakePath(defaultDir);
    return defaultDir;
}

void UserSettings::SetOutputDir(const std::string& dir)
{
    values[kOutputDirKey] = dir;
    Save();
}

std::string UserSettings::GetAddVideoDir() const
{
    const auto it = values.find(kAddVideoDirKey);
    return it != values.end() ? it->second : std::string();
}

void UserSettings::SetAddVideoDir(const std::string& dir)
{
    values[kAddVideoDirKey] = dir;
    Save();
}

std::string UserSettings::Get(const std::string& key)
{
    return values[key];
}

void UserSettings::Set(const std::string& key, const std::string& value)
{
    values[key] = value;
}

bool UserSettings::Has(const std::string& key) const
{
    return values.count(key) != 0;
}

std::string UserSettings::GetStoredOutputDir()
{
    return Get(kOutputDirKey);
}

bool UserSettings::IsLoaded() const
{
    return loaded;
}

std::string UserSettings::GetPath() const
{
    return path;
}

std::string DefaultOutputDir(const std::string& drive)
{
    const std::string name = QCoreApplication::translate("QObject", "Vidmora_Output").toStdString();
    // Never the file-system root: without a drive that qualifies, the folder goes into the home folder.
    const bool noDrive = drive.empty() || drive == "/";
    return OSUtil::PathJoin(noDrive ? OSUtil::HomeDir() : drive, name);
}

std::string GetOutputDir()
{
    const std::string defaultDir = DefaultOutputDir(OSUtil::MaxFreeFixedDrive());
    return UserSettings::instance().GetOutputDir(defaultDir);
}
