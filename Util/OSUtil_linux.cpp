// The Linux system calls behind OSUtil: files and folders by their UTF-8 bytes, mount points and free
// space, /proc/stat, the affinity mask and the control groups' CPU quota, kill(2), the network adapters
// in sysfs, and the browser. A Windows port replaces this file only.
#include "Util/OSUtil.h"

#include "Util/StringUtil.h"
#include "Util/SystemActions.h"
#include "Util/Trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkInterface>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <tuple>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return std::string();
    return resolved;
}

// Mount points in /proc/self/mounts write blanks, tabs, newlines and backslashes as octal escapes.
std::string unescapeMountField(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const bool escape = field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
                            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
                            field[i + 3] >= '0' && field[i + 3] <= '7';
        if (escape) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool isUnder(const std::string& path, const std::string& folder)
{
    return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// Folders of the operating system itself: an output folder there would be wrong even when writable.
bool isSystemFolder(const std::string& mountPoint)
{
    if (mountPoint == "/")
        return true;
    // Some desktops mount the user's disks below /run/media/<user>/; the rest of /run is the system's.
    if (mountPoint.compare(0, 11, "/run/media/") == 0)
        return false;
    static const char* const kSystemFolders[] = {
        "/bin", "/boot", "/dev", "/efi", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/opt", "/proc",
        "/run", "/sbin", "/snap", "/srv", "/sys", "/tmp", "/usr", "/var",
    };
    for (const char* folder : kSystemFolders)
        if (isUnder(mountPoint, folder))
            return true;
    return false;
}

bool isLocalDiskFileSystem(const std::string& type)
{
    static const char* const kTypes[] = {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "zfs", "bcachefs",
        "vfat", "exfat", "ntfs", "ntfs3", "fuseblk", "hfsplus", "apfs",
    };
    for (const char* t : kTypes)
        if (type == t)
            return true;
    return false;
}

// Drives the kernel marks removable (memory sticks, card readers) are not fixed drives. A partition's
// sysfs folder lies inside its disk's folder, which carries the flag.
bool isRemovableDevice(const std::string& device)
{
    const std::string real = canonical(device);
    if (real.compare(0, 5, "/dev/") != 0)
        return false;
    std::string sysDir = canonical("/sys/class/block/" + real.substr(5));
    for (int level = 0; level < 2 && !sysDir.empty(); ++level) {
        std::ifstream flag(sysDir + "/removable");
        if (flag) {
            int value = 0;
            flag >> value;
            return value == 1;
        }
        sysDir = sysDir.substr(0, sysDir.rfind('/'));
    }
    return false;
}

// The whole text of a small file of /proc or /sys (their sizes say nothing, so it is read to its end).
bool readSmallFile(const std::string& path, std::string& text)
{
    std::ifstream in(path);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The control group whose CPU quota limits the program the most, with that quota; an empty folder when
// no group has one.
struct QuotaGroup
{
    std::string folder;
    CpuQuota quota;
};

QuotaGroup limitingQuotaGroup()
{
    QuotaGroup limiting;
    std::string text;
    if (!readSmallFile("/proc/self/mounts", text))
        return limiting;
    const std::string root = OSUtil::Cgroup2MountPoint(text);
    if (root.empty() || !readSmallFile("/proc/self/cgroup", text))
        return limiting;
    const std::string group = OSUtil::ParseCgroupV2Path(text);
    if (group.empty())
        return limiting;
    std::tie(limiting.folder, limiting.quota) = OSUtil::TightestCgroupQuota(root, group, readSmallFile);
    return limiting;
}

// One reading of what the load is measured from.
struct LoadSample
{
    bool haveCpus = false;
    CpuTimes cpus;
    bool haveGroup = false;
    uint64_t groupUsageUsec = 0;
    std::chrono::steady_clock::time_point at;
};

LoadSample sampleLoad(const std::vector<int>& cpus, const std::string& quotaFolder)
{
    LoadSample sample;
    std::string text;
    sample.haveCpus = readSmallFile("/proc/stat", text) && OSUtil::ProcStatCpuTimes(text, cpus, sample.cpus);
    if (!quotaFolder.empty())
        sample.haveGroup = readSmallFile(quotaFolder + "/cpu.stat", text) &&
                           OSUtil::ParseCgroupCpuUsage(text, sample.groupUsageUsec);
    sample.at = std::chrono::steady_clock::now();
    return sample;
}

} // namespace

// ---- Paths and files ---------------------------------------------------------------------------------

std::string OSUtil::AppDir()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
        buffer[n] = '\0';
        return DirName(buffer);
    }
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
}

std::string OSUtil::CurrentDir()
{
    char buffer[1024];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return std::string();
    return buffer;
}

