#pragma once
// The built-in quality tables: for each supported resolution class ("4k", "2k", "1080p", "720p",
// "480p") a map from quality key ("70".."99") to a row of encoder targets with the entries
// "VideoBitrate", "AudioBitrate", "Width", "VideoFramerate" and "Preset". Built once on first use and
// read-only afterwards, so any thread may read them without a lock.

#include "Util/StringMap.h"

#include <map>
#include <string>
#include <vector>

class QualityMappingTable
{
public:
    using Row = StringMap;
    using Table = std::map<std::string, Row>;

    static QualityMappingTable& Instance();

    // The table's keys in map order ("70"/"80"/"90" first, "99" last).
    static std::vector<std::string> GetQualityKeys(const Table& table);
    // A copy of the key's row; an empty row when the table has no such key.
    static Row GetParams(const Table& table, const std::string& qualityKey);

    std::vector<std::string> GetQualityKeys4k() const { return GetQualityKeys(m_4k); }
    std::vector<std::string> GetQualityKeys2k() const { return GetQualityKeys(m_2k); }
    std::vector<std::string> GetQualityKeys1080p() const { return GetQualityKeys(m_1080p); }
    std::vector<std::string> GetQualityKeys720p() const { return GetQualityKeys(m_720p); }
    std::vector<std::string> GetQualityKeys480p() const { return GetQualityKeys(m_480p); }

    Row GetParams4k(const std::string& qualityKey) const { return GetParams(m_4k, qualityKey); }
    Row GetParams2k(const std::string& qualityKey) const { return GetParams(m_2k, qualityKey); }
    Row GetParams1080p(const std::string& qualityKey) const { return GetParams(m_1080p, qualityKey); }
    Row GetParams720p(const std::string& qualityKey) const { return GetParams(m_720p, qualityKey); }
    Row GetParams480p(const std::string& qualityKey) const { return GetParams(m_480p, qualityKey); }

    // The variants chosen by the class text; an unsupported class ("b4k", "s480p", anything else) has
    // no keys and only empty rows.
    std::vector<std::string> GetQualityKeysOf(const std::string& resolutionClass) const;
    Row GetParamsOf(const std::string& resolutionClass, const std::string& qualityKey) const;

    QualityMappingTable(const QualityMappingTable&) = delete;
    QualityMappingTable& operator=(const QualityMappingTable&) = delete;

private:
    QualityMappingTable();
    const Table* tableOf(const std::string& resolutionClass) const;

    Table m_4k;
    Table m_2k;
    Table m_1080p;
    Table m_720p;
    Table m_480p;
};
