#include "engine/JobsProgress.h"

#include "Util/RapidJsonConfig.h"
#include "Util/SimpleJson.h"
#include "Util/StringUtil.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <vector>

namespace {

// RapidJSON's output stream onto the end of a text.
struct TextStream
{
    using Ch = char;
    std::string& text;
    void Put(char c) { text.push_back(c); }
    void Flush() {}
};

// A JSON string as RapidJSON's compact writer writes it (quotes, escapes), appended to `text`.
void appendString(std::string& text, const std::string& value)
{
    TextStream out{text};
    rapidjson::Writer<TextStream> writer(out);
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

} // namespace

JobsProgressWriter::JobsProgressWriter(std::size_t members)
{
    // A job id, two numbers and the quotes take about 60 bytes.
    text.reserve(2 + members * 64);
    text.push_back('{');
}

void JobsProgressWriter::add(const std::string& jobID, const std::string& remaining, const std::string& progress)
{
    if (!first)
        text.push_back(',');
    first = false;
    appendString(text, jobID);
    text.push_back(':');
    appendString(text, remaining + "|" + progress);
}

std::string JobsProgressWriter::take()
{
    text.push_back('}');
    return std::move(text);
}

std::string EncodeJobsProgress(const JobsProgressMap& progress)
{
    JobsProgressWriter writer(progress.size());
    for (const auto& entry : progress)
        writer.add(entry.first, entry.second.first, entry.second.second);
    return writer.take();
}

JobsProgressMap DecodeJobsProgress(const std::string& jobsProgress)
{
    JobsProgressMap result;
    try {
        SimpleJson doc;
        doc.parse(jobsProgress);
        const std::vector<std::string> names = doc.keys();
        // All members in one pass when every value is a string (a snapshot of a thousand jobs is read
        // in a thousand steps, not half a million lookups); member by member otherwise.
        std::vector<std::string> values;
        try {
            values = doc.values();
        } catch (const std::string&) {
            values.clear();
        }
        const bool inOnePass = values.size() == names.size();
        std::unordered_set<std::string> seen;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& jobId = names[i];
            // A repeated name stands for its first member.
            if (!seen.insert(jobId).second)
                continue;
            std::string value;
            if (inOnePass) {
                value = values[i];
            } else {
                try {
                    value = doc.get(jobId);
                } catch (const std::string&) {
                    continue; // a member that is not a string carries no progress
                }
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

namespace {

JobProgress classify(const std::string& remainingText, const std::string& progressText, const std::string& queueing,
                     const std::string& failed)
{
    JobProgress entry;
    entry.remainingText = remainingText;
    entry.progressText = progressText;
    if (remainingText == progressText && remainingText == queueing) {
        entry.state = JobProgress::State::Queued;
        return entry;
    }
    if (remainingText == progressText && remainingText == failed) {
        entry.state = JobProgress::State::Failed;
        return entry;
    }
    // A text that is no number reads as 0, as the window has always read it.
    entry.remainingIsNumber = StringUtil::is_number(remainingText);
    entry.progressIsNumber = StringUtil::is_number(progressText);
    entry.remainingSeconds = StringUtil::str_to_double(remainingText);
    entry.fraction = StringUtil::str_to_double(progressText);
    entry.state = (entry.fraction > 0.99999 && entry.remainingSeconds < 0.00001) ? JobProgress::State::Completed
                                                                                 : JobProgress::State::Running;
    return entry;
}

} // namespace

JobProgress ClassifyJobProgress(const std::string& remainingText, const std::string& progressText)
{
    return classify(remainingText, progressText, JobsProgressQueueingText(), JobsProgressFailedText());
}

JobProgressList DecodeJobProgressList(const std::string& jobsProgress)
{
    // The two words are looked up once per snapshot, not twice per job.
    const std::string queueing = JobsProgressQueueingText();
    const std::string failed = JobsProgressFailedText();
    JobProgressList result;
    for (const auto& entry : DecodeJobsProgress(jobsProgress))
        result.emplace_hint(result.end(), entry.first,
                            classify(entry.second.first, entry.second.second, queueing, failed));
    return result;
}
