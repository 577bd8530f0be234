#include "online/ServerLog.h"

#include "Util/AppGlobals.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/TxtUtil.h"
#include "online/CurlUtil.h"

#include <cstdio>

namespace ServerLog {

namespace {

const char* const kPrefix = "ServerLog::Try_Download_Latest, ";

void note(const std::string& text)
{
    LogLine(kPrefix + text);
}

std::string member(const StringMap& ssc, const char* key)
{
    const auto it = ssc.find(key);
    return it == ssc.end() ? std::string() : it->second;
}

// The version of the recorded download, or "" when there is no usable record.
std::string recordedVersion(const std::string& infoFile)
{
    if (!OSUtil::Exists(infoFile))
        return std::string();
    const std::vector<std::string> pieces = StringUtil::split(StringUtil::trim(TxtUtil::ReadUtf8File(infoFile)), ',');
    return pieces.empty() ? std::string() : StringUtil::trim(pieces[0]);
}

// Deletes a download that is not the verified installer. An older file of this version (one that
// nothing recorded, or whose record was lost) is not known to be the announced installer either: none
// of that name stays behind.
void removeUnverified(const std::string& partial, const std::string& installer)
{
    if (OSUtil::DeleteFile(partial))
        note("delete installer file successfully!");
    if (OSUtil::Exists(installer) && OSUtil::DeleteFile(installer))
        note("deleted the unverified installer file of this version:" + installer);
}

} // namespace

bool IsInstallerVersion(const std::string& version)
{
    if (!StringUtil::is_valid_version(version))
        return false;
    // The pieces are known to be non-empty; only digits may fill them, since the text names a file.
    for (char c : version)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}

void Try_Download_Latest(StringMap ssc)
{
    if (ssc.empty()) {
        note("ssc is empty, exit Try_Download_Latest.");
        return;
    }
    if (ssc.find("code") == ssc.end()) {
        note("no code field in ssc, exit Try_Download_Latest.");
        return;
    }
    if (member(ssc, "code") != "success") {
        note("ssc failed with error:" + member(ssc, "msg"));
        return;
    }

    const std::string latest = member(ssc, "latest_version");
    const std::string url = member(ssc, "download_url");
    const std::string md5 = member(ssc, "md5");
    const std::string force = member(ssc, "force");
    const std::string current = GetVersion();

    if (!IsInstallerVersion(latest)) {
        note("Invalid version format:" + latest);
        return;
    }
    const int compared = StringUtil::compare_version(latest, current);
    note("Get_Latest_Version,latest_version:" + latest + ",md5:" + md5 + ",force:" + force +
         ",current_version:" + current + ",version_compare:" + StringUtil::int_to_str(compared) +
         ",download_url:" + (IsDebugMode() ? url : std::string()));
    if (compared != 1) {
        note("no new updates found, end.");
        return;
    }

    const std::string dir = GetAppDataDir();
    const std::string infoFile = OSUtil::PathJoin(dir, GetInstallerInfoFileName());
    const std::string installer = OSUtil::PathJoin(dir, "installer_" + latest + ".exe");
    const std::string recorded = recordedVersion(infoFile);
    if (!recorded.empty() && recorded == latest) {
        if (OSUtil::Exists(installer)) {
            note("already downloaded latest installer,success_version:" + recorded + ",latest_version:" + latest);
            return;
        }
        // Recorded, but the file has gone (removed by hand, or by a cleaner): fetch it again.
        note("recorded installer file is missing, download again,installer_file:" + installer);
    }

    // The download is named after its version only once its digest matches: until then it is a
    // temporary file, so that no unchecked installer ever carries the name the offer starts.
    const std::string partial = installer + ".download";
    note("DownloadFile begin,installer_file:" + installer);
    AppLogs("info", "Start download installer from:" + url);
    int curl_code = 0;
    int http_code = 0;
    // A reply far larger than any installer ends the transfer as soon as it passes the cap, so that it
    // never fills the data folder.
    CurlUtil::Options options;
    options.maxBytes = CurlUtil::GetLimits().maxInstallerBytes;
    CurlUtil::DownloadFile(url, partial, curl_code, http_code, options);
    note("DownloadFile end,res_curl_code:" + StringUtil::int_to_str(curl_code) +
         ",http_code:" + StringUtil::int_to_str(http_code));

    // The bytes of a transfer that did not complete (cut, or stopped at the size cap) are never the
    // announced installer, whatever their digest: they are deleted unread, and no digest is computed
    // over them (at the cap that would read half a GiB for nothing).
    if (curl_code != 0) {
        note("the download did not complete, download failed, try delete local installer file...");
        removeUnverified(partial, installer);
        AppLogs("info", "download installer failed,the download did not complete,res_curl_code:" +
                            StringUtil::int_to_str(curl_code) + ",server_md5:" + md5);
        return;
    }

    const std::string local = OSUtil::FileMd5(partial);
    note("local_md5:" + local);
    // No bytes at all are never the announced installer, even when the announced digest is theirs.
    const bool matches = local == md5 && local != OSUtil::StringMd5(std::string());
    const bool named = matches && std::rename(partial.c_str(), installer.c_str()) == 0;
    if (!named) {
        note(matches ? "the verified installer could not be renamed, download failed, try delete local installer file..."
                     : "localMd5 is not equal with serverMD5, download failed, try delete local installer file...");
        removeUnverified(partial, installer);
        AppLogs("info", "download installer failed,local_md5:" + local + ",server_md5:" + md5);
        return;
    }

    std::string reason;
    if (!TxtUtil::WriteUtf8File(infoFile, latest + "," + force, &reason))
        note("save failed:" + infoFile + "," + reason);
    note("download latest installer successfully, installer_info file:" + infoFile);
    AppLogs("info", "download installer successful!");
}

} // namespace ServerLog
