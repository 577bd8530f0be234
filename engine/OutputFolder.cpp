/*
 * Makes an output file's folder when it is missing and logs the result; the returned Made holds
 * the folder and, after a failed make, the error and reason that MakeFolder filled in.
 */
#include "engine/OutputFolder.h"

#include "Util/LogUtil.h"
#include "Util/OSUtil.h"

#include <QFileInfo>
#include <QString>

OutputFolder::Made OutputFolder::MakeFor(const std::string& outputFile, const std::string& caller,
                                         const std::string& jobID)
{
    Made made;
    made.folder = OSUtil::DirName(outputFile);
    // A folder that already exists returns at once, with no log line.
    if (QFileInfo(QString::fromStdString(made.folder)).isDir())
        return made;
    const std::string ofJob = jobID.empty() ? std::string() : ", jobID:" + jobID;
    if (OSUtil::MakeFolder(made.folder, &made.reason, &made.error)) {
        LogUtil::LogInfo(caller + ",made the missing output folder:" + made.folder + ofJob);
        return made;
    }
    LogUtil::LogInfo(caller + ",the output folder could not be made:" + made.folder + ", " + made.reason + ofJob);
    return made;
}
