#pragma once
// Operating-system functions of the program: paths and files, drives and free space, CPU load, processes,
// shutdown and the file manager, the network adapter's MAC address, the OS name and the MD5 of a file or
// a text. Texts are UTF-8 byte strings; paths use the platform's native separator ("/" here) and every
// other character, the backslash included, is an ordinary part of a name.
//
// The portable rules live in OSUtil.cpp; the system calls in OSUtil_linux.cpp.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Kinds of network adapter as the platform's interface list reports them.
enum class NetAdapterType { Other, Loopback, Ethernet, Wifi };

// One entry of the platform's network-interface list, with what the device-id rules need to know.
struct NetAdapter
{
    std::string name;            // e.g. "enp3s0", "wlan0"
    NetAdapterType type = NetAdapterType::Other;
    std::string hardwareAddress; // "AA:BB:CC:DD:EE:FF", or empty
    bool isPhysical = false;     // backed by a real device (not veth, bridge, docker, ifb, ...)
    bool isWireless = false;     // the kernel knows it as a wireless device
};

// Raw CPU time counters of one or more processors, in the platform's ticks. The kernel time includes the
// idle time, as in the load formula.
struct CpuTimes
{
    uint64_t idle = 0;
    uint64_t kernel = 0;
    uint64_t user = 0;
};

// A control group's limit on CPU time ("cpu.max" of cgroup v2): `quotaUsec` of CPU time in every
// `periodUsec`, that is quota / period CPUs. Not `limited` for "max".
struct CpuQuota
{
    bool limited = false;
    uint64_t quotaUsec = 0;
    uint64_t periodUsec = 0;
};

class OSUtil
{
public:
    // ---- Paths and files -------------------------------------------------------------------------------

    // The folder holding the executable, without a trailing separator.
    static std::string AppDir();
    // The process's working folder.
    static std::string CurrentDir();
    // The user's home folder, without a trailing separator.
    static std::string HomeDir();
    // A new random UUID: 36 lower-case characters 8-4-4-4-12, no braces.
    static std::string NewUuid();

    // True when a file or folder (or a link, even a dangling one: the name is taken) of that path exists.
    // An empty path gives false.
    static bool Exists(const std::string& path);
    static bool Exists(const char* path);
    // Existence through access(F_OK); throws a text on any result other than 0 and -1.
    static bool AccessExists(const std::string& path);
    // Removes a file; false when it did not exist, is a folder or could not be removed.
    static bool DeleteFile(const std::string& path);
    // Creates the folder with all missing parents; true when the folder exists afterwards.
    static bool MakePath(const std::string& dirPath);
    static bool MakePath(const char* dirPath);
    // Creates one folder level; throws "OSUtil::mkdir failed for dirPath:" + path on failure.
    static void mkdir(const std::string& dirPath);
    // The C library's English text of a system error ("No space left on device"), whatever language
    // the program runs in; "error N" for a number it has no text for.
    static std::string ErrorText(int error);
    // Creates the folder with all missing parents, as MakePath does; when it cannot, false, and
    // `reason` (when given) says why in the system's words ("Permission denied", "Not a directory"),
    // `error` (when given) as the system's error number (EACCES, ENOTDIR).
    static bool MakeFolder(const std::string& dirPath, std::string* reason, int* error = nullptr);

    // The longest name of one file or folder that the file system of `dir` takes, in bytes, asked of
    // `dir` or, while it does not exist yet, of its nearest existing parent; 255 when it cannot be
    // asked.
    static std::size_t NameMax(const std::string& dir);
    // The longest path the system takes there, in bytes, the terminating zero counted (PATH_MAX): a
    // path must be shorter than this. Asked as NameMax is; 4096 when it cannot be asked.
    static std::size_t PathMax(const std::string& dir);

    // The text after the last separator; the whole text when there is none.
    static std::string FileName(const std::string& path);
    // The text before the last separator; the whole text when there is none.
    static std::string DirName(const std::string& path);
    // From the last "." to the end, dot included; empty without a ".".
    static std::string Extension(const std::string& path);
    // The text before the last "."; the whole text without a ".".
    static std::string StripExtension(const std::string& path);
    static std::string ChangeExtension(const std::string& path, const std::string& newExtension);
    // stem + "_output" + extension.
    static std::string AddOutputSuffix(const std::string& fileName);
    // folder + separator + name, with one separator where the two meet.
    static std::string PathJoin(const std::string& dir, const std::string& name);

