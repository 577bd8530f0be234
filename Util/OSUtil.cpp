// The portable rules of OSUtil: path texts, the free output name, the choice of drive and adapter, the
// load formula, byte counts as text and digests. The system calls are in OSUtil_linux.cpp.
#include "Util/OSUtil.h"

#include "Util/MD5.h"
#include "Util/StringUtil.h"
#include "Util/SystemActions.h"
#include "Util/Trace.h"

#include <QDir>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {
const char kSeparator = '/';
} // namespace

// ---- Paths and files ---------------------------------------------------------------------------------

std::string OSUtil::HomeDir()
{
    std::string home = QDir::homePath().toStdString();
    while (home.size() > 1 && home.back() == kSeparator)
        home.pop_back();
    return home;
}

std::string OSUtil::NewUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

bool OSUtil::Exists(const char* path)
{
    return path != nullptr && Exists(std::string(path));
}

bool OSUtil::MakePath(const char* dirPath)
{
    return dirPath != nullptr && MakePath(std::string(dirPath));
}

std::string OSUtil::FileName(const std::string& path)
{
    const size_t pos = path.rfind(kSeparator);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string OSUtil::DirName(const std::string& path)
{
    const size_t pos = path.rfind(kSeparator);
    return pos == std::string::npos ? path : path.substr(0, pos);
}

std::string OSUtil::Extension(const std::string& path)
{
    const size_t pos = path.rfind('.');
    return pos == std::string::npos ? std::string() : path.substr(pos);
}

std::string OSUtil::StripExtension(const std::string& path)
{
    const size_t pos = path.rfind('.');
    return pos == std::string::npos ? path : path.substr(0, pos);
}

std::string OSUtil::ChangeExtension(const std::string& path, const std::string& newExtension)
{
    return StripExtension(path) + newExtension;
}

std::string OSUtil::AddOutputSuffix(const std::string& fileName)
{
    return StripExtension(fileName) + "_output" + Extension(fileName);
}

std::string OSUtil::PathJoin(const std::string& dir, const std::string& name)
{
    // Only the meeting point is tidied: a doubled separator elsewhere is the caller's text and stays.
    const bool dirEnds = !dir.empty() && dir.back() == kSeparator;
    const bool nameBegins = !name.empty() && name.front() == kSeparator;
    if (dirEnds || nameBegins)
        return dir + name;
    return dir + kSeparator + name;
}

std::string OSUtil::UniqueOutputPath(const std::string& dir, const std::string& fileName,
                                     const std::string& extension, const TakenPathTest& isTaken,
                                     NoOutputPath* why)
{
    const std::string stem = StripExtension(fileName);
    auto isFree = [&](const std::string& candidate) {
        return !Exists(candidate) && !(isTaken && isTaken(candidate));
    };

    // Room for the name: the file system's limit for one name, and what the path's limit leaves after
    // the folder and its separator.
    const std::string folderPart = PathJoin(dir, std::string());
    const std::size_t pathMax = PathMax(dir);
    const std::size_t pathRoom = folderPart.size() + 1 < pathMax ? pathMax - 1 - folderPart.size() : 0;
    const std::size_t room = std::min(NameMax(dir), pathRoom);
    bool tooLong = false;
    // The candidate for one ending ("_output", "_output_N", then the extension), its stem cut to fit;
    // empty when not even one character of the stem fits.
    auto candidateFor = [&](const std::string& ending) {
        const std::string tail = ending + extension;
        if (tail.size() > room) {
            tooLong = true;
            return std::string();
        }
        const std::string cut = StringUtil::cut_at_char_boundary(stem, room - tail.size());
        if (cut.empty() && !stem.empty()) {
            tooLong = true;
            return std::string();
        }
        return PathJoin(dir, cut + tail);
    };

    if (why)
        *why = NoOutputPath::None;
    const std::string first = candidateFor("_output");
    if (!first.empty() && isFree(first))
        return first;
    for (int n = 2; n <= 9998; ++n) {
        const std::string candidate = candidateFor("_output_" + std::to_string(n));
        if (!candidate.empty() && isFree(candidate))
            return candidate;
    }
    // The encoder replaces its output without asking, so handing out a taken name would destroy a file.
    if (why)
        *why = tooLong ? NoOutputPath::PathTooLong : NoOutputPath::AllTaken;
    return std::string();
}

std::string OSUtil::UniqueOutputPath(const std::string& dir, const std::string& fileName,
                                     const std::string& extension, const std::set<std::string>& taken,
                                     NoOutputPath* why)
{
    return UniqueOutputPath(
        dir, fileName, extension, [&taken](const std::string& path) { return taken.count(path) > 0; }, why);
}

std::string OSUtil::UniqueMp4Path(const std::string& dir, const std::string& fileName,
                                  const TakenPathTest& isTaken, NoOutputPath* why)
{
    return UniqueOutputPath(dir, fileName, ".mp4", isTaken, why);
}

// ---- Drives ------------------------------------------------------------------------------------------

std::string OSUtil::ChooseMaxFreeDrive(const std::vector<std::pair<std::string, uint64_t>>& drives)
{
    std::string best;
    uint64_t bestFree = 0;
    for (const auto& drive : drives) {
        if (drive.second > bestFree) {
            best = drive.first;
            bestFree = drive.second;
        }
    }
    return best;
}

std::string OSUtil::MaxFreeFixedDrive()
{
    std::vector<std::string> roots;
    try {
        roots = getAllDriverLetters();
    } catch (const std::string&) {
        return std::string();
    }
    std::vector<std::pair<std::string, uint64_t>> drives;
    for (const std::string& root : roots) {
        try {
            drives.emplace_back(root, getDriveFreeSpace(root));
        } catch (const std::string&) {
            // A drive that cannot be asked is simply not a candidate.
        }
    }
    return ChooseMaxFreeDrive(drives);
}

// ---- Time and load -----------------------------------------------------------------------------------

void OSUtil::SleepMs(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int OSUtil::CpuUsageFromSamples(const CpuTimes& first, const CpuTimes& second)
{
    // Signed differences: counters that went backwards (a hot-plugged CPU, a broken read) must not turn
    // into huge unsigned values.
    const double idle = static_cast<double>(static_cast<int64_t>(second.idle - first.idle));
    const double kernel = static_cast<double>(static_cast<int64_t>(second.kernel - first.kernel));
    const double user = static_cast<double>(static_cast<int64_t>(second.user - first.user));
    const double total = kernel + user;
    const double busy = total - idle;
    if (total <= 0.0)
        return 0;
    const double percent = std::ceil(100.0 * busy / total);
    if (percent < 0.0)
        return 0;
    if (percent > 100.0)
        return 100;
    return static_cast<int>(percent);
}

namespace {

// The counters after a "cpu" or "cpuN" label: "user nice system idle iowait irq softirq steal guest
// guest_nice". Guest time is already part of user time, so it is not added again.
bool parseCpuFields(const char* p, CpuTimes& times)
{
    uint64_t field[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int count = 0;
    while (count < 8) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0' || *p == '\n' || *p == '\r')
            break;
        if (*p < '0' || *p > '9')
            return false;
        char* end = nullptr;
        field[count++] = std::strtoull(p, &end, 10);
        p = end;
    }
    if (count < 4)
        return false;
    const uint64_t idleAll = field[3] + field[4];
    times.idle = idleAll;
    times.kernel = field[2] + field[5] + field[6] + field[7] + idleAll;
    times.user = field[0] + field[1];
    return true;
}

} // namespace

bool OSUtil::ParseProcStatCpuLine(const std::string& line, CpuTimes& times)
{
    // The aggregate line; "cpu0", "cpu1", ... are single processors.
    if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || (line[3] != ' ' && line[3] != '\t'))
        return false;
    return parseCpuFields(line.c_str() + 3, times);
}

bool OSUtil::ParseProcStatProcessorLine(const std::string& line, int& cpu, CpuTimes& times)
{
    if (line.compare(0, 3, "cpu") != 0)
        return false;
    size_t pos = 3;
    long number = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && number <= INT_MAX / 10) {
        number = number * 10 + (line[pos] - '0');
        ++pos;
    }
    if (pos == 3 || pos >= line.size() || (line[pos] != ' ' && line[pos] != '\t') || number > INT_MAX)
        return false;
    CpuTimes parsed;
    if (!parseCpuFields(line.c_str() + pos, parsed))
        return false;
    cpu = static_cast<int>(number);
    times = parsed;
    return true;
}

