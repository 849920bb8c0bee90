/*
 * Connects the main window to the application state: it re-emits the state's changes as its own
 * signals, answers what the window should show, and passes navigation back. Some changes also set
 * off work: a completed record opens the records screen, leaving the classroom closes the word
 * lookup, and activating the application refreshes courses and retries the account. Values are
 * read from the state on demand rather than kept here, and each query has a fallback for when the
 * state is gone.
 */
#include "app/MainWindowController.h"

#include "app/MainWindowPresenter.h"
#include "lesson/InterfaceLanguage.h"
#include "lesson/SessionPhase.h"
#include "support/Graphemes.h"
#include "views/account/AccountTexts.h"
#include "views/account/AccountViewModel.h"

#include <QGuiApplication>

namespace tarvex {

MainWindowController::MainWindowController(AppState &state, AccountViewModel *account,
                                           QObject *parent)
    : QObject(parent), m_state(&state), m_account(account)
{
    connect(&state, &AppState::destinationChanged, this, &MainWindowController::destinationHook);
    // The state signals only when its answer changes, so the updater is told once per change, not
    // once per lesson or account event.
    connect(&state, &AppState::canInstallUpdateChanged, this, [this] {
        if (m_state)
            m_state->updates()->eligibilityChanged();
    });
    SessionCoordinator &session = *state.session();
    connect(&session, &SessionCoordinator::phaseChanged, this, &MainWindowController::phaseChanged);
    connect(&session, &SessionCoordinator::completedRecordIDChanged, this,
            &MainWindowController::completedRecordHook);
    connect(state.updates(), &UpdateController::installingChanged, this,
            &MainWindowController::installingChanged);
    connect(state.desktopAccount(), &AccountController::changed, this,
            &MainWindowController::accountChanged);
    connect(&state, &AppState::quitRequestedChanged, this,
            &MainWindowController::quitRequestedChanged);
    // The account summary is worded in the interface language, so a language change makes it stale
    // just as an account change does.
    connect(&state.preferences(), &AppPreferences::interfaceLanguageChanged, this,
            &MainWindowController::accountChanged);
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState applicationState) {
                    if (applicationState == Qt::ApplicationActive)
                        sceneActivated();
                });
    }
}

MainWindowController::~MainWindowController() = default;

UpdateController *MainWindowController::updates() const
{
    return m_state ? m_state->updates() : nullptr;
}

QUrl MainWindowController::website() const
{
    return m_state ? m_state->serviceOrigin() : QUrl();
}

StartLessonDraft *MainWindowController::startLessonDraft() const
{
    return m_state ? m_state->startLessonDraft() : nullptr;
}

bool MainWindowController::quitRequested() const
{
    return m_state && m_state->quitRequested();
}

QString MainWindowController::destination() const
{
    if (!m_state)
        return {};
    return m_state->destinationName();
}

// An empty destination keeps the current screen. Otherwise the screen is chosen before the window
// is raised, so it comes forward already on the requested one.
void MainWindowController::openMainWindow(const QString &destination)
{
    if (!destination.isEmpty())
        choose(destination);
    MainWindowPresenter::shared().bringToFront();
}

// An unknown name clears the destination instead of keeping the old one, and lessonLayerShown then
// answers true.
void MainWindowController::choose(const QString &destination)
{
    if (m_state)
        m_state->setDestinationName(destination);
}

// No destination counts as the classroom, so the lesson layer also shows when nothing is selected
// in the sidebar.
bool MainWindowController::lessonLayerShown() const
{
    if (!m_state)
        return true;
    const std::optional<Destination> destination = m_state->destination();
    return !destination || *destination == Destination::classroom;
}

// Narrower than AppState::lessonActive: a starting lesson is already active there but does not
// show the lesson screen yet. Phases not listed, including ones added later, count as showing it.
bool MainWindowController::showsLessonScreen() const
{
    if (!m_state)
        return false;
    switch (m_state->session()->phase()) {
    case SessionPhase::ready:
    case SessionPhase::starting:
    case SessionPhase::ended:
        return false;
    default:
        return true;
    }
}

bool MainWindowController::installing() const
{
    return m_state && m_state->updates()->installing();
}

void MainWindowController::destinationHook()
{
    emit destinationChanged();
    if (!m_state)
        return;
    // The lookup closes only for a destination other than the classroom; with none chosen the
    // lesson layer is still shown, so the lookup stays open.
    const std::optional<Destination> destination = m_state->destination();
    if (destination && *destination != Destination::classroom)
        m_state->lookup()->close();
}

// Also runs when the identifier is cleared, which must not move the user to another screen.
void MainWindowController::completedRecordHook()
{
    if (!m_state)
        return;
    const std::optional<QUuid> &id = m_state->session()->completedRecordID();
    if (!id)
        return;
    // The record is opened before the destination changes, so the records screen appears with it
    // already requested. If the destination really changes, destinationHook then runs and closes
    // the lookup.
    m_state->records()->open(*id);
    m_state->setDestination(Destination::records);
}

void MainWindowController::sceneActivated()
{
    if (!m_state)
        return;
    // Courses refresh on every activation, even when the account retry below is skipped because an
    // update is installing or no session is stored.
    m_state->courses()->refresh();
    if (m_state->updates()->installing() || !m_state->desktopAccount()->hasStoredSession())
        return;
    // Not tied to the window: the retry runs to its end, and the screen is read only after it.
    m_state->retryAccount();
}

// Built anew on each call, so the name, label and allowance getters always reflect the current
// account and language.
AccountSummary MainWindowController::summary() const
{
    if (!m_state)
        return {};
    return AccountTexts::summary(*m_state->desktopAccount(),
                                 m_state->preferences().interfaceLanguage());
}

QString MainWindowController::accountName() const
{
    return summary().name;
}

QString MainWindowController::accountLabel() const
{
    return summary().label;
}

QString MainWindowController::accountAllowance() const
{
    return summary().allowance;
}

QString MainWindowController::accountInitial() const
{
    return initial(summary().name);
}

QString MainWindowController::accountAccessibleName() const
{
    if (!m_state)
        return {};
    // Taken once so that the three parts come from the same summary; they fill the placeholders in
    // order: name, label, allowance.
    const AccountSummary value = summary();
    return text(m_state->preferences().interfaceLanguage(), QStringLiteral("账户，%@，%@，%@"),
                {value.name, value.label, value.allowance});
}

QString MainWindowController::initial(const QString &name)
{
    return Graphemes::prefix(name, 1);
}

} // namespace tarvex
