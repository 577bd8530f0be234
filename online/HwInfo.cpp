#include "online/HwInfo.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstring>
#include <vector>

namespace {

std::string readCpuInfo()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    // A file of /proc announces no size; readAll reads to its end all the same.
    return file.readAll().toStdString();
}

std::string query(const char* field, const char* column)
{
    return HwInfo::QueryCpuInfo(readCpuInfo(), field, column);
}

} // namespace

std::string HwInfo::GetCPU()
{
    return query("model name", "Name");
}

std::string HwInfo::GetCPUCore()
{
    return query("cpu cores", "NumberOfCores");
}

std::string HwInfo::GetCPULogicCore()
{
    return query("siblings", "NumberOfLogicalProcessors");
}

std::string HwInfo::QueryCpuInfo(const std::string& cpuinfo, const std::string& field, const std::string& column)
{
    // One block per logical processor, separated by empty lines. The first block of each physical
    // package speaks for it; a block without "physical id" belongs to package "0".
    const QStringList blocks =
        QString::fromUtf8(cpuinfo.c_str()).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    std::vector<QString> packagesSeen;
    // Shaped like the Windows query's output, whose values end in blanks before their line break: the
    // clean-up joins them with one blank.
    QString output = QString::fromStdString(column) + QStringLiteral(" \r\n");
    for (const QString& block : blocks) {
        QString package = QStringLiteral("0");
        QString value;
        bool found = false;
        for (const QString& line : block.split(QLatin1Char('\n'))) {
            const int colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            const QString key = line.left(colon).trimmed();
            if (key == QLatin1String("physical id"))
                package = line.mid(colon + 1).trimmed();
            else if (key == QString::fromStdString(field)) {
                value = line.mid(colon + 1).trimmed();
                found = true;
            }
        }
        if (!found)
            continue;
        bool known = false;
        for (const QString& seen : packagesSeen)
            known = known || seen == package;
        if (known)
            continue;
        packagesSeen.push_back(package);
        output += value + QStringLiteral(" \r\n");
    }
    return CleanOutput(output.toStdString(), column);
}

std::string HwInfo::CleanOutput(const std::string& output, const std::string& column)
{
    QString text = QString::fromUtf8(output.c_str(), static_cast<int>(std::strlen(output.c_str())));
    if (!column.empty())
        text.remove(QString::fromStdString(column), Qt::CaseInsensitive);
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text.simplified().toStdString();
}
