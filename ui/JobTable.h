#pragma once
// The window's three job tables, by the numbers they have always had (in the job context menus and the
// debugging counts).

enum class JobTable
{
    Transcoding = 1, // tableWidgetRunning, tab "Transcoding"
    Completed = 2,   // tableWidgetDone, tab "Completed"
    Recycle = 3,     // tableWidgetDel, tab "RecycleBin"
};