bool OSUtil::ProcStatCpuTimes(const std::string& procStat, const std::vector<int>& cpus, CpuTimes& times)
{
    const std::set<int> wanted(cpus.begin(), cpus.end());
    CpuTimes sum;
    bool found = false;
    for (const std::string& line : StringUtil::split(procStat, '\n')) {
        if (wanted.empty()) {
            if (ParseProcStatCpuLine(line, times))
                return true;
            continue;
        }
        int cpu = -1;
        CpuTimes one;
        if (!ParseProcStatProcessorLine(line, cpu, one) || wanted.count(cpu) == 0)
            continue;
        sum.idle += one.idle;
        sum.kernel += one.kernel;
        sum.user += one.user;
        found = true;
    }
    if (found)
        times = sum;
    return found;
}

int OSUtil::CpuQuotaUsagePercent(uint64_t usedUsec, uint64_t elapsedUsec, const CpuQuota& quota)
{
    if (!quota.limited || quota.quotaUsec == 0 || quota.periodUsec == 0 || elapsedUsec == 0)
        return 0;
    const double allowed = static_cast<double>(elapsedUsec) * static_cast<double>(quota.quotaUsec) /
                           static_cast<double>(quota.periodUsec);
    // A quota is spent period by period, so a group may use a little more than its share over a
    // stretch of time.
    const double percent = std::ceil(100.0 * static_cast<double>(usedUsec) / allowed);
    return percent > 100.0 ? 100 : static_cast<int>(percent);
}

