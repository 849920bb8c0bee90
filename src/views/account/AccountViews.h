#pragma once

#include <QQmlEngine>

namespace tarvex {

// Prepares a QML engine for the account screen: the module Tarvex.Views.Account. The caption
// views' install (styles, language, icons) must have run on the same engine.
class AccountViews
{
public:
    static void install(QQmlEngine &engine);
};

} // namespace tarvex
