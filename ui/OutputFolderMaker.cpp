#include "ui/OutputFolderMaker.h"

#include "engine/OutputFolder.h"
#include "ui/MsgBoxUtil.h"

#include <QString>

bool OutputFolderMaker::MakeFor(QWidget* parent, const std::string& outputFile, const std::string& jobID)
{
    const OutputFolder::Made made = OutputFolder::MakeFor(outputFile, "OutputFolderMaker", jobID);
    if (made.IsThere())
        return true;
    MsgBoxUtil::ShowInformation(parent, tr("Information").toStdString(),
                                CannotMakeText(made.folder, made.reason).toStdString());
    return false;
}

QString OutputFolderMaker::CannotMakeText(const std::string& folder, const std::string& reason)
{
    return tr("The output folder %1 could not be made: %2")
               .arg(QString::fromStdString(folder), QString::fromStdString(reason)) +
           QStringLiteral("!");
}
