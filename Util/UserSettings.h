#pragma once
// The user's own settings in "UserSettings.config" in the per-user base folder: a UTF-8-mark file
// holding one JSON object of string members. The program keeps the output folder ("OutputDir") and the
// folder the add dialog took its last file from ("AddVideoDir"); members it does not know are kept and
// written back.

#include "Util/StringMap.h"

#include <string>

class UserSettings
{
public:
    // The process-wide settings of the per-user file, loaded on first use.
    static UserSettings& instance();

    // Settings kept in the given file (loaded at once); the process-wide object uses the per-user one.
    explicit UserSettings(const std::string& path);

    // The stored "OutputDir" when the file was loaded and holds it (returned as stored, not checked);
    // else defaultDir, created when missing.
    std::string GetOutputDir(const std::string& defaultDir);
    // Stores the folder as "OutputDir" and saves the file at once.
    void SetOutputDir(const std::string& dir);

    // The stored "AddVideoDir" as stored (not checked); empty when there is none.
    std::string GetAddVideoDir() const;
    // Stores the folder as "AddVideoDir" and saves the file at once.
    void SetAddVideoDir(const std::string& dir);

    // Writes every value to the file (atomically: the old file or the new one, never half of it).
    void Save();
    // Reads the file into the values; a missing, empty, damaged or foreign file gives no values.
    void Load();

    // The value of the key; a missing key is added with an empty value first.
    std::string Get(const std::string& key);
    // Sets the value without saving.
    void Set(const std::string& key, const std::string& value);
    bool Has(const std::string& key) const;
    std::string GetStoredOutputDir();
    // True once the file was found at load or written by Save.
    bool IsLoaded() const;
    std::string GetPath() const;

    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

private:
    std::string path;
    StringMap values;
    bool loaded = false;
};

// Where new videos go: the stored output folder, else the translated "Vidmora_Output" folder on the
// local drive with the most free space (in the home folder when no drive qualifies), created when
// missing.
std::string GetOutputDir();

// The default output folder for a drive: the translated "Vidmora_Output" joined to the drive; an empty
// drive (or the file-system root) means the home folder.
std::string DefaultOutputDir(const std::string& drive);
