// The Linux side of the desktop: the fonts the install brings (fonts-wqy-microhei) and the folders of
// the desktop user.
#include "ui/DesktopPlatform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QWidget>
#include <QWindow>

namespace DesktopPlatform {

QString CjkSansFace()
{
    return QStringLiteral("WenQuanYi Micro Hei");
}

void UseInterfaceFonts()
{
    // Without these, fontconfig answers the missing Windows names with a Latin serif face, and Chinese
    // characters come from yet another face.
    for (const QString& windowsName : {QStringLiteral("SimSun"), QStringLiteral("微软雅黑")})
        QFont::insertSubstitution(windowsName, CjkSansFace());
    // The desktop's own default (DejaVu Sans, 9 to 12 points by platform) is wider: English texts of
    // the fixed-size buttons would lose their ends.
    QApplication::setFont(QFont(CjkSansFace(), 9));
}

QString AddVideoStartFolder()
{
    return QDir::homePath();
}

QString OutputFolderDialogStart(const std::string& outputDir)
{
    const QString folder = QString::fromStdString(outputDir);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

void KeepAboveWindow(QWidget* dialog, QWidget* owner)
{
    if (dialog == nullptr || owner == nullptr)
        return;
    // The native windows are made now, so that both have handles before the dialog shows.
    dialog->winId();
    QWindow* handle = dialog->windowHandle();
    QWindow* ownerHandle = owner->window()->windowHandle();
    if (handle != nullptr && ownerHandle != nullptr && handle != ownerHandle)
        handle->setTransientParent(ownerHandle);
}

} // namespace DesktopPlatform