    // Tells whether a candidate output path is already promised to a job the program knows.
    using TakenPathTest = std::function<bool(const std::string& path)>;
    // Why no output path was found.
    enum class NoOutputPath {
        None,
        // Every candidate exists or is promised to a job.
        AllTaken,
        // The folder's path is so long that no candidate fits below the system's limit for a path,
        // however short the input's name is made.
        PathTooLong,
    };
    // The first free output path: dir/stem_output.ext, then dir/stem_output_2.ext ... _9998.ext. A
    // candidate is free when nothing of that name exists and `isTaken` (when given) does not claim it.
    // A candidate longer than the file system takes (NameMax for the name, PathMax for the path) has
    // the stem cut at a character boundary until it fits; "_output", the number and the extension
    // stay whole, and a name that fits is unchanged. Empty when no candidate is free or none fits
    // with at least one character of a stem that has any: the caller must refuse rather than
    // overwrite a file, and `why` (when given) says which.
    static std::string UniqueOutputPath(const std::string& dir, const std::string& fileName,
                                        const std::string& extension, const TakenPathTest& isTaken = {},
                                        NoOutputPath* why = nullptr);
    static std::string UniqueOutputPath(const std::string& dir, const std::string& fileName,
                                        const std::string& extension, const std::set<std::string>& taken,
                                        NoOutputPath* why = nullptr);
    static std::string UniqueMp4Path(const std::string& dir, const std::string& fileName,
                                     const TakenPathTest& isTaken = {}, NoOutputPath* why = nullptr);

    // ---- Drives and free space -------------------------------------------------------------------------
    // The "drives" are the home folder first, then the writable local-disk mount points that are not
    // system folders. A drive is named by its root path (no trailing separator).

    static std::vector<std::string> getAllDriverLetters();
    // Total size in bytes; throws a text on failure.
    static int64_t getDriveTotalSpace(const std::string& root);
    // Bytes available to the calling user; throws a text on failure.
    static uint64_t getDriveFreeSpace(const std::string& root);
    // The drive with strictly the most free bytes (the first listed on a tie, never one with 0 bytes), or
    // an empty text when none qualifies.
    static std::string MaxFreeFixedDrive();
    // From the text of the kernel's mount table (/proc/self/mounts), the (device, mount point) pairs that
    // may be output drives: read-write local disk file systems on a /dev device, outside the system's own
    // folders, in table order. Whether the user can write there and whether the disk is removable is
    // decided by getAllDriverLetters on the live system.
    static std::vector<std::pair<std::string, std::string>> MountTableDriveCandidates(const std::string& mounts);
    // The choice rule of MaxFreeFixedDrive over (root, free bytes) pairs in list order.
    static std::string ChooseMaxFreeDrive(const std::vector<std::pair<std::string, uint64_t>>& drives);

    // ---- Time and load ---------------------------------------------------------------------------------

    static void SleepMs(int milliseconds);
    // The CPU load in percent (0..100, rounded up) over a wait of that length, of the CPUs the program
    // may use: the load of the CPUs of its affinity mask or, under a CPU quota of its control group, the
    // share of the quota its group used, whichever is higher. A program that may use every CPU and has
    // no quota sees the whole machine's load.
    static int CpuUsagePercent(int waitMilliseconds);
    // How many CPUs the program may use: the CPUs of its affinity mask, and under a CPU quota no more
    // than the quota's whole CPUs (rounded down); at least 1.
    static int UsableCpuCount();
    // The CPUs of the program's affinity mask in ascending order; empty when it cannot be read.
    static std::vector<int> AllowedCpus();

    // Reads the aggregate "cpu" line of /proc/stat; false when the line is not one.
    static bool ParseProcStatCpuLine(const std::string& line, CpuTimes& times);
    // Reads one processor's line "cpuN ..." of /proc/stat; false for any other line.
    static bool ParseProcStatProcessorLine(const std::string& line, int& cpu, CpuTimes& times);
    // The sum of the lines of the listed processors (each counted once) in the text of /proc/stat; with
    // no processor listed, the aggregate line. False when none of them has a line (a processor that is
    // offline has none and is left out).
    static bool ProcStatCpuTimes(const std::string& procStat, const std::vector<int>& cpus, CpuTimes& times);
    // The load formula over two samples: 100 * (total - idle) / total rounded up, 0 when total is 0.
    static int CpuUsageFromSamples(const CpuTimes& first, const CpuTimes& second);
    // The share of a CPU quota that `usedUsec` of CPU time over `elapsedUsec` of wall time is, in
    // percent, rounded up as the load (0..100); 0 without a limit or when no time passed.
    static int CpuQuotaUsagePercent(uint64_t usedUsec, uint64_t elapsedUsec, const CpuQuota& quota);
    // The CPU count rule of UsableCpuCount over a count of allowed CPUs (0: not known, taken as 1) and
    // a quota.
    static int UsableCpuCount(int allowedCpus, const CpuQuota& quota);

