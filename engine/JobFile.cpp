/*
 * Keeps a job's record in memory and in its ".jobfile". Create gives a new record an ID, a
 * creation time and a path in the job-file folder, then writes it; Load fills a record from an
 * existing file. Each flag setter changes its flag and rewrites the whole file through Save. Save
 * writes all ten members under saveLock, so flag changes from different threads write one after
 * another, each with the values current at that moment. ListJobFiles gives a folder's job files in
 * order of last modification.
 */
#include "engine/JobFile.h"

#include "Util/AppGlobals.h"
#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/SimpleJson.h"
#include "Util/StringUtil.h"
#include "Util/TimeUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <exception>
#include <utility>

namespace {
// Appended to the JobID to name a record's file and matched as "*.jobfile" when listing, so both
// uses share this one suffix.
const char* const kJobFileSuffix = ".jobfile";
}

JobFile::JobFile() = default;

void JobFile::Create(const std::string& input, const std::string& output, const std::string& qualityKey,
                     const std::string& codec, const std::string& format)
{
    jobID = OSUtil::NewUuid();
    generatedTime = TimeUtil::NowStamp();
    inputFile = input;
    outputFile = output;
    quality = qualityKey;
    outputCodec = codec;
    outputFormat = format;
    isCompleted = false;
    isDeleted = false;
    isStopped = false;
    // The path is built from jobID, so it must follow the line that sets the ID.
    jobFilePath = OSUtil::PathJoin(GetAppJobFileDir(), jobID + kJobFileSuffix);
    Save();
}

void JobFile::Load(const std::string& path)
{
    // Read everything into locals first, so that a damaged file leaves the record as it was.
    SimpleJson doc;
    doc.load(path);
    std::string id, time, input, output, qualityKey, codec, format;
    bool completed = false, deleted = false, stopped = false;
    try {
        id = doc.get("JobID");
        time = doc.get("GeneratedTime");
        input = doc.get("InputFile");
        output = doc.get("OutputFile");
        qualityKey = doc.get("Quality");
        codec = doc.get("OutputCodec");
        format = doc.get("OutputFormat");
        completed = StringUtil::str_to_bool(doc.get("IsCompleted"));
        deleted = StringUtil::str_to_bool(doc.get("IsDeleted"));
        stopped = StringUtil::str_to_bool(doc.get("IsStopped"));
    } catch (const std::string&) {
        // A std::string already carries the failing step's text and passes through unchanged; any
        // other standard exception becomes a std::string led by this method's name, so callers
        // catch one type.
        throw;
    } catch (const std::exception& e) {
        throw std::string("JobFile::Load,") + e.what();
    }
    // The record changes only here, after every member has been read; the path is kept so that
    // later saves write back to the loaded file.
    jobID = id;
    generatedTime = time;
    inputFile = input;
    outputFile = output;
    quality = qualityKey;
    outputCodec = codec;
    outputFormat = format;
    isCompleted = completed;
    isDeleted = deleted;
    isStopped = stopped;
    jobFilePath = path;
}

void JobFile::Save()
{
    // Setters on different threads may save at once; the lock keeps their writes to the one file
    // from overlapping.
    std::lock_guard<std::mutex> lock(saveLock);
    try {
        SimpleJson doc;
        doc.parse("{}");
        doc.set("JobID", jobID);
        doc.set("GeneratedTime", generatedTime);
        doc.set("InputFile", inputFile);
        doc.set("OutputFile", outputFile);
        doc.set("Quality", quality);
        doc.set("OutputCodec", outputCodec);
        doc.set("OutputFormat", outputFormat);
        doc.set("IsCompleted", StringUtil::bool_to_str(isCompleted));
        doc.set("IsDeleted", StringUtil::bool_to_str(isDeleted));
        doc.set("IsStopped", StringUtil::bool_to_str(isStopped));
        std::string reason;
        if (!doc.save(jobFilePath, &reason))
            LogUtil::LogInfo("JobFile::Save,save failed:" + jobFilePath + "," + reason);
    } catch (...) {
        // A save reports nothing; the record in memory keeps its values.
    }
}

void JobFile::SetCompleted(bool value)
{
    // The flag is stored before the save, so the written file holds the new value; if the save
    // fails, memory keeps the new value and the file the old one.
    isCompleted = value;
    Save();
}

void JobFile::SetDeleted(bool value)
{
    isDeleted = value;
    Save();
}

void JobFile::SetStopped(bool value)
{
    isStopped = value;
    Save();
}

std::string JobFile::GetJobFileDir()
{
    return GetAppJobFileDir();
}

std::vector<std::string> ListJobFiles()
{
    return ListJobFiles(GetAppJobFileDir());
}

std::vector<std::string> ListJobFiles(const std::string& folder)
{
    // Each file's time is read once and the list sorted on those numbers: a sort that asks the file
    // system, and converts to local time, on every comparison makes the start-up grow faster than
    // the number of jobs. Equal times keep the name order, so the order never depends on chance.
    QDir dir(QString::fromStdString(folder));
    const QFileInfoList infos = dir.entryInfoList(QStringList() << QStringLiteral("*") + kJobFileSuffix,
                                                  QDir::Files, QDir::NoSort);
    std::vector<std::pair<qint64, std::string>> timed;
    timed.reserve(static_cast<size_t>(infos.size()));
    for (const QFileInfo& info : infos)
        timed.emplace_back(info.lastModified().toMSecsSinceEpoch(),
                           OSUtil::PathJoin(folder, info.fileName().toStdString()));
    // Pairs compare time first and path second, which sets the tie order: two files both at 1000
    // ms, named b and a, list as a then b.
    std::sort(timed.begin(), timed.end());
    std::vector<std::string> paths;
    paths.reserve(timed.size());
    for (auto& entry : timed)
        paths.push_back(std::move(entry.second));
    return paths;
}
