#pragma once
// The progress snapshot that the polling thread hands to the window: one compact JSON object, one
// member per job in JobID order, whose string value is "<remaining>|<progress>". Running and completed
// jobs carry numbers written as "%f"; queued and failed jobs carry a translated word in both halves.

#include <map>
#include <string>
#include <utility>

// JobID -> (remaining time text, progress text).
using JobsProgressMap = std::map<std::string, std::pair<std::string, std::string>>;

// The compact JSON text of the map ("{}" for an empty map).
std::string EncodeJobsProgress(const JobsProgressMap& progress);
// The inverse: each member's value is split at "|" (empty pieces dropped); a member with fewer than
// two pieces is left out. A text that is not an object of string members gives an empty map.
JobsProgressMap DecodeJobsProgress(const std::string& jobsProgress);

// The translated words of the snapshot (context "QObject"), as UTF-8.
std::string JobsProgressQueueingText();
std::string JobsProgressFailedText();
