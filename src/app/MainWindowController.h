#pragma once

#include "app/AppState.h"
#include "views/account/AccountViewModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarvex {

// What the main window shows and how it follows the application's state. The window itself
// (sidebar, lesson layer, destination screens, update sheet) is laid out in QML over this object;
// the rules live here:
//
// - the lesson layer stays under every screen; it is shown, and takes input, for the classroom
//   destination or none, and the start screen gives way to the lesson screen once a lesson runs;
// - while an update installs the records, settings, account and start screens are disabled, and
//   a running lesson may not switch its audio source;
// - the change hooks: a change of the update eligibility tells the update controller; choosing
//   the records, settings or account screen closes the lesson's word look-up; a lesson that ends
//   with a saved record opens that record on the records screen (the root itself stops an input
//   test when a lesson gets under way);
// - the window's activation refreshes the course directory and, with a stored sign-in and no
//   update installing, retries the account, then synchronises the cloud records when the records
//   screen is shown by then;
// - the account button's texts: the account summary in the interface language.
//
// Main thread only. The root must outlive the controller.
class MainWindowController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composition root")
    Q_PROPERTY(tarvex::AccountViewModel *account READ account CONSTANT)
    // What the window's QML reads of the root: the update sheet's and menu's controller, the
    // service's web site that the sheet's "Website Downloads" opens, the start screen's draft,
    // and whether the end-lesson-and-quit alert is up.
    Q_PROPERTY(tarvex::UpdateController *updates READ updates CONSTANT)
    Q_PROPERTY(QUrl website READ website CONSTANT)
    Q_PROPERTY(tarvex::StartLessonDraft *startLessonDraft READ startLessonDraft CONSTANT)
    Q_PROPERTY(bool quitRequested READ quitRequested NOTIFY quitRequestedChanged)
    Q_PROPERTY(QString destination READ destination NOTIFY destinationChanged)
    Q_PROPERTY(bool lessonLayerShown READ lessonLayerShown NOTIFY destinationChanged)
    Q_PROPERTY(bool showsLessonScreen READ showsLessonScreen NOTIFY phaseChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY installingChanged)
    Q_PROPERTY(bool allowSourceSwitch READ allowSourceSwitch NOTIFY installingChanged)
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountChanged)
    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY accountChanged)
    Q_PROPERTY(QString accountAllowance READ accountAllowance NOTIFY accountChanged)
    Q_PROPERTY(QString accountInitial READ accountInitial NOTIFY accountChanged)
    Q_PROPERTY(QString accountAccessibleName READ accountAccessibleName NOTIFY accountChanged)

public:
    // `account`: the account screen's view model, or none where the screen is not shown.
    explicit MainWindowController(AppState &state, AccountViewModel *account = nullptr,
                                  QObject *parent = nullptr);
    ~MainWindowController() override;

    AccountViewModel *account() const { return m_account; }
    UpdateController *updates() const;
    // The service's origin: where a build can always be downloaded by hand.
    QUrl website() const;
    StartLessonDraft *startLessonDraft() const;
    bool quitRequested() const;

    // The destination's name ("classroom", "records", "settings", "account"), empty for none.
    QString destination() const;
    // Chooses a destination by name; an unknown name chooses none.
    Q_INVOKABLE void choose(const QString &destination);
    // The "Open Main Window" and "Settings…" commands: chooses `destination` when one is named,
    // then brings the main window to the front.
    Q_INVOKABLE void openMainWindow(const QString &destination = QString());

    bool lessonLayerShown() const;
    bool showsLessonScreen() const;
    bool installing() const;
    bool allowSourceSwitch() const { return !installing(); }

    QString accountName() const;
    QString accountLabel() const;
    QString accountAllowance() const;
    QString accountInitial() const;
    QString accountAccessibleName() const;

    // The first user-perceived character of `name` (a whole emoji or Han character), or nothing.
    static QString initial(const QString &name);

    // The window became the active one.
    Q_INVOKABLE void sceneActivated();

signals:
    void destinationChanged();
    void phaseChanged();
    void installingChanged();
    void accountChanged();
    void quitRequestedChanged();

private:
    void destinationHook();
    void completedRecordHook();
    AccountSummary summary() const;

    QPointer<AppState> m_state;
    QPointer<AccountViewModel> m_account;
};

} // namespace tarvex
