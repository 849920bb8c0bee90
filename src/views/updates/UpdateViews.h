#pragma once

#include <QQmlEngine>

namespace tarvex {

// Prepares a QML engine for the update views: the module Tarvex.Views.Updates and the type of
// the controller they show. The engine also needs the caption views' singletons
// (CaptionViews::install), whose styles and texts the update views use.
class UpdateViews
{
public:
    static void install(QQmlEngine &engine);
};

} // namespace tarvex
