// ctest-timeout: 60
// System services: byte counts as text, drives and free space, CPU load, killing a process, shutdown and
// the file manager through the system actions, network adapters and the MAC address, digests.
#include "tests/common/TestMain.h"

#include "Util/OSUtil.h"
#include "Util/SystemActions.h"
#include "tests/common/CpuAffinity.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <fstream>
#include <unistd.h>

// Registration lets the data tables carry adapter lists and std::string columns through QFETCH.
Q_DECLARE_METATYPE(std::vector<NetAdapter>)
Q_DECLARE_METATYPE(std::string)

namespace {

// Builds an adapter from the five fields that the adapter rows vary; any other field keeps its
// default.
NetAdapter adapter(const char* name, NetAdapterType type, const char* mac, bool physical, bool wireless)
{
    NetAdapter a;
    a.name = name;
    a.type = type;
    a.hardwareAddress = mac;
    a.isPhysical = physical;
    a.isWireless = wireless;
    return a;
}

// One-letter aliases keep each adapter row on one line.
const NetAdapterType E = NetAdapterType::Ethernet;
const NetAdapterType W = NetAdapterType::Wifi;
const NetAdapterType L = NetAdapterType::Loopback;

} // namespace

// The parsers and formulas are fed fixed text and must give exact results, while the tests that
// read drives, /proc, processes or adapters from the running machine check only ranges, margins or
// agreement with a second reading.
class TestOSUtil : public QObject
{
    Q_OBJECT
private slots:
    // ---- Byte counts ---------------------------------------------------------------------------------

    void fileSizeFriendly_data()
    {
        // Below 1024 the count is printed with B; from 1024 the value is printed in the largest
        // unit it reaches, with two decimals cut, not rounded: 1048575 bytes is 1023.999 KB and
        // prints as 1023.99KB.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0B";
        QTest::newRow("negative") << qint64(-5) << "-5B";
        QTest::newRow("just below a kilobyte") << qint64(1023) << "1023B";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.00KB";
        QTest::newRow("one and a half") << qint64(1536) << "1.50KB";
        QTest::newRow("cut, not rounded up") << qint64(1048575) << "1023.99KB";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.00MB";
        // Five GiB plus 1 << 29 bytes, half a GiB, is 5.5 GiB.
        QTest::newRow("gigabytes") << qint64(5) * (qint64(1) << 30) + (qint64(1) << 29) << "5.50GB";
        // 2^50 - 1 bytes is just under 1024 TB, the last size TB can show; 2^50 gives empty text.
        QTest::newRow("largest supported") << (qint64(1) << 50) - 1 << "1023.99TB";
        QTest::newRow("too large") << (qint64(1) << 50) << "";
    }