int OSUtil::UsableCpuCount(int allowedCpus, const CpuQuota& quota)
{
    int count = allowedCpus > 0 ? allowedCpus : 1;
    if (quota.limited && quota.periodUsec > 0) {
        // A part of a CPU gives no room for one more encoder beside the others.
        const uint64_t whole = quota.quotaUsec / quota.periodUsec;
        if (whole < static_cast<uint64_t>(count))
            count = static_cast<int>(whole);
    }
    return count > 0 ? count : 1;
}

int64_t OSUtil::FileTimeToInt64(uint32_t lowPart, uint32_t highPart)
{
    return static_cast<int64_t>((static_cast<uint64_t>(highPart) << 32) | lowPart);
}

int64_t OSUtil::FileTimeDiff(int64_t a, int64_t b)
{
    return b - a;
}

// ---- Processes, shutdown, file manager ---------------------------------------------------------------

void OSUtil::ShutdownMachineNow(std::function<void(bool accepted)> answer)
{
    Util::Trace("OSUtil::ShutdownMachineNow, shutdown machien now!");
    Util::SystemActions::current()->ShutdownMachine(std::move(answer));
}

void OSUtil::OpenFolder(const std::string& folderPath)
{
    Util::SystemActions::current()->OpenFolder(folderPath);
}

void OSUtil::SelectInExplorer(const std::string& filePath)
{
    // File managers differ in how (and whether) they select a file; showing its folder works everywhere.
    Util::SystemActions::current()->OpenFolder(DirName(filePath));
}

// ---- The machine -------------------------------------------------------------------------------------

