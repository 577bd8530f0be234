#pragma once
// Which entries of a job's context menu can be chosen. The menu is the same in all three job tables;
// what is enabled depends on the table the menu was opened in and on the job's state at that moment.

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

    // Table numbers shared with the window: 1 transcoding, 2 completed, 3 recycle bin.
    enum Table { Running = 1, Done = 2, Del = 3 };

    // busy: the job runs or waits in the queue; recordDeleted: its record is marked deleted.
    static std::array<bool, EntryCount> Enabled(int table, bool busy, bool recordDeleted);
};
