/*
 * Loads the catalogues picked by the language code at construction and keeps them installed on the
 * application until destruction.
 */
#include "ui/InterfaceTranslators.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>

InterfaceTranslators::InterfaceTranslators(const std::string& language)
{
    if (language == "cn") {
        programLoaded = program.load(QStringLiteral("translations/qt_cn.qm"));
        // Qt's catalogue of its own widgets, from the Qt installation (Debian: qttranslations5-l10n).
        qtLoaded = qtTexts.load(QStringLiteral("qtbase_zh_CN"),
                                QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    } else if (language == "en") {
        programLoaded = program.load(QStringLiteral("translations/qt_en.qm"));
    }
    // Both are installed even when nothing was loaded; an empty translator translates nothing, so
    // those texts stay as written.
    QCoreApplication::installTranslator(&qtTexts);
    QCoreApplication::installTranslator(&program);
}

InterfaceTranslators::~InterfaceTranslators()
{
    // Both are removed here, while the members still live and before they are destroyed.
    QCoreApplication::removeTranslator(&program);
    QCoreApplication::removeTranslator(&qtTexts);
}
