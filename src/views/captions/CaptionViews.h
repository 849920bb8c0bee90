#pragma once

#include <QQmlEngine>

namespace tarvex {

class DefinitionPresenter;
class Design;
class InterfaceTexts;

// Prepares a QML engine for the views: the shared controls (Controls::install), this module's
// types, and the presenter that word anchors use when none is given them.
class CaptionViews
{
public:
    // Both objects must outlive the engine's use of them.
    static void install(QQmlEngine &engine, Design &design, InterfaceTexts &texts,
                        DefinitionPresenter *presenter = nullptr);
};

} // namespace tarvex