bool OSUtil::Exists(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

bool OSUtil::AccessExists(const std::string& path)
{
    const int result = ::access(path.c_str(), F_OK);
    if (result == 0)
        return true;
    if (result == -1)
        return false;
    throw std::string("Invalid state for the file:") + path + ", _access result:" + std::to_string(result);
}

bool OSUtil::DeleteFile(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool OSUtil::MakePath(const std::string& dirPath)
{
    return MakeFolder(dirPath, nullptr);
}

void OSUtil::mkdir(const std::string& dirPath)
{
    if (::mkdir(dirPath.c_str(), 0777) != 0)
        throw std::string("OSUtil::mkdir failed for dirPath:") + dirPath;
}

std::string OSUtil::ErrorText(int error)
{
    const char* text = ::strerrordesc_np(error);
    return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

bool OSUtil::MakeFolder(const std::string& dirPath, std::string* reason, int* error)
{
    auto fail = [reason, error](int failure) {
        if (reason)
            *reason = ErrorText(failure);
        if (error)
            *error = failure;
        return false;
    };
    if (dirPath.empty())
        return fail(ENOENT);
    if (isDirectory(dirPath))
        return true;
    // Each level in turn, the folder itself last; a level that exists already as a folder (or appears
    // meanwhile from another thread) is fine. The first level that cannot be made tells why.
    for (size_t pos = dirPath.find('/', 1);; pos = dirPath.find('/', pos + 1)) {
        const std::string level = pos == std::string::npos ? dirPath : dirPath.substr(0, pos);
        if (!level.empty() && level.back() != '/' && !isDirectory(level) && ::mkdir(level.c_str(), 0777) != 0) {
            const int failure = errno;
            if (failure != EEXIST)
                return fail(failure);
            if (!isDirectory(level))
                return fail(ENOTDIR);
        }
        if (pos == std::string::npos)
            break;
    }
    return isDirectory(dirPath) || fail(ENOTDIR);
}

namespace {

// A limit of pathconf(3) for the folder, asked of its nearest existing parent while it does not
// exist; `fallback` when no folder on the way answers.
std::size_t folderLimit(const std::string& dir, int name, std::size_t fallback)
{
    std::string folder = dir.empty() ? std::string(".") : dir;
    for (;;) {
        errno = 0;
        const long value = ::pathconf(folder.c_str(), name);
        if (value > 0)
            return static_cast<std::size_t>(value);
        // -1 with errno left at 0 is "no limit"; the fallback is the common limit then as well.
        if (value == -1 && errno != ENOENT && errno != ENOTDIR)
            return fallback;
        const size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos)
            folder = ".";
        else if (slash == 0)
            folder = "/";
        else
            folder = folder.substr(0, slash);
        if (folder == "/" || folder == ".") {
            const long top = ::pathconf(folder.c_str(), name);
            return top > 0 ? static_cast<std::size_t>(top) : fallback;
        }
    }
}

} // namespace

std::size_t OSUtil::NameMax(const std::string& dir)
{
    return folderLimit(dir, _PC_NAME_MAX, 255);
}

std::size_t OSUtil::PathMax(const std::string& dir)
{
    return folderLimit(dir, _PC_PATH_MAX, PATH_MAX);
}

// ---- Drives ------------------------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> OSUtil::MountTableDriveCandidates(const std::string& mounts)
{
    std::vector<std::pair<std::string, std::string>> candidates;
    size_t start = 0;
    while (start < mounts.size()) {
        size_t end = mounts.find('\n', start);
        if (end == std::string::npos)
            end = mounts.size();
        const std::string line = mounts.substr(start, end - start);
        start = end + 1;

        char device[4096], mountPoint[4096], type[256], options[4096];
        if (std::sscanf(line.c_str(), "%4095s %4095s %255s %4095s", device, mountPoint, type, options) != 4)
            continue;
        const std::string point = unescapeMountField(mountPoint);
        const std::string dev = unescapeMountField(device);
        const std::string opts = std::string(",") + options + ",";
        if (!isLocalDiskFileSystem(type) || dev.compare(0, 5, "/dev/") != 0)
            continue;
        if (opts.find(",ro,") != std::string::npos || isSystemFolder(point))
            continue;
        candidates.emplace_back(dev, point);
    }
    return candidates;
}

std::vector<std::string> OSUtil::getAllDriverLetters()
{
    std::vector<std::string> roots;
    const std::string home = HomeDir();
    if (!home.empty() && home != "/")
        roots.push_back(home);

    std::ifstream in("/proc/self/mounts");
    const std::string mounts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& candidate : MountTableDriveCandidates(mounts)) {
        const std::string& point = candidate.second;
        if (::access(point.c_str(), W_OK) != 0 || isRemovableDevice(candidate.first))
            continue;
        bool listed = false;
        for (const std::string& r : roots)
            listed = listed || r == point;
        if (!listed)
            roots.push_back(point);
    }
    return roots;
}

int64_t OSUtil::getDriveTotalSpace(const std::string& root)
{
    struct statvfs st;
    if (::statvfs(root.c_str(), &st) != 0)
        throw std::string("OSUtil::getDriveTotalSpace(), call statvfs failed!");
    return static_cast<int64_t>(st.f_blocks) * static_cast<int64_t>(st.f_frsize);
}

uint64_t OSUtil::getDriveFreeSpace(const std::string& root)
{
    // f_bavail, not f_bfree: the blocks reserved for root are not the user's to fill.
    struct statvfs st;
    if (::statvfs(root.c_str(), &st) != 0)
        throw std::string("OSUtil::getDriveFreeSpace(), call statvfs failed!");
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

// ---- Load --------------------------------------------------------------------------------------------

std::vector<int> OSUtil::AllowedCpus()
{
    // The mask of the program's main thread: the one `taskset` sets, and the one the program's other
    // threads, and the encoders they start, were given when the program started.
    std::vector<int> cpus;
    for (int size = 1024; size <= (1 << 20) && cpus.empty(); size *= 8) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool read = ::sched_getaffinity(::getpid(), bytes, set) == 0;
        const bool tooSmall = !read && errno == EINVAL;
        if (read) {
            for (int cpu = 0; cpu < size; ++cpu) {
                if (CPU_ISSET_S(cpu, bytes, set))
                    cpus.push_back(cpu);
            }
        }
        CPU_FREE(set);
        if (!tooSmall)
            break;
    }
    return cpus;
}

int OSUtil::UsableCpuCount()
{
    int allowed = static_cast<int>(AllowedCpus().size());
    if (allowed == 0) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        allowed = online > 0 && online < INT_MAX ? static_cast<int>(online) : 1;
    }
    return UsableCpuCount(allowed, limitingQuotaGroup().quota);
}

