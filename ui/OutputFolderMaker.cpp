#include "ui/OutputFolderMaker.h"

#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "ui/MsgBoxUtil.h"

#include <QFileInfo>
#include <QString>

bool OutputFolderMaker::MakeFor(QWidget* parent, const std::string& outputFile)
{
    const std::string folder = OSUtil::DirName(outputFile);
    if (QFileInfo(QString::fromStdString(folder)).isDir())
        return true;
    std::string reason;
    if (OSUtil::MakeFolder(folder, &reason)) {
        LogUtil::LogInfo("OutputFolderMaker,made the missing output folder:" + folder);
        return true;
    }
    LogUtil::LogInfo("OutputFolderMaker,the output folder could not be made:" + folder + ", " + reason);
    MsgBoxUtil::ShowInformation(parent, tr("Information").toStdString(),
                                CannotMakeText(folder, reason).toStdString());
    return false;
}

QString OutputFolderMaker::CannotMakeText(const std::string& folder, const std::string& reason)
{
    return tr("The output folder %1 could not be made: %2")
               .arg(QString::fromStdString(folder), QString::fromStdString(reason)) +
           QStringLiteral("!");
}
