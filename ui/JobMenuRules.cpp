#include "ui/JobMenuRules.h"

std::array<bool, JobMenuRules::EntryCount> JobMenuRules::Enabled(JobTable table, bool busy, bool recordDeleted)
{
    std::array<bool, EntryCount> on{};
    on[ShowInput] = true;
    on[ShowOutput] = true;
    // Only a job of the transcoding table can be run again, and never while it is still busy.
    on[TranscodeAgain] = table == JobTable::Transcoding && !busy;
    on[StopTranscoding] = busy;
    on[Delete] = !recordDeleted;
    on[DeleteCompletely] = table == JobTable::Recycle;
    on[EmptyRecycleBin] = table == JobTable::Recycle;
    on[Property] = true;
    return on;
}
