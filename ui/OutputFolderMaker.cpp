/*
 * Asks OutputFolder to make the folder, giving "OutputFolderMaker" as the log tag. A failure
 * becomes an information box whose text CannotMakeText builds from the folder and the error
 * number.
 */
#include "ui/OutputFolderMaker.h"

#include "engine/OutputFolder.h"
#include "ui/ErrorReason.h"
#include "ui/MsgBoxUtil.h"

#include <QString>

bool OutputFolderMaker::MakeFor(QWidget* parent, const std::string& outputFile, const std::string& jobID)
{
    const OutputFolder::Made made = OutputFolder::MakeFor(outputFile, "OutputFolderMaker", jobID);
    if (made.IsThere())
        return true;
    MsgBoxUtil::ShowInformation(parent, tr("Information").toStdString(),
                                CannotMakeText(made.folder, made.error).toStdString());
    return false;
}

QString OutputFolderMaker::CannotMakeText(const std::string& folder, int error)
{
    // The "!" is added outside tr(), so no translation carries it.
    return tr("The output folder %1 could not be made: %2")
               .arg(QString::fromStdString(folder), ErrorReason::Text(error)) +
           QStringLiteral("!");
}