int OSUtil::CpuUsagePercent(int waitMilliseconds)
{
    // The per-processor lines of the allowed CPUs: a program given 6 of 8 CPUs never sees the whole
    // machine at 80 % while its own 6 are full. Under a quota the CPUs may be idle while the group has
    // spent its share; the group's own CPU time against the quota tells that. The busier of the two
    // decides.
    const std::vector<int> cpus = AllowedCpus();
    const QuotaGroup group = limitingQuotaGroup();
    const LoadSample first = sampleLoad(cpus, group.folder);
    // The wait happens in every case: the caller paces its cycle with it.
    SleepMs(waitMilliseconds);
    const LoadSample second = sampleLoad(cpus, group.folder);

    int load = 0;
    if (first.haveCpus && second.haveCpus)
        load = CpuUsageFromSamples(first.cpus, second.cpus);
    if (first.haveGroup && second.haveGroup && second.groupUsageUsec >= first.groupUsageUsec) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(second.at - first.at).count();
        const int quotaLoad = CpuQuotaUsagePercent(second.groupUsageUsec - first.groupUsageUsec,
                                                   elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0, group.quota);
        load = std::max(load, quotaLoad);
    }
    return load;
}

// ---- Control groups ----------------------------------------------------------------------------------

namespace {

// The blank-separated words of a text, at most `most` + 1 of them (so that one too many shows).
std::vector<std::string> words(const std::string& text, size_t most)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (out.size() <= most) {
        pos = text.find_first_not_of(" \t\r\n", pos);
        if (pos == std::string::npos)
            break;
        const size_t end = text.find_first_of(" \t\r\n", pos);
        out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end;
    }
    return out;
}

// A decimal count of digits only, above 0 and without overflow.
bool positiveCount(const std::string& word, uint64_t& value)
{
    if (word.empty() || word.size() > 19 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoull(word.c_str(), nullptr, 10);
    return value > 0;
}

} // namespace

bool OSUtil::ParseCgroupCpuMax(const std::string& text, CpuQuota& quota)
{
    const std::vector<std::string> fields = words(text, 2);
    CpuQuota parsed;
    if (fields.size() != 2 || !positiveCount(fields[1], parsed.periodUsec))
        return false;
    if (fields[0] != "max") {
        if (!positiveCount(fields[0], parsed.quotaUsec))
            return false;
        parsed.limited = true;
    }
    quota = parsed;
    return true;
}

bool OSUtil::ParseCgroupCpuUsage(const std::string& text, uint64_t& usageUsec)
{
    for (const std::string& line : StringUtil::split(text, '\n')) {
        const std::vector<std::string> fields = words(line, 2);
        if (fields.size() == 2 && fields[0] == "usage_usec") {
            uint64_t value = 0;
            if (fields[1] == "0" || positiveCount(fields[1], value)) {
                usageUsec = value;
                return true;
            }
            return false;
        }
    }
    return false;
}

