#pragma once

#include <QQmlEngine>

namespace tarvex {

// Prepares a QML engine for the settings screen: the module Tarvex.Views.Settings. The caption
// views' install (styles, language, icons) must have run on the same engine.
class SettingsViews
{
public:
    static void install(QQmlEngine &engine);
};

} // namespace tarvex
