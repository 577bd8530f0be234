#pragma once
// The output folder of a job that is about to be saved or started: made again, with its parents, when
// it is missing (the user chose it; a folder removed by hand or by a cleaner is no reason to fail).
// The engine makes it before a run, the window before it saves or starts a job; both go through this
// one function, which also writes the log line of the making.

#include <string>

class OutputFolder
{
public:
    struct Made
    {
        // The folder of the output file.
        std::string folder;
        // The system's error number of the step that failed (ENOTDIR, EROFS); 0 when the folder is
        // there.
        int error = 0;
        // The system's English text of `error`, for log lines and the job's failure; empty when the
        // folder is there.
        std::string reason;

        bool IsThere() const { return error == 0; }
    };

    // Makes the folder of `outputFile` when it is missing. The log line names the folder and starts
    // with `caller` (the class that asks, "JobManager"); `jobID`, when given, ends it. A folder that
    // could not be made is logged with the reason as well.
    static Made MakeFor(const std::string& outputFile, const std::string& caller, const std::string& jobID = {});
};