std::string OSUtil::ParseCgroupV2Path(const std::string& procSelfCgroup)
{
    for (const std::string& line : StringUtil::split(procSelfCgroup, '\n')) {
        if (line.compare(0, 3, "0::") != 0)
            continue;
        std::string path = line.substr(3);
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        // A group outside the namespace's root shows as "/.."; such a path names no folder below the
        // mount point.
        const std::string padded = path + "/";
        if (path.empty() || path[0] != '/' || padded.find("/../") != std::string::npos ||
            padded.find("/./") != std::string::npos)
            return std::string();
        return path;
    }
    return std::string();
}

std::pair<std::string, CpuQuota> OSUtil::TightestCgroupQuota(const std::string& mountPoint,
                                                             const std::string& group, const TextFileReader& read)
{
    std::pair<std::string, CpuQuota> tightest;
    if (mountPoint.empty() || group.empty() || group[0] != '/')
        return tightest;
    std::string level = group;
    std::string text;
    for (;;) {
        const std::string folder = level == "/" ? mountPoint : mountPoint + level;
        CpuQuota quota;
        if (read(folder + "/cpu.max", text) && ParseCgroupCpuMax(text, quota) && quota.limited) {
            // quota / period compared without rounding: a / b < c / d exactly when a * d < c * b.
            const bool tighter = tightest.first.empty() ||
                                 static_cast<long double>(quota.quotaUsec) * tightest.second.periodUsec <
                                     static_cast<long double>(tightest.second.quotaUsec) * quota.periodUsec;
            if (tighter)
                tightest = {folder, quota};
        }
        if (level == "/")
            break;
        const size_t slash = level.rfind('/');
        level = slash == 0 ? std::string("/") : level.substr(0, slash);
    }
    return tightest;
}

std::string OSUtil::Cgroup2MountPoint(const std::string& mounts)
{
    for (const std::string& line : StringUtil::split(mounts, '\n')) {
        const std::vector<std::string> fields = words(line, 3);
        if (fields.size() >= 3 && fields[2] == "cgroup2")
            return unescapeMountField(fields[1]);
    }
    return std::string();
}

// ---- Processes ---------------------------------------------------------------------------------------

std::string OSUtil::KillCommandText(int pid)
{
    return "kill -9 " + std::to_string(pid);
}

bool OSUtil::KillProcess(int pid)
{
    // kill(0) hits our own process group, kill(-1) every process we may signal, kill(1) init.
    if (pid <= 1 || pid == static_cast<int>(::getpid())) {
        Util::Trace("OSUtil::KillProcess, refused for pid:" + std::to_string(pid));
        return false;
    }
    Util::Trace("cmd:" + KillCommandText(pid));
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

// ---- Network adapters --------------------------------------------------------------------------------

std::vector<NetAdapter> OSUtil::NetworkAdapters()
{
    std::vector<NetAdapter> adapters;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        NetAdapter a;
        a.name = iface.name().toStdString();
        switch (iface.type()) {
        case QNetworkInterface::Ethernet: a.type = NetAdapterType::Ethernet; break;
        case QNetworkInterface::Wifi: a.type = NetAdapterType::Wifi; break;
        case QNetworkInterface::Loopback: a.type = NetAdapterType::Loopback; break;
        default: a.type = NetAdapterType::Other; break;
        }
        a.hardwareAddress = iface.hardwareAddress().toUpper().toStdString();
        // Virtual adapters (veth, bridges, docker, ifb, tun) have no "device" link in sysfs and often get
        // a new random address at every boot; only real hardware gives a stable id.
        const bool plainName = !a.name.empty() && a.name.find('/') == std::string::npos &&
                               a.name != "." && a.name != "..";
        if (plainName) {
            const std::string sys = "/sys/class/net/" + a.name;
            a.isPhysical = Exists(sys + "/device");
            a.isWireless = Exists(sys + "/wireless") || Exists(sys + "/phy80211");
        }
        adapters.push_back(a);
    }
    return adapters;
}

// ---- Web browser -------------------------------------------------------------------------------------

std::string OSUtil::ChromePath()
{
    return "/usr/bin/google-chrome";
}

bool OSUtil::IsChromeInstalled()
{
    return Exists(ChromePath());
}

std::string OSUtil::OpenUrlInBrowser(const std::string& url)
{
    // Only web addresses: anything else handed to the desktop opener could run a local file.
    const bool web = url.compare(0, 8, "https://") == 0 || url.compare(0, 7, "http://") == 0;
    if (!web)
        return "non_supported";
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return "non_supported";
    Util::SystemActions::current()->StartDetached(opener.toStdString(), {url});
    return "success";
}