    // Control groups (cgroup v2). The text of "cpu.max": "max 100000" or "200000 100000"; false when
    // it is neither (the caller then sees no limit).
    static bool ParseCgroupCpuMax(const std::string& text, CpuQuota& quota);
    // The "usage_usec" of the text of "cpu.stat"; false when there is none.
    static bool ParseCgroupCpuUsage(const std::string& text, uint64_t& usageUsec);
    // The group of the process in the unified hierarchy from the text of /proc/self/cgroup (the line
    // "0::/path"): "/path", or empty when there is none or it leaves the hierarchy's root.
    static std::string ParseCgroupV2Path(const std::string& procSelfCgroup);
    // The mount point of the unified hierarchy (type "cgroup2") in the text of /proc/self/mounts, or
    // empty when it is not mounted.
    static std::string Cgroup2MountPoint(const std::string& mounts);
    // Reads a small file's whole text; false when it cannot be read.
    using TextFileReader = std::function<bool(const std::string& path, std::string& text)>;
    // Of the group `group` ("/path" below the hierarchy mounted at `mountPoint`) and the groups above
    // it up to the root, the folder of the one whose "cpu.max" allows the fewest CPUs, with that quota
    // (the limit of a group holds for every group below it); an empty folder when none has a limit.
    static std::pair<std::string, CpuQuota> TightestCgroupQuota(const std::string& mountPoint,
                                                               const std::string& group,
                                                               const TextFileReader& read);
    static int64_t FileTimeToInt64(uint32_t lowPart, uint32_t highPart);
    static int64_t FileTimeDiff(int64_t a, int64_t b); // b - a

    // ---- Processes, shutdown, file manager -------------------------------------------------------------

    // Kills the process at once. Refuses (false) for ids 1 and below and for the program's own id.
    static bool KillProcess(int pid);
    // The command a user would type for the same kill; shown in the trace line.
    static std::string KillCommandText(int pid);
    // Asks the system actions to power the machine off and returns without waiting for the answer:
    // `answer` is told once, on this thread, whether the power-off was accepted (see
    // SystemActions::ShutdownMachine).
    static void ShutdownMachineNow(std::function<void(bool accepted)> answer);
    // Shows the folder in the file manager through the system actions.
    static void OpenFolder(const std::string& folderPath);
    // Shows the folder holding the file.
    static void SelectInExplorer(const std::string& filePath);

    // ---- The machine -----------------------------------------------------------------------------------

    // The hardware address of the first physical wired adapter in list order; empty when none.
    static std::string EthernetMacAddress();
    // The same for the first physical wireless adapter.
    static std::string WirelessMacAddress();
    // The wired address when there is one, else the wireless one (possibly empty).
    static std::string MacAddress();
    // The platform's interface list with the physical/wireless facts filled in.
    static std::vector<NetAdapter> NetworkAdapters();
    // The choice rules behind the three functions above, over a given list.
    static std::string EthernetMacAddress(const std::vector<NetAdapter>& adapters);
    static std::string WirelessMacAddress(const std::vector<NetAdapter>& adapters);
    static std::string MacAddress(const std::vector<NetAdapter>& adapters);
    // The MAC address (":" and "-" removed) read as hexadecimal, in decimal. Throws a text when no digit
    // can be read or the value exceeds the signed 64-bit range.
    static std::string MacToDecimal(const std::string& mac);
    static std::string OsName();
    static std::string CpuArch();

    // ---- Digests ---------------------------------------------------------------------------------------

    // MD5 of the file's bytes in 32 upper-case hex digits; a file that cannot be read gives the digest of
    // empty input.
    static std::string FileMd5(const std::string& path);
    static std::string StringMd5(const std::string& text);

    // ---- Web browser -----------------------------------------------------------------------------------

    static std::string ChromePath();
    static bool IsChromeInstalled();
    // Opens an http(s) address in the desktop's browser: "success", or "non_supported" when there is no
    // way to open it (or it is not an http(s) address).
    static std::string OpenUrlInBrowser(const std::string& url);
};

// The byte count with a unit: "1023B", "1.50KB", "1023.99TB"; cut, not rounded, to two decimals. Empty
// for 2^50 and more.
std::string FileSizeFriendly(int64_t bytes);