namespace {
bool isWired(const NetAdapter& a)
{
    return a.isPhysical && !a.isWireless && a.type == NetAdapterType::Ethernet;
}

bool isWirelessAdapter(const NetAdapter& a)
{
    return a.isPhysical && (a.isWireless || a.type == NetAdapterType::Wifi);
}

// The first match decides, even when it has no address: the same adapter must give the same id on every
// start, not whichever adapter happens to report an address.
std::string firstAddress(const std::vector<NetAdapter>& adapters, bool (*matches)(const NetAdapter&))
{
    for (const NetAdapter& a : adapters)
        if (matches(a))
            return a.hardwareAddress;
    return std::string();
}
} // namespace

std::string OSUtil::EthernetMacAddress(const std::vector<NetAdapter>& adapters)
{
    return firstAddress(adapters, isWired);
}

std::string OSUtil::WirelessMacAddress(const std::vector<NetAdapter>& adapters)
{
    return firstAddress(adapters, isWirelessAdapter);
}

std::string OSUtil::MacAddress(const std::vector<NetAdapter>& adapters)
{
    const std::string wired = EthernetMacAddress(adapters);
    return wired.empty() ? WirelessMacAddress(adapters) : wired;
}

std::string OSUtil::EthernetMacAddress()
{
    return EthernetMacAddress(NetworkAdapters());
}

std::string OSUtil::WirelessMacAddress()
{
    return WirelessMacAddress(NetworkAdapters());
}

std::string OSUtil::MacAddress()
{
    return MacAddress(NetworkAdapters());
}

std::string OSUtil::MacToDecimal(const std::string& mac)
{
    std::string digits = StringUtil::replace_all(mac, ":", "");
    StringUtil::replace_all_inplace(digits, "-", "");
    long long value = 0;
    try {
        value = std::stoll(digits, nullptr, 16);
    } catch (const std::invalid_argument&) {
        throw std::string("OSUtil::MacToDecimal, not a hexadecimal number:") + mac;
    } catch (const std::out_of_range&) {
        throw std::string("OSUtil::MacToDecimal, out of range:") + mac;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    return text;
}

std::string OSUtil::OsName()
{
    return QSysInfo::prettyProductName().toStdString();
}

std::string OSUtil::CpuArch()
{
    return QSysInfo::currentCpuArchitecture().toStdString();
}

// ---- Digests -----------------------------------------------------------------------------------------

std::string OSUtil::FileMd5(const std::string& path)
{
    // Linux file names are bytes, so the UTF-8 path opens as it is.
    std::ifstream in(path, std::ios::in | std::ios::binary);
    MD5 md5;
    md5.update(in);
    std::string hex = md5.to_hex();
    StringUtil::to_upper_inplace(hex);
    return hex;
}

std::string OSUtil::StringMd5(const std::string& text)
{
    MD5 md5;
    md5.update(text);
    std::string hex = md5.to_hex();
    StringUtil::to_upper_inplace(hex);
    return hex;
}

// ---- Byte counts -------------------------------------------------------------------------------------

std::string FileSizeFriendly(int64_t bytes)
{
    const int64_t KB = int64_t(1) << 10;
    const int64_t MB = int64_t(1) << 20;
    const int64_t GB = int64_t(1) << 30;
    const int64_t TB = int64_t(1) << 40;
    const int64_t PB = int64_t(1) << 50;
    const double n = static_cast<double>(bytes);
    if (bytes < KB)
        return StringUtil::int64_to_str(bytes) + "B";
    if (bytes < MB)
        return StringUtil::double_to_str_2dp(n / KB) + "KB";
    if (bytes < GB)
        return StringUtil::double_to_str_2dp(n / MB) + "MB";
    if (bytes < TB)
        return StringUtil::double_to_str_2dp(n / GB) + "GB";
    if (bytes < PB)
        return StringUtil::double_to_str_2dp(n / TB) + "TB";
    Util::Trace("Error,FileSizeFriendly,file_size big than 1024TB, not supported now");
    return std::string();
}
