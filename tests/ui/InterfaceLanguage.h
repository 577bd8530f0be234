#pragma once
// The interface language for as long as an object lives, set up as the program sets it up: the
// language switch in the environment and the translations of that language installed.

#include "Util/AppGlobals.h"
#include "ui/InterfaceTranslators.h"

#include <QByteArray>
#include <QString>
#include <memory>

class InterfaceLanguage
{
public:
    explicit InterfaceLanguage(const QString& code)
    {
        qputenv("VIDMORA_LANGUAGE", code.toUtf8());
        translators = std::make_unique<InterfaceTranslators>(GetLanguage());
    }
    ~InterfaceLanguage()
    {
        translators.reset();
        if (saved.isNull())
            qunsetenv("VIDMORA_LANGUAGE");
        else
            qputenv("VIDMORA_LANGUAGE", saved);
    }
    const InterfaceTranslators& Translators() const { return *translators; }

private:
    QByteArray saved = qgetenv("VIDMORA_LANGUAGE");
    std::unique_ptr<InterfaceTranslators> translators;
};