    void fileSizeFriendly()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(FileSizeFriendly(bytes)), text);
    }

    // ---- Drives --------------------------------------------------------------------------------------

    void chooseMaxFreeDrive_data()
    {
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QList<quint64>>("free");
        QTest::addColumn<QString>("expected");
        // The maximum is strict: on a tie the first drive listed stays, a drive with zero free
        // bytes is never chosen, and an empty list gives empty text.
        QTest::newRow("most free wins") << QStringList{"/home/u", "/data"} << QList<quint64>{10, 20} << "/data";
        QTest::newRow("tie keeps the first listed") << QStringList{"/home/u", "/data"} << QList<quint64>{20, 20}
                                                    << "/home/u";
        QTest::newRow("never one without free bytes") << QStringList{"/home/u"} << QList<quint64>{0} << "";
        QTest::newRow("no drives") << QStringList() << QList<quint64>() << "";
        // 5 << 40 is 5 TiB; the two values differ only in the lowest bit, so they must be compared
        // at full 64-bit width.
        QTest::newRow("beyond 4 GiB") << QStringList{"/a", "/b"}
                                      << QList<quint64>{quint64(5) << 40, (quint64(5) << 40) + 1} << "/b";
    }

    void chooseMaxFreeDrive()
    {
        QFETCH(QStringList, roots);
        QFETCH(QList<quint64>, free);
        QFETCH(QString, expected);
        std::vector<std::pair<std::string, uint64_t>> drives;
        // In every row, roots and free are parallel lists of equal length.
        for (int i = 0; i < roots.size(); ++i)
            drives.emplace_back(roots.at(i).toStdString(), free.at(i));
        QCOMPARE(QString::fromStdString(OSUtil::ChooseMaxFreeDrive(drives)), expected);
    }

    void mountTableCandidates_data()
    {
        QTest::addColumn<QString>("mounts");
        // Only the desktop table's /home, /media, /run/media and /mnt/视频 lines remain; root, /var,
        // /boot/efi, pseudo, temporary, read-only, network, loop, overlay and the /dev/mapper
        // volume at /srv/data are dropped, and the \040 escape turns back into a blank.
        QTest::addColumn<QStringList>("expected"); // "device mount point" pairs
        // Lines in the form of a Debian 12 desktop's /proc/self/mounts.
        const QString desktop = QStringLiteral(
            "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
            "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
            "udev /dev devtmpfs rw,nosuid,relatime,size=8126740k,nr_inodes=2031685,mode=755 0 0\n"
            "tmpfs /run tmpfs rw,nosuid,nodev,noexec,relatime,size=1630952k,mode=755 0 0\n"
            "/dev/nvme0n1p2 / ext4 rw,relatime,errors=remount-ro 0 0\n"
            "/dev/nvme0n1p1 /boot/efi vfat rw,relatime,fmask=0077,dmask=0077 0 0\n"
            "/dev/nvme0n1p3 /var ext4 rw,relatime 0 0\n"
            "/dev/nvme0n1p4 /home ext4 rw,relatime 0 0\n"
            "tmpfs /tmp tmpfs rw,nosuid,nodev 0 0\n"
            "/dev/sda1 /media/user/My\\040Data ext4 rw,nosuid,nodev,relatime 0 0\n"
            "/dev/sdb1 /media/user/CDROM iso9660 ro,nosuid,nodev 0 0\n"
            "/dev/sdc1 /media/user/Backup ntfs3 ro,nosuid,nodev 0 0\n"
            "/dev/mapper/vg-data /srv/data xfs rw,relatime 0 0\n"
            "/dev/sdd1 /run/media/user/USB vfat rw,nosuid,nodev 0 0\n"
            "//nas/share /mnt/nas cifs rw,relatime 0 0\n"
            "nas:/export /mnt/nfs nfs4 rw,relatime 0 0\n"
            "/dev/loop3 /snap/core/123 squashfs ro,nodev,relatime 0 0\n"
            "/dev/sde1 /mnt/视频 btrfs rw,relatime 0 0\n"
            "overlay /var/lib/docker/overlay2/x/merged overlay rw,relatime 0 0\n");
        QTest::newRow("desktop") << desktop
                                 << QStringList{"/dev/nvme0n1p4 /home", "/dev/sda1 /media/user/My Data",
                                                "/dev/sdd1 /run/media/user/USB", "/dev/sde1 /mnt/视频"};
        // The only disk here is mounted at the root, so no candidate remains.
        QTest::newRow("container") << QStringLiteral(
            "proc /proc proc rw,relatime 0 0\n/dev/vda / ext4 rw,relatime,discard 0 0\n"
            "tmpfs /dev/shm tmpfs rw,relatime 0 0\n") << QStringList();
        QTest::newRow("empty table") << QString() << QStringList();
        // The last line is read even without a final line end.
        QTest::newRow("no final line end") << QStringLiteral("/dev/sdb2 /data ext4 rw 0 0")
                                           << QStringList{"/dev/sdb2 /data"};
        // /usrdata shares its first letters with /usr but lies outside it, so it stays, while
        // /usr/local is dropped: prefixes are matched by whole path components.
        QTest::newRow("a folder named like a system folder") << QStringLiteral(
            "/dev/sdb2 /usrdata ext4 rw 0 0\n/dev/sdb3 /usr/local ext4 rw 0 0\n")
                                                             << QStringList{"/dev/sdb2 /usrdata"};
    }

    void mountTableCandidates()
    {
        QFETCH(QString, mounts);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const auto& c : OSUtil::MountTableDriveCandidates(mounts.toStdString()))
            got << QString::fromStdString(c.first + " " + c.second);
        QCOMPARE(got, expected);
    }

    void drivesStartWithHomeAndNeverTheRoot()
    {
        // On the live machine the list starts with the home folder, leaves out the root and holds
        // only existing folders with no trailing slash.
        const std::vector<std::string> drives = OSUtil::getAllDriverLetters();
        QVERIFY(!drives.empty());
        QCOMPARE(QString::fromStdString(drives.front()), TestSupport::homeDir());
        for (const std::string& d : drives) {
            QVERIFY2(d != "/", "the file-system root is never an output drive");
            QVERIFY2(d.back() != '/', d.c_str());
            QVERIFY(QFileInfo(QString::fromStdString(d)).isDir());
        }

        // The chosen drive must be in the list, and no drive may have more free space than it
        // beyond 64 << 20 bytes (64 MiB), a margin for writes between readings.
        const std::string best = OSUtil::MaxFreeFixedDrive();
        QVERIFY(std::find(drives.begin(), drives.end(), best) != drives.end());
        for (const std::string& d : drives)
            QVERIFY(OSUtil::getDriveFreeSpace(d) <= OSUtil::getDriveFreeSpace(best) + (uint64_t(64) << 20));
    }

    void freeSpaceOfARealFolder()
    {
        QTemporaryDir tmp;
        // The blank and non-ASCII characters must reach the space query unchanged.
        const std::string dir = tmp.path().toStdString() + "/空间 测试";
        QVERIFY(OSUtil::MakePath(dir));
        const uint64_t free = OSUtil::getDriveFreeSpace(dir);
        const int64_t total = OSUtil::getDriveTotalSpace(dir);
        QVERIFY(free > 0);
        QVERIFY(total > 0);
        QVERIFY(free <= uint64_t(total));
        // Other programs write meanwhile; the two readings only need to agree roughly.
        const qint64 qtFree = QStorageInfo(QString::fromStdString(dir)).bytesAvailable();
        // The two readings may differ by less than 256 << 20 bytes (256 MiB).
        QVERIFY2(qAbs(qint64(free) - qtFree) < (qint64(256) << 20),
                 qPrintable(QStringLiteral("%1 vs %2").arg(free).arg(qtFree)));
    }

    void freeSpaceOfAMissingFolderThrows()
    {
        // For a missing path both functions throw a std::string that begins with the function's
        // name.
        try {
            OSUtil::getDriveFreeSpace("/no/such/folder/here");
            QFAIL("no exception");
        } catch (const std::string& e) {
            QVERIFY(QString::fromStdString(e).startsWith("OSUtil::getDriveFreeSpace()"));
        }
        try {
            OSUtil::getDriveTotalSpace("/no/such/folder/here");
            QFAIL("no exception");
        } catch (const std::string& e) {
            QVERIFY(QString::fromStdString(e).startsWith("OSUtil::getDriveTotalSpace()"));
        }
    }

    // ---- CPU load ------------------------------------------------------------------------------------

    void cpuLoadFromProcStat_data()
    {
        // Each row holds two aggregate lines and the load between them as a whole percent: busy
        // ticks over all ticks, with idle plus iowait counting as idle and the result rounded up.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("percent");
        // The first two pairs were read one second apart on a Debian 12 machine, idle and with two busy
        // shells.
        QTest::newRow("captured: idle") << "cpu  7865 0 3454 466219 395 0 210 34 0 0"
                                        << "cpu  7865 0 3455 467019 395 0 210 34 0 0" << 1;
        // 202 busy ticks of 803 is 25.2 %, giving 26.
        QTest::newRow("captured: two busy cores of eight") << "cpu  7928 0 3457 468549 395 0 213 34 0 0"
                                                           << "cpu  8129 0 3458 469150 395 0 213 34 0 0" << 26;
        // The deltas add up to 1000 ticks; idle plus iowait is 208, so 792 are busy, 79.2 %,
        // rounded up to 80.
        QTest::newRow("79.2 percent rounds up to 80") << "cpu  0 0 0 0 0 0 0 0 0 0"
                                                      << "cpu  500 92 100 150 58 50 30 20 0 0" << 80;
        QTest::newRow("12.1 percent rounds up to 13") << "cpu  0 0 0 0 0 0 0 0 0 0"
                                                      << "cpu  121 0 0 879 0 0 0 0 0 0" << 13;
        QTest::newRow("a whole number stays") << "cpu  0 0 0 0 0 0 0 0 0 0"
                                              << "cpu  25 25 0 50 0 0 0 0 0 0" << 50;
        QTest::newRow("iowait counts as idle") << "cpu  0 0 0 0 0 0 0 0 0 0"
                                               << "cpu  10 0 0 0 90 0 0 0 0 0" << 10;
        // Guest 40 and guest_nice 10 stay out of the total, so 50 busy of 100 ticks is 50 %.
        QTest::newRow("guest time is already in user time") << "cpu  0 0 0 0 0 0 0 0 0 0"
                                                            << "cpu  50 0 0 50 0 0 0 0 40 10" << 50;
        // 400 ticks passed and none of them idle, so the load is the full 100.
        QTest::newRow("saturated") << "cpu  100 0 100 1000 0 0 0 0 0 0"
                                   << "cpu  300 100 200 1000 0 0 0 0 0 0" << 100;
        // With no ticks passed, or with counters that went backwards, the result is 0.
        QTest::newRow("no time passed") << "cpu  1 2 3 4 5 6 7 8 0 0" << "cpu  1 2 3 4 5 6 7 8 0 0" << 0;
        QTest::newRow("counters went backwards") << "cpu  900 0 0 900 0 0 0 0 0 0"
                                                 << "cpu  100 0 0 1000 0 0 0 0 0 0" << 0;
        // With only four counters, 30 user plus 10 system busy of 100 ticks is 40 %.
        QTest::newRow("old kernel with four fields") << "cpu 0 0 0 0" << "cpu 30 0 10 60" << 40;
    }

    void cpuLoadFromProcStat()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, percent);
        CpuTimes a, b;
        QVERIFY(OSUtil::ParseProcStatCpuLine(first.toStdString(), a));
        QVERIFY(OSUtil::ParseProcStatCpuLine(second.toStdString(), b));
        QCOMPARE(OSUtil::CpuUsageFromSamples(a, b), percent);
    }

    void procStatParserRejectsOtherLines_data()
    {
        QTest::addColumn<QString>("line");
        // Only the aggregate line, "cpu" followed by blanks, is accepted, and it needs at least
        // four numeric counters.
        QTest::newRow("one processor") << "cpu0 7865 0 3454 466219 395 0 210 34 0 0";
        QTest::newRow("another line") << "intr 12345 0 0";
        QTest::newRow("too few fields") << "cpu  1 2 3";
        QTest::newRow("not numbers") << "cpu  a b c d";
        QTest::newRow("empty") << "";
    }

    void procStatParserRejectsOtherLines()
    {
        QFETCH(QString, line);
        CpuTimes t;
        QVERIFY(!OSUtil::ParseProcStatCpuLine(line.toStdString(), t));
    }

    void procStatParserMapsTheFields()
    {
        CpuTimes t;
        QVERIFY(OSUtil::ParseProcStatCpuLine("cpu  1 2 3 4 5 6 7 8 9 10\n", t));
        // user adds user and nice, idle adds idle and iowait, and kernel adds system, irq, softirq
        // and steal plus the idle pair, so kernel already includes idle; the two guest fields are
        // added nowhere.
        QCOMPARE(t.user, uint64_t(1 + 2));
        QCOMPARE(t.idle, uint64_t(4 + 5));
        QCOMPARE(t.kernel, uint64_t(3 + 6 + 7 + 8 + 4 + 5));
    }

    void realCpuLoadTakesTheWaitAndStaysInRange()
    {
        QElapsedTimer timer;
        timer.start();
        const int load = OSUtil::CpuUsagePercent(200);
        // The call waits for the requested 200 ms; the 195 ms bound leaves room for timer
        // granularity.
        QVERIFY(timer.elapsed() >= 195);
        QVERIFY(load >= 0 && load <= 100);
    }

    // The load over the CPUs the program may use is the sum of their own lines. The two samples have
    // the layout of Debian 12's /proc/stat on a machine of four CPUs; between them CPU 2 was busy all
    // the time and the others idle, so that the whole machine was at 25 %.
    void cpuLoadOverTheAllowedCpus_data()
    {
        // Between the samples every processor line moves by 100 ticks, cpu2's in user time and the
        // others' in idle, and the aggregate line moves by 100 user and 300 idle.
        const QString first = QStringLiteral("cpu  40000 8 12000 900000 400 0 300 0 0 0\n"
                                             "cpu0 10000 2 3000 225000 100 0 75 0 0 0\n"
                                             "cpu1 10000 2 3000 225000 100 0 75 0 0 0\n"
                                             "cpu2 10000 2 3000 225000 100 0 75 0 0 0\n"
                                             "cpu3 10000 2 3000 225000 100 0 75 0 0 0\n"
                                             "intr 123456 0 0 0\nctxt 987654\nbtime 1765800000\n"
                                             "processes 4242\nprocs_running 2\nprocs_blocked 0\n");
        const QString second = QStringLiteral("cpu  40100 8 12000 900300 400 0 300 0 0 0\n"
                                              "cpu0 10000 2 3000 225100 100 0 75 0 0 0\n"
                                              "cpu1 10000 2 3000 225100 100 0 75 0 0 0\n"
                                              "cpu2 10100 2 3000 225000 100 0 75 0 0 0\n"
                                              "cpu3 10000 2 3000 225100 100 0 75 0 0 0\n"
                                              "intr 123999 0 0 0\nctxt 987999\nbtime 1765800000\n"
                                              "processes 4250\nprocs_running 3\nprocs_blocked 0\n");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QList<int>>("cpus");
        QTest::addColumn<int>("percent");
        QTest::newRow("only the busy CPU") << first << second << QList<int>{2} << 100;
        QTest::newRow("only idle CPUs") << first << second << QList<int>{0, 1} << 0;
        QTest::newRow("the busy CPU and an idle one") << first << second << QList<int>{1, 2} << 50;
        QTest::newRow("every CPU: the whole machine") << first << second << QList<int>{0, 1, 2, 3} << 25;
        // With an empty list the aggregate line is used: 100 busy of 400 ticks, 25 %.
        QTest::newRow("no CPU known: the aggregate line") << first << second << QList<int>{} << 25;
        // A CPU listed twice counts once, so {1, 2, 2} is still 100 busy of 200 ticks.
        QTest::newRow("a CPU listed twice counts once") << first << second << QList<int>{1, 2, 2} << 50;
        // CPU 7 has no line and is skipped; the sample stands as long as one listed CPU is found.
        QTest::newRow("an offline CPU has no line") << first << second << QList<int>{2, 7} << 100;
        // cpu1's last line has no line end yet counts: 30 user and 10 system busy of 100 ticks is
        // 40 %.
        QTest::newRow("a last line without a line end")
            << QStringLiteral("cpu0 0 0 0 0 0 0 0 0 0 0\ncpu1 0 0 0 0 0 0 0 0 0 0")
            << QStringLiteral("cpu0 0 0 0 100 0 0 0 0 0 0\ncpu1 30 0 10 60 0 0 0 0 0 0") << QList<int>{1} << 40;
    }

    void cpuLoadOverTheAllowedCpus()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QList<int>, cpus);
        QFETCH(int, percent);
        const std::vector<int> list(cpus.begin(), cpus.end());
        CpuTimes a, b;
        QVERIFY(OSUtil::ProcStatCpuTimes(first.toStdString(), list, a));
        QVERIFY(OSUtil::ProcStatCpuTimes(second.toStdString(), list, b));
        QCOMPARE(OSUtil::CpuUsageFromSamples(a, b), percent);
    }

    void procStatWithoutTheAllowedCpusGivesNoSample()
    {
        CpuTimes t;
        // No sample when none of the listed CPUs has a line, when the aggregate line is missing
        // for an empty list, or when the text is empty.
        QVERIFY(!OSUtil::ProcStatCpuTimes("cpu  1 2 3 4 5 6 7 8 0 0\ncpu0 1 2 3 4 5 6 7 8 0 0\n", {1, 5}, t));
        QVERIFY(!OSUtil::ProcStatCpuTimes("intr 1 2 3\n", {}, t));
        QVERIFY(!OSUtil::ProcStatCpuTimes("", {0}, t));
    }

    void processorLines_data()
    {
        QTest::addColumn<QString>("line");
        // -1 marks a line that must be refused; the number and user time are compared only for
        // accepted lines.
        QTest::addColumn<int>("cpu"); // -1: refused
        QTest::addColumn<qulonglong>("user");
        QTest::newRow("first") << "cpu0 29104 0 3929 26584 30 0 100 49 0 0" << 0 << qulonglong(29104);
        // A tab separates the name from the counters, and user is user plus nice: 7 + 3 = 10.
        QTest::newRow("two digits, tab") << "cpu12\t7 3 1 9" << 12 << qulonglong(10);
        QTest::newRow("the aggregate line") << "cpu  29104 0 3929 26584 30 0 100 49 0 0" << -1 << qulonglong(0);
        QTest::newRow("no counters") << "cpu3" << -1 << qulonglong(0);
        QTest::newRow("too few counters") << "cpu3 1 2 3" << -1 << qulonglong(0);
        QTest::newRow("not a number") << "cpux 1 2 3 4" << -1 << qulonglong(0);
        QTest::newRow("a number glued to its name") << "cpu3x 1 2 3 4" << -1 << qulonglong(0);
        // Eleven digits exceed int, so the line is refused rather than wrapped.
        QTest::newRow("too large a number") << "cpu99999999999 1 2 3 4" << -1 << qulonglong(0);
        QTest::newRow("another line") << "intr 1 2 3 4" << -1 << qulonglong(0);
    }

    void processorLines()
    {
        QFETCH(QString, line);
        QFETCH(int, cpu);
        QFETCH(qulonglong, user);
        // parsedCpu starts at -1 and is checked only when the row expects the line to be accepted.
        int parsedCpu = -1;
        CpuTimes t;
        QCOMPARE(OSUtil::ParseProcStatProcessorLine(line.toStdString(), parsedCpu, t), cpu >= 0);
        if (cpu >= 0) {
            QCOMPARE(parsedCpu, cpu);
            QCOMPARE(qulonglong(t.user), user);
        }
    }

    // "cpu.max" and the CPUs that the queue may fill: a quota of Q per period P is Q / P CPUs, of
    // which only whole ones give room for an encoder of their own; without a quota, the mask decides.
    void cgroupCpuQuota_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<int>("allowed"); // CPUs of the affinity mask
        QTest::addColumn<int>("usable");
        // usable is the mask's count capped by whole CPUs of quota over period, and never below 1:
        // 150000 / 100000 is 1.5 CPUs, giving 1, and 800000 / 100000 is 8 but the mask holds 6.
        QTest::newRow("no limit") << "max 100000\n" << true << false << 8 << 8;
        QTest::newRow("two CPUs") << "200000 100000\n" << true << true << 8 << 2;
        QTest::newRow("half a CPU is still one") << "50000 100000\n" << true << true << 8 << 1;
        QTest::newRow("one and a half CPUs give one") << "150000 100000\n" << true << true << 8 << 1;
        QTest::newRow("a quota above the mask") << "800000 100000\n" << true << true << 6 << 6;
        // 30000 over a 10000 period is 3 CPUs, with or without a final line end.
        QTest::newRow("a short period") << "30000 10000" << true << true << 8 << 3;
        // With an unknown mask of 0 CPUs the count is still 1.
        QTest::newRow("mask unknown") << "max 100000\n" << true << false << 0 << 1;
        // Malformed text makes the parser return false with limited false, so the mask alone
        // decides.
        QTest::newRow("malformed: empty") << "" << false << false << 8 << 8;
        QTest::newRow("malformed: no period") << "max\n" << false << false << 8 << 8;
        QTest::newRow("malformed: one number") << "200000\n" << false << false << 8 << 8;
        QTest::newRow("malformed: a word") << "lots 100000\n" << false << false << 8 << 8;
        QTest::newRow("malformed: negative") << "-50000 100000\n" << false << false << 8 << 8;
        QTest::newRow("malformed: a fraction") << "1.5 100000\n" << false << false << 8 << 8;
        QTest::newRow("malformed: zero period") << "200000 0\n" << false << false << 8 << 8;
        QTest::newRow("malformed: zero quota") << "0 100000\n" << false << false << 8 << 8;
        QTest::newRow("malformed: three fields") << "200000 100000 1\n" << false << false << 8 << 8;
        // The quota exceeds 64 bits and counts as malformed.
        QTest::newRow("malformed: too large") << "200000000000000000000 100000\n" << false << false << 8 << 8;
    }

    void cgroupCpuQuota()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(bool, limited);
        QFETCH(int, allowed);
        QFETCH(int, usable);
        CpuQuota quota;
        QCOMPARE(OSUtil::ParseCgroupCpuMax(text.toStdString(), quota), valid);
        QCOMPARE(quota.limited, limited);
        QCOMPARE(OSUtil::UsableCpuCount(allowed, quota), usable);
    }

    // Under a quota the load is the group's CPU time against what the quota allowed in the same wall
    // time, rounded up as the load formula rounds.
    void cpuQuotaUsage_data()
    {
        QTest::addColumn<QString>("cpuMax");
        QTest::addColumn<qulonglong>("usedUsec");
        QTest::addColumn<qulonglong>("elapsedUsec");
        QTest::addColumn<int>("percent");
        // Two CPUs over 500000 µs allow 1000000 µs of CPU time; 500000 used is 50 %.
        QTest::newRow("one of two CPUs") << "200000 100000" << qulonglong(500000) << qulonglong(500000) << 50;
        QTest::newRow("the whole quota") << "200000 100000" << qulonglong(1000000) << qulonglong(500000) << 100;
        // Half a CPU over 500000 µs allows 250000 µs; 300000 used is 120 %, capped at 100.
        QTest::newRow("a period's overshoot") << "50000 100000" << qulonglong(300000) << qulonglong(500000) << 100;
        QTest::newRow("12.1 percent rounds up to 13") << "100000 100000" << qulonglong(121000) << qulonglong(1000000) << 13;
        // Four CPUs over 500000 µs allow 2000000 µs; 1584000 used is 79.2 %, rounded up to 80.
        QTest::newRow("79.2 percent rounds up to 80") << "400000 100000" << qulonglong(1584000) << qulonglong(500000) << 80;
        QTest::newRow("idle") << "200000 100000" << qulonglong(0) << qulonglong(500000) << 0;
        // With no time passed, or with no quota to measure against, the result is 0.
        QTest::newRow("no time passed") << "200000 100000" << qulonglong(5000) << qulonglong(0) << 0;
        QTest::newRow("no limit") << "max 100000" << qulonglong(500000) << qulonglong(500000) << 0;
    }

    void cpuQuotaUsage()
    {
        QFETCH(QString, cpuMax);
        QFETCH(qulonglong, usedUsec);
        QFETCH(qulonglong, elapsedUsec);
        QFETCH(int, percent);
        CpuQuota quota;
        QVERIFY(OSUtil::ParseCgroupCpuMax(cpuMax.toStdString(), quota));
        QCOMPARE(OSUtil::CpuQuotaUsagePercent(usedUsec, elapsedUsec, quota), percent);
    }

    void cgroupCpuStat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<qulonglong>("usage");
        QTest::newRow("cgroup v2") << "usage_usec 8123456\nuser_usec 6000000\nsystem_usec 2123456\n"
                                      "nr_periods 10\nnr_throttled 2\nthrottled_usec 30000\n"
                                   << true << qulonglong(8123456);
        QTest::newRow("nothing used yet") << "usage_usec 0\nuser_usec 0\n" << true << qulonglong(0);
        // usage_usec is found wherever it stands among the lines.
        QTest::newRow("not first") << "user_usec 6\nusage_usec 9\n" << true << qulonglong(9);
        QTest::newRow("missing") << "user_usec 6000000\nsystem_usec 2123456\n" << false << qulonglong(0);
        // A key without a number counts as not found.
        QTest::newRow("not a number") << "usage_usec lots\n" << false << qulonglong(0);
        QTest::newRow("empty") << "" << false << qulonglong(0);
    }

    void cgroupCpuStat()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(qulonglong, usage);
        uint64_t value = 0;
        QCOMPARE(OSUtil::ParseCgroupCpuUsage(text.toStdString(), value), found);
        if (found)
            QCOMPARE(qulonglong(value), usage);
    }

    void cgroupOfTheProcess_data()
    {
        QTest::addColumn<QString>("procSelfCgroup");
        QTest::addColumn<QString>("group");
        // Only the "0::" line names the unified group; in the hybrid table the numbered v1 lines
        // are passed over.
        QTest::newRow("unified") << "0::/user.slice/user-1000.slice/session-2.scope\n"
                                 << "/user.slice/user-1000.slice/session-2.scope";
        QTest::newRow("hybrid") << "12:cpu,cpuacct:/user.slice\n4:memory:/user.slice\n0::/user.slice/app.scope\n"
                                << "/user.slice/app.scope";
        QTest::newRow("a container's own root") << "0::/\n" << "/";
        // A trailing slash is dropped, except that the root stays "/".
        QTest::newRow("a trailing slash") << "0::/system.slice/\n" << "/system.slice";
        QTest::newRow("v1 only") << "4:memory:/process_api/966d\n2:cpuacct:/\n1:cpu:/\n" << "";
        // Paths with ".." or "." components give empty text, as does a table without a "0::" line.
        QTest::newRow("outside the namespace's root") << "0::/../../user.slice\n" << "";
        QTest::newRow("a dot") << "0::/a/./b\n" << "";
        QTest::newRow("empty") << "" << "";
    }

    void cgroupOfTheProcess()
    {
        QFETCH(QString, procSelfCgroup);
        QFETCH(QString, group);
        QCOMPARE(QString::fromStdString(OSUtil::ParseCgroupV2Path(procSelfCgroup.toStdString())), group);
    }

    void unifiedHierarchyMountPoint_data()
    {
        QTest::addColumn<QString>("mounts");
        QTest::addColumn<QString>("point");
        QTest::newRow("unified") << "sysfs /sys sysfs rw,nosuid 0 0\n"
                                    "cgroup2 /sys/fs/cgroup cgroup2 rw,nosuid,nodev,noexec,relatime 0 0\n"
                                 << "/sys/fs/cgroup";
        QTest::newRow("hybrid") << "tmpfs /sys/fs/cgroup tmpfs ro,nosuid 0 0\n"
                                   "cgroup2 /sys/fs/cgroup/unified cgroup2 rw,nosuid 0 0\n"
                                   "cgroup /sys/fs/cgroup/cpu cgroup rw,cpu 0 0\n"
                                << "/sys/fs/cgroup/unified";
        // The type is the third field; the mount point is the second, with \040 turned back into a
        // blank.
        QTest::newRow("a blank in the path") << "none /run/my\\040groups cgroup2 rw 0 0\n" << "/run/my groups";
        QTest::newRow("v1 only") << "cgroup /sys/fs/cgroup/cpu cgroup rw,cpu 0 0\n" << "";
        QTest::newRow("the type is the third field") << "cgroup2 /mnt ext4 rw 0 0\n" << "";
    }

    void unifiedHierarchyMountPoint()
    {
        QFETCH(QString, mounts);
        QFETCH(QString, point);
        QCOMPARE(QString::fromStdString(OSUtil::Cgroup2MountPoint(mounts.toStdString())), point);
    }

    // The limit of a group holds for every group below it: of the program's group and those above it,
    // the one that allows the fewest CPUs decides. The files are those of the hierarchy at /cg.
    void tightestQuotaOfTheGroupsAbove_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("files"); // path, then its text
        QTest::addColumn<QString>("folder");     // empty: no limit
        QTest::addColumn<int>("usable");        // of 8 CPUs in the mask
        QTest::newRow("the own group's quota")
            << "/app.slice/vidmora.scope"
            << QStringList{"/cg/app.slice/vidmora.scope/cpu.max", "200000 100000\n", "/cg/app.slice/cpu.max", "max 100000\n"}
            << "/cg/app.slice/vidmora.scope" << 2;
        QTest::newRow("a parent's quota under an own group without one")
            << "/app.slice/vidmora.scope"
            << QStringList{"/cg/app.slice/vidmora.scope/cpu.max", "max 100000\n", "/cg/app.slice/cpu.max", "300000 100000\n"}
            << "/cg/app.slice" << 3;
        QTest::newRow("the tighter of two")
            << "/a/b/c"
            << QStringList{"/cg/a/b/c/cpu.max", "600000 100000\n", "/cg/a/b/cpu.max", "100000 50000\n",
                           "/cg/a/cpu.max", "400000 100000\n"}
            << "/cg/a/b" << 2;
        QTest::newRow("a container's own root") << "/" << QStringList{"/cg/cpu.max", "150000 100000\n"} << "/cg" << 1;
        QTest::newRow("no cpu controller") << "/app.slice/vidmora.scope" << QStringList{} << "" << 8;
        QTest::newRow("a malformed quota is none")
            << "/app.slice" << QStringList{"/cg/app.slice/cpu.max", "lots\n", "/cg/cpu.max", "max 100000\n"} << "" << 8;
    }

    void tightestQuotaOfTheGroupsAbove()
    {
        QFETCH(QString, group);
        QFETCH(QStringList, files);
        QFETCH(QString, folder);
        QFETCH(int, usable);
        QStringList asked;
        // The callback serves the row's files from the list and records each path asked for; an
        // odd index holds a file's text, not a path, so a match there counts as missing.
        const auto read = [&](const std::string& path, std::string& text) {
            asked << QString::fromStdString(path);
            const int at = files.indexOf(QString::fromStdString(path));
            if (at < 0 || at % 2 != 0)
                return false;
            text = files.at(at + 1).toStdString();
            return true;
        };
        // The walk goes from the group up to /cg, and the group whose quota allows the fewest CPUs
        // wins: in "the tighter of two", a/b's 100000 over 50000 is 2 CPUs, below c's 6 and a's 4.
        const auto tightest = OSUtil::TightestCgroupQuota("/cg", group.toStdString(), read);
        QCOMPARE(QString::fromStdString(tightest.first), folder);
        QCOMPARE(OSUtil::UsableCpuCount(8, tightest.second), usable);
        // Every level up to the root is read, and nothing else.
        QCOMPARE(asked.size(), group == "/" ? 1 : int(group.count(QLatin1Char('/'))) + 1);
        QCOMPARE(asked.last(), QStringLiteral("/cg/cpu.max"));
    }

    // The program's CPUs follow its affinity mask, as `taskset` sets it.
    void usableCpusFollowTheAffinity()
    {
        // The test's own mask as TestSupport reports it; narrowing it must show in AllowedCpus and
        // UsableCpuCount at once.
        const std::vector<int> all = TestSupport::affinityOf(0);
        QVERIFY(!all.empty());
        QCOMPARE(OSUtil::AllowedCpus(), all);
        QVERIFY(OSUtil::UsableCpuCount() >= 1);
        QVERIFY(OSUtil::UsableCpuCount() <= int(all.size()));
        {
            // The scope narrows the mask to the last CPU and restores the full mask when it ends,
            // as the check after the block shows.
            TestSupport::CpuAffinityScope one({all.back()});
            QVERIFY(one.isSet());
            QCOMPARE(OSUtil::AllowedCpus(), std::vector<int>{all.back()});
            QCOMPARE(OSUtil::UsableCpuCount(), 1);
        }
        QCOMPARE(OSUtil::AllowedCpus(), all);
    }

    // A busy loop on the one CPU the program may use is a full load, however idle the machine's other
    // CPUs are.
    void realLoadIsTheLoadOfTheAllowedCpus()
    {
        const std::vector<int> all = TestSupport::affinityOf(0);
        QVERIFY(!all.empty());
        TestSupport::CpuAffinityScope one({all.back()});
        QVERIFY(one.isSet());
        TestSupport::BusyChild busy;
        QVERIFY(busy.isRunning());
        // The child must inherit the narrowed mask so that its loop lands on the one allowed CPU.
        QCOMPARE(TestSupport::affinityOf(busy.pid()), std::vector<int>{all.back()});

        std::string text;
        CpuTimes before, after;
        // The first line of /proc/stat is the aggregate line, so this measures the whole machine
        // for comparison.
        const auto machine = [&](CpuTimes& times) {
            std::ifstream in("/proc/stat");
            std::getline(in, text);
            return OSUtil::ParseProcStatCpuLine(text, times);
        };
        QVERIFY(machine(before));
        const int load = OSUtil::CpuUsagePercent(500);
        QVERIFY(machine(after));
        const int machineLoad = OSUtil::CpuUsageFromSamples(before, after);
        // The machine's load is only logged; the check is on the allowed CPU, and 90 leaves room
        // for scheduling noise.
        qInfo("one busy CPU of %d: %d %%; the whole machine meanwhile: %d %%", int(all.size()), load, machineLoad);
        QVERIFY2(load >= 90, qPrintable(QStringLiteral("the allowed CPU's load read %1 %").arg(load)));
    }

    // ---- Processes -----------------------------------------------------------------------------------

    void killProcessEndsARealChild()
    {
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted(5000));
        const int pid = static_cast<int>(child.processId());
        QVERIFY(pid > 1);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(OSUtil::KillProcess(pid));
        // CrashExit below means the child ended by a signal, well before its 30 seconds ran out.
        QVERIFY(child.waitForFinished(5000));
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }

    void killProcessRefusesDangerousIds_data()
    {
        QTest::addColumn<int>("pid");
        // Under kill() 0 targets the caller's process group, -1 every permitted process and a
        // negative id a group, so each of these, 1 and the test's own pid must be refused.
        QTest::newRow("zero: our process group") << 0;
        QTest::newRow("one: init") << 1;
        QTest::newRow("minus one: every process") << -1;
        QTest::newRow("negative: a process group") << -1234;
        QTest::newRow("our own process") << static_cast<int>(::getpid());
    }

    void killProcessRefusesDangerousIds()
    {
        QFETCH(int, pid);
        QProcess bystander;
        bystander.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(bystander.waitForStarted(5000));
        QVERIFY(!OSUtil::KillProcess(pid));
        // The bystander still running after 200 ms shows that no signal reached it.
        QVERIFY2(!bystander.waitForFinished(200), "another process was hit");
        bystander.kill();
        bystander.waitForFinished(5000);
    }

    void killCommandTrace()
    {
        QCOMPARE(OSUtil::KillCommandText(1234), std::string("kill -9 1234"));
    }

    // ---- Shutdown and the file manager ---------------------------------------------------------------

    void shutdownGoesThroughTheSystemActions()
    {
        TestSupport::recorder().clear();
        // The recorded shutdown is made to answer false, and the callback must be called once and
        // pass that answer on; the result is set back to true afterwards for later tests.
        TestSupport::recorder().setResult(false);
        int answers = 0;
        bool accepted = true;
        OSUtil::ShutdownMachineNow([&](bool ok) {
            ++answers;
            accepted = ok;
        });
        TestSupport::recorder().setResult(true);
        QCOMPARE(TestSupport::recorder().count("shutdown"), 1);
        QCOMPARE(answers, 1);
        QVERIFY(!accepted);
    }

    void openFolderPassesThePathWhole()
    {
        TestSupport::recorder().clear();
        // The path with blanks, quotes and non-ASCII characters must arrive as one target, unsplit
        // and unquoted.
        const std::string folder = "/home/u/我的 视频/\"a\" 'b'";
        OSUtil::OpenFolder(folder);
        // Selecting a file is recorded as opening its containing folder.
        OSUtil::SelectInExplorer(folder + "/clip.mp4");
        const auto calls = TestSupport::recorder().calls();
        QCOMPARE(calls.size(), size_t(2));
        QCOMPARE(calls.at(0).action, std::string("openFolder"));
        QCOMPARE(calls.at(0).target, folder);
        QCOMPARE(calls.at(1).action, std::string("openFolder"));
        QCOMPARE(calls.at(1).target, folder);
    }

    void browserOpensOnlyWebAddresses()
    {
        TestSupport::recorder().clear();
        // Non-web schemes and text that looks like an option are refused before anything is
        // started.
        QCOMPARE(OSUtil::OpenUrlInBrowser("file:///etc/passwd"), std::string("non_supported"));
        QCOMPARE(OSUtil::OpenUrlInBrowser("--help"), std::string("non_supported"));
        QCOMPARE(TestSupport::recorder().count("startDetached"), 0);

        // Whether xdg-open is found decides whether a web address can be opened.
        const bool haveOpener = !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
        const std::string url = "https://example.com/a?b=c";
        QCOMPARE(OSUtil::OpenUrlInBrowser(url), std::string(haveOpener ? "success" : "non_supported"));
        QCOMPARE(TestSupport::recorder().count("startDetached"), haveOpener ? 1 : 0);
        if (haveOpener)
            QCOMPARE(TestSupport::recorder().calls().back().args, std::vector<std::string>{url});
    }

    // ---- Network adapters ----------------------------------------------------------------------------

    void adapterChoice_data()
    {
        QTest::addColumn<std::vector<NetAdapter>>("adapters");
        QTest::addColumn<std::string>("wired");
        QTest::addColumn<std::string>("wireless");
        QTest::addColumn<std::string>("mac");

        const NetAdapter lo = adapter("lo", L, "00:00:00:00:00:00", false, false);
        const NetAdapter eth = adapter("enp3s0", E, "00:11:22:33:44:55", true, false);
        const NetAdapter eth2 = adapter("enp4s0", E, "00:11:22:33:44:66", true, false);
        // Reported as Ethernet but marked wireless, while wlan0 below has the Wifi type but is not
        // marked wireless; both count as wireless in the rows.
        const NetAdapter wlan = adapter("wlp2s0", E, "AA:BB:CC:DD:EE:FF", true, true);
        const NetAdapter wifiType = adapter("wlan0", W, "AA:BB:CC:DD:EE:01", true, false);
        const NetAdapter veth = adapter("veth12ab", E, "5E:00:00:00:00:01", false, false);
        const NetAdapter docker = adapter("docker0", E, "02:42:00:00:00:01", false, false);
        const NetAdapter ifb = adapter("ifb0", E, "62:00:00:00:00:02", false, false);
        // A physical wired adapter without a hardware address.
        const NetAdapter noAddress = adapter("enp5s0", E, "", true, false);

        QTest::newRow("one wired adapter") << std::vector<NetAdapter>{lo, eth} << eth.hardwareAddress
                                           << std::string() << eth.hardwareAddress;
        QTest::newRow("virtual adapters before it are skipped")
            << std::vector<NetAdapter>{lo, docker, veth, ifb, eth} << eth.hardwareAddress << std::string()
            << eth.hardwareAddress;
        QTest::newRow("only wireless (reported as Ethernet)")
            << std::vector<NetAdapter>{lo, wlan} << std::string() << wlan.hardwareAddress << wlan.hardwareAddress;
        QTest::newRow("only wireless (reported as Wifi)")
            << std::vector<NetAdapter>{lo, wifiType} << std::string() << wifiType.hardwareAddress
            << wifiType.hardwareAddress;
        // The wired address is chosen over a wireless one that comes earlier in the list.
        QTest::newRow("wired wins over an earlier wireless")
            << std::vector<NetAdapter>{wlan, eth} << eth.hardwareAddress << wlan.hardwareAddress
            << eth.hardwareAddress;
        QTest::newRow("first wired in list order") << std::vector<NetAdapter>{eth2, eth} << eth2.hardwareAddress
                                                   << std::string() << eth2.hardwareAddress;
        QTest::newRow("only virtual adapters") << std::vector<NetAdapter>{lo, docker, veth} << std::string()
                                               << std::string() << std::string();
        QTest::newRow("no adapters") << std::vector<NetAdapter>{} << std::string() << std::string()
                                     << std::string();
        // The first physical wired adapter has no address, so the wired result is empty even
        // though enp3s0 follows, and the MAC falls back to the wireless one.
        QTest::newRow("wired without address falls back to wireless")
            << std::vector<NetAdapter>{noAddress, eth, wlan} << std::string() << wlan.hardwareAddress
            << wlan.hardwareAddress;
    }

    void adapterChoice()
    {
        QFETCH(std::vector<NetAdapter>, adapters);
        QFETCH(std::string, wired);
        QFETCH(std::string, wireless);
        QFETCH(std::string, mac);
        QCOMPARE(OSUtil::EthernetMacAddress(adapters), wired);
        QCOMPARE(OSUtil::WirelessMacAddress(adapters), wireless);
        QCOMPARE(OSUtil::MacAddress(adapters), mac);
    }

    void realAdaptersFollowSysfs()
    {
        const std::vector<NetAdapter> adapters = OSUtil::NetworkAdapters();
        QVERIFY(!adapters.empty());
        for (const NetAdapter& a : adapters) {
            const QString sys = QStringLiteral("/sys/class/net/") + QString::fromStdString(a.name);
            // isPhysical must match whether the adapter has a device entry in sysfs, and loopback
            // is never physical.
            QCOMPARE(a.isPhysical, QFileInfo::exists(sys + "/device"));
            if (a.type == NetAdapterType::Loopback)
                QVERIFY(!a.isPhysical);
        }
        QCOMPARE(OSUtil::MacAddress(), OSUtil::MacAddress(adapters));
        const std::string mac = OSUtil::MacAddress();
        if (!mac.empty())
            QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$"))
                        .match(QString::fromStdString(mac)).hasMatch());
    }

    void macToDecimal_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("decimal");
        // The hexadecimal digits 00000000010A make 0x10A, which is 266.
        QTest::newRow("colons") << "00:00:00:00:01:0A" << "266";
        QTest::newRow("dashes") << "00-00-00-00-01-0A" << "266";
        QTest::newRow("lower case") << "00:00:00:00:01:0a" << "266";
        // Forty-eight set bits make 2^48 - 1.
        QTest::newRow("all ones") << "FF:FF:FF:FF:FF:FF" << "281474976710655";
        // Reading stops at Z, leaving the digits "010", that is 0x10 = 16.
        QTest::newRow("reading stops at a non-digit") << "01:0Z:FF" << "16";
    }

    void macToDecimal()
    {
        QFETCH(QString, mac);
        QFETCH(QString, decimal);
        QCOMPARE(QString::fromStdString(OSUtil::MacToDecimal(mac.toStdString())), decimal);
    }

    void macToDecimalThrowsOnUnreadableText_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::newRow("empty") << "";
        QTest::newRow("only separators") << ":-:-";
        QTest::newRow("no hex digit") << "ZZ:ZZ";
        // Nine bytes need 72 bits, more than 64, so the call throws.
        QTest::newRow("beyond 64 bits") << "FF:FF:FF:FF:FF:FF:FF:FF:FF";
    }

    void macToDecimalThrowsOnUnreadableText()
    {
        QFETCH(QString, mac);
        try {
            OSUtil::MacToDecimal(mac.toStdString());
            QFAIL("no exception");
        } catch (const std::string& e) {
            QVERIFY(QString::fromStdString(e).startsWith("OSUtil::MacToDecimal"));
        }
    }

    void machineTexts()
    {
        QVERIFY(!OSUtil::OsName().empty());
        QVERIFY(!OSUtil::CpuArch().empty());
    }

    // ---- Digests -------------------------------------------------------------------------------------

    void stringMd5_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QByteArray() << "D41D8CD98F00B204E9800998ECF8427E";
        QTest::newRow("abc") << QByteArray("abc") << "900150983CD24FB0D6963F7D28E17F72";
        QTest::newRow("message digest") << QByteArray("message digest") << "F96B697D7CB7938D525A2F31AAF161D0";
        // An empty digest column means the expected value is taken from QCryptographicHash in
        // upper case.
        QTest::newRow("NUL bytes count") << QByteArray("a\0b", 3) << "";
        QTest::newRow("UTF-8 text") << QString("视频").toUtf8() << "";
    }

    void stringMd5()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, digest);
        // StringMd5 gives upper-case hexadecimal, so the reference is upper-cased to match.
        if (digest.isEmpty())
            digest = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper());
        QCOMPARE(QString::fromStdString(OSUtil::StringMd5(text.toStdString())), digest);
    }

    void fileMd5OfRealFiles()
    {
        QTemporaryDir tmp;
        const std::string dir = tmp.path().toStdString() + "/下载 \"new\"";
        QVERIFY(OSUtil::MakePath(dir));

        // 300000 bytes of a varying pattern take many 64-byte blocks.
        QByteArray big;
        for (int i = 0; i < 300000; ++i)
            big.append(static_cast<char>((i * 7919) & 0xFF));
        const std::string bigFile = dir + "/installer_1.2.0.exe";
        {
            std::ofstream out(bigFile, std::ios::binary);
            out.write(big.constData(), big.size());
        }
        QCOMPARE(QString::fromStdString(OSUtil::FileMd5(bigFile)),
                 QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex().toUpper()));

        const std::string emptyFile = dir + "/empty";
        { std::ofstream out(emptyFile, std::ios::binary); }
        const std::string emptyDigest = "D41D8CD98F00B204E9800998ECF8427E";
        QCOMPARE(OSUtil::FileMd5(emptyFile), emptyDigest);
        // A missing file gives the same digest as an empty one rather than an error.
        QCOMPARE(OSUtil::FileMd5(dir + "/missing"), emptyDigest);
    }
};

VIDMORA_TEST_MAIN(TestOSUtil)
#include "tst_osutil.moc"
