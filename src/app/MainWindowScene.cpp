/*
 * Builds everything the main window's QML works with, installs the shared styles and view modules
 * into one QML engine, and wires the callbacks that link two of those objects. The constructor
 * only prepares; the first call of window() passes the view models and the controller to the root
 * QML object and loads it, and later calls return that same window. The destructor takes the
 * window, the popup and the engine down by hand, in that order, while the objects the QML reads
 * are still alive.
 */
#include "app/MainWindowScene.h"

#include "app/AppState.h"
#include "app/KeyboardActivation.h"
#include "app/MainWindowController.h"
#include "app/SaveFileChooser.h"
#include "app/TarvexAppDelegate.h"
#include "controls/Controls.h"
#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/DesktopLinks.h"
#include "controls/InterfaceTexts.h"
#include "support/async/SerialExecutor.h"
#include "views/account/AccountViewModel.h"
#include "views/account/AccountViews.h"
#include "views/captions/CaptionViews.h"
#include "views/captions/DictClient.h"
#include "views/captions/DictionaryPopup.h"
#include "views/lesson/ClassroomViewModel.h"
#include "views/lesson/LessonViews.h"
#include "views/lesson/StartLessonActions.h"
#include "views/lesson/StartLessonForm.h"
#include "views/library/LibraryViews.h"
#include "views/library/RecordsViewModel.h"
#include "views/settings/SettingsViewModel.h"
#include "views/settings/SettingsViews.h"
#include "views/updates/UpdateViews.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

// Resources compiled into a static library are registered explicitly, or the linker drops them.
static void initAppResources()
{
    // The macro declares an external function, so it has to be used outside any namespace; inside
    // tarvex the name would not link.
    Q_INIT_RESOURCE(app);
}

// Generated with the QML module.
void qml_register_types_Tarvex_App();

namespace tarvex {

// Members are built in the order the header declares them, not in the order of this list, and
// several keep to it by need: m_design takes *m_desktop, m_lookupPopup takes *m_dictionary,
// m_records takes *m_exportWorker. Moving a field above one it takes would hand it a null
// pointer's target.
MainWindowScene::MainWindowScene(AppState &state, TarvexAppDelegate *delegate)
    : m_state(state), m_delegate(delegate),
      m_desktop(std::make_unique<DesktopAppearance>(state.sessionBus())),
      m_design(std::make_unique<Design>(state.preferences(), *m_desktop)),
      m_texts(std::make_unique<InterfaceTexts>(state.preferences())),
      m_links(std::make_unique<DesktopLinks>(state.openLink())),
      m_saveChooser(std::make_unique<SaveFileChooser>(state.sessionBus())),
      m_keys(std::make_unique<KeyboardActivation>()),
      m_dictionary(std::make_unique<DictClient>(
          DictServerAddress::fromPreferences(state.preferences().storage()), state.clock())),
      m_lookupPopup(std::make_unique<DictionaryPopup>(*m_dictionary)),
      m_account(std::make_unique<AccountViewModel>(*state.desktopAccount(), state.preferences())),
      // Exports are written off the main thread, so a long lesson's PDF does not stall the window.
      m_exportWorker(std::make_unique<SerialExecutor>(QStringLiteral("export"))),
      m_startForm(std::make_unique<StartLessonForm>(*state.startLessonDraft(), *state.session())),
      m_startActions(std::make_unique<StartLessonActions>(*state.startLessonDraft(),
                                                          *state.session(), *state.audio(),
                                                          state.productionClassroom())),
      m_classroom(std::make_unique<ClassroomViewModel>(*state.session(), *state.overlay(),
                                                       *state.lookup(), state.preferences(),
                                                       state.audio(), state.productionClassroom())),
      m_records(std::make_unique<RecordsViewModel>(*state.records(), state.preferences(),
                                                   *state.session(), state.courses(),
                                                   *m_exportWorker)),
      m_settings(std::make_unique<SettingsViewModel>(state.preferences(), *state.session(),
                                                     *state.audio(), *state.audioPermissions())),
      m_controller(std::make_unique<MainWindowController>(state, m_account.get())),
      m_engine(std::make_unique<QQmlApplicationEngine>())
{
    initAppResources();
    // The static's initialiser runs once per process, so a second scene does not register the
    // types again.
    static const bool registered = [] {
        qml_register_types_Tarvex_App();
        return true;
    }();
    Q_UNUSED(registered);
    // The caption panel is made over this engine too: its words and the records' find this popup.
    CaptionViews::install(*m_engine, *m_design, *m_texts, m_lookupPopup.get());
    Controls::install(*m_engine, *m_links);
    // The raw pointer stays valid for as long as m_records can call it: m_saveChooser is declared
    // earlier and so is destroyed later.
    m_records->setChooseSaveFile([chooser = m_saveChooser.get()](SaveFileRequest request) {
        return chooser->choose(std::move(request));
    });
    AccountViews::install(*m_engine);
    UpdateViews::install(*m_engine);
    LessonViews::install(*m_engine);
    LibraryViews::install(*m_engine);
    SettingsViews::install(*m_engine);
    m_startForm->followDevices(*state.audio());
    // A running lesson may not switch its audio source while an update installs.
    const auto allowSwitch = [this] {
        m_classroom->setAllowSourceSwitch(m_controller->allowSourceSwitch());
    };
    // With the classroom model as context, the connection ends when either object is destroyed.
    QObject::connect(m_controller.get(), &MainWindowController::installingChanged,
                     m_classroom.get(), allowSwitch);
    // The signal tells only of later changes, so a scene made during an install takes its first
    // value here.
    allowSwitch();
}

MainWindowScene::~MainWindowScene()
{
    // Does nothing when no window was made or it is already gone, since the QPointer is then null.
    delete m_window.data();
    // The popup's window was made by the engine's QML.
    m_lookupPopup.reset();
    // As the last owning member it would be destroyed first anyway; resetting it here lets the
    // call below also run the deletions that its teardown defers.
    m_engine.reset();
    // The scene graph hands its textures to deleteLater(); without a loop to run them they leak.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A failed load leaves m_window null, so the next call tries the load again.
QQuickWindow *MainWindowScene::window()
{
    if (m_window)
        return m_window;
    // Must come before load(), which applies these values while it creates the root object.
    // Without a delegate, appDelegate is null in the QML.
    m_engine->setInitialProperties({
        {QStringLiteral("controller"), QVariant::fromValue<QObject *>(m_controller.get())},
        {QStringLiteral("appDelegate"), QVariant::fromValue<QObject *>(m_delegate)},
        {QStringLiteral("startForm"), QVariant::fromValue<QObject *>(m_startForm.get())},
        {QStringLiteral("startActions"), QVariant::fromValue<QObject *>(m_startActions.get())},
        {QStringLiteral("classroomModel"), QVariant::fromValue<QObject *>(m_classroom.get())},
        {QStringLiteral("recordsModel"), QVariant::fromValue<QObject *>(m_records.get())},
        {QStringLiteral("settingsModel"), QVariant::fromValue<QObject *>(m_settings.get())},
    });
    // A qrc URL loads synchronously, so the roots can be checked straight after.
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Tarvex/App/qml/Main.qml")));
    const QList<QObject *> roots = m_engine->rootObjects();
    if (roots.isEmpty())
        return nullptr;
    // New roots are appended, so the last is the one just loaded; a root that is not a
    // QQuickWindow gives nullptr.
    m_window = qobject_cast<QQuickWindow *>(roots.constLast());
    return m_window;
}

} // namespace tarvex
