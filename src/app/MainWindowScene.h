#pragma once

#include <QPointer>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace tarvex {

class AccountViewModel;
class AppState;
class ClassroomViewModel;
class RecordsViewModel;
class SaveFileChooser;
class SerialExecutor;
class SettingsViewModel;
class StartLessonActions;
class StartLessonForm;
class Design;
class DesktopAppearance;
class DesktopLinks;
class DictClient;
class DictionaryPopup;
class InterfaceTexts;
class KeyboardActivation;
class MainWindowController;
class TarvexAppDelegate;

// The main window and what its QML needs: the engine with the view modules installed, the shared
// styles and texts (following the desktop's appearance, read from its portal on the platform's
// session bus), the word look-up popup that every caption of the engine's windows presents with
// (asking the dictionary server of the preferences), the view models of the screens and the
// window's controller. The window is made once and kept when closed, so showing it again finds it
// as it was. Main thread only.
class MainWindowScene
{
public:
    // `state` must outlive the scene; `delegate`, when given, answers the quit alert.
    explicit MainWindowScene(AppState &state, TarvexAppDelegate *delegate = nullptr);
    ~MainWindowScene();

    // Makes the window (hidden) on the first call; nullptr when its QML fails to load.
    QQuickWindow *window();

    QQmlApplicationEngine &engine() { return *m_engine; }
    MainWindowController &controller() { return *m_controller; }
    Design &design() { return *m_design; }
    DictionaryPopup &lookupPopup() { return *m_lookupPopup; }
    InterfaceTexts &texts() { return *m_texts; }

private:
    AppState &m_state;
    TarvexAppDelegate *m_delegate;
    std::unique_ptr<DesktopAppearance> m_desktop;
    std::unique_ptr<Design> m_design;
    std::unique_ptr<InterfaceTexts> m_texts;
    std::unique_ptr<DesktopLinks> m_links;
    std::unique_ptr<SaveFileChooser> m_saveChooser;
    std::unique_ptr<KeyboardActivation> m_keys;
    std::unique_ptr<DictClient> m_dictionary;
    std::unique_ptr<DictionaryPopup> m_lookupPopup;
    std::unique_ptr<AccountViewModel> m_account;
    std::unique_ptr<SerialExecutor> m_exportWorker;
    std::unique_ptr<StartLessonForm> m_startForm;
    std::unique_ptr<StartLessonActions> m_startActions;
    std::unique_ptr<ClassroomViewModel> m_classroom;
    std::unique_ptr<RecordsViewModel> m_records;
    std::unique_ptr<SettingsViewModel> m_settings;
    std::unique_ptr<MainWindowController> m_controller;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
};

} // namespace tarvex
