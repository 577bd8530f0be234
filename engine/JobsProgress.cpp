#include "engine/JobsProgress.h"

#include "Util/SimpleJson.h"
#include "Util/StringUtil.h"

#include <QCoreApplication>

#include <exception>

std::string EncodeJobsProgress(const JobsProgressMap& progress)
{
    SimpleJson doc;
    doc.parse("{}");
    for (const auto& entry : progress)
        doc.set(entry.first, entry.second.first + "|" + entry.second.second);
    return doc.to_string();
}

JobsProgressMap DecodeJobsProgress(const std::string& jobsProgress)
{
    JobsProgressMap result;
    try {
        SimpleJson doc;
        doc.parse(jobsProgress);
        for (const std::string& jobId : doc.keys()) {
            std::string value;
            try {
                value = doc.get(jobId);
            } catch (const std::string&) {
                continue; // a member that is not a string carries no progress
            }
            const std::vector<std::string> pieces = StringUtil::split(value, '|');
            if (pieces.size() < 2)
                continue;
            result[jobId] = std::make_pair(pieces[0], pieces[1]);
        }
    } catch (const std::string&) {
        // Not a JSON object: nothing to show.
    } catch (const std::exception&) {
    }
    return result;
}

std::string JobsProgressQueueingText()
{
    return QCoreApplication::translate("QObject", "queueing").toStdString();
}

std::string JobsProgressFailedText()
{
    return QCoreApplication::translate("QObject", "Failed").toStdString();
}

JobProgress ClassifyJobProgress(const std::string& remainingText, const std::string& progressText)
{
    JobProgress entry;
    entry.remainingText = remainingText;
    entry.progressText = progressText;
    if (remainingText == progressText && remainingText == JobsProgressQueueingText()) {
        entry.state = JobProgress::State::Queued;
        return entry;
    }
    if (remainingText == progressText && remainingText == JobsProgressFailedText()) {
        entry.state = JobProgress::State::Failed;
        return entry;
    }
    // A text that is no number reads as 0, as the window has always read it.
    entry.remainingSeconds = StringUtil::str_to_double(remainingText);
    entry.fraction = StringUtil::str_to_double(progressText);
    entry.state = (entry.fraction > 0.99999 && entry.remainingSeconds < 0.00001) ? JobProgress::State::Completed
                                                                                 : JobProgress::State::Running;
    return entry;
}

JobProgressList DecodeJobProgressList(const std::string& jobsProgress)
{
    JobProgressList result;
    for (const auto& entry : DecodeJobsProgress(jobsProgress))
        result[entry.first] = ClassifyJobProgress(entry.second.first, entry.second.second);
    return result;
}
