#pragma once
// Which entries of a job's context menu can be chosen. The menu is the same in all three job tables;
// what is enabled depends on the table the menu was opened in and on the job's state at that moment.

#include "ui/JobTable.h"

#include <array>

class JobMenuRules
{
public:
    // The entries in menu order.
    enum Entry {
        ShowInput = 0,   // "Show input in Explorer"
        ShowOutput,      // "Show output in Explorer"
        TranscodeAgain,  // "Transcode again"
        StopTranscoding, // "Stop transcoding"
        Delete,          // "Delete"
        DeleteCompletely,// "Delete completely"
        EmptyRecycleBin, // "Empty Recycle Bin"
        Property,        // "Property"
        EntryCount
    };

    // busy: the job runs or waits in the queue; recordDeleted: its record is marked deleted.
    static std::array<bool, EntryCount> Enabled(JobTable table, bool busy, bool recordDeleted);
};
