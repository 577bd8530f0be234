#pragma once
// The translations of the interface language, installed on the application for as long as this object
// lives: the program's own catalogue ("translations/qt_cn.qm" for "cn", "translations/qt_en.qm" for
// "en", nothing for any other code) and, for "cn", Qt's own Chinese texts (the file dialogs, the
// standard buttons OK, Cancel, Yes and No), so that the interface speaks one language. The program's
// catalogue is installed last and so wins where both translate a text.

#include <QTranslator>
#include <string>

class InterfaceTranslators
{
public:
    explicit InterfaceTranslators(const std::string& language);
    ~InterfaceTranslators();

    InterfaceTranslators(const InterfaceTranslators&) = delete;
    InterfaceTranslators& operator=(const InterfaceTranslators&) = delete;

    // Whether each catalogue was found and loaded (a missing one leaves those texts in English).
    bool ProgramLoaded() const { return programLoaded; }
    bool QtLoaded() const { return qtLoaded; }

private:
    QTranslator qtTexts;
    QTranslator program;
    bool programLoaded = false;
    bool qtLoaded = false;
};
