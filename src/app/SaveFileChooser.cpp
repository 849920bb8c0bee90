/*
 * Asks the user where to save a file and returns the choice as an awaitable task. choose() tries
 * the desktop portal over D-Bus first and turns to Qt's dialog only when the portal is
 * unavailable; a cancel or a failure there is final. The structures and stream operators at the
 * top give the portal's file filters their wire form.
 */
#include "app/SaveFileChooser.h"

#include "app/FileDialogLocaleModel.h"
#include "support/MainWindowBridge.h"
#include "support/PortalRequest.h"
#include "support/async/AwaitSignal.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QFileDialog>
#include <QGuiApplication>
#include <QWindow>

#include <memory>

namespace {

// The portal's file kinds: a name and its patterns, each (0, glob) or (1, MIME type).
struct PortalPattern
{
    uint kind = 0;
    QString pattern;
};
struct PortalFilter
{
    QString name;
    QList<PortalPattern> patterns;
};

// Writes the D-Bus structure (us). The field order is the wire format, so this operator and its
// reader below must change together.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalPattern &pattern)
{
    argument.beginStructure();
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalPattern &pattern)
{
    argument.beginStructure();
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}

// Writes (sa(us)): the name, then the array of patterns, each through the operator above.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalFilter &filter)
{
    argument.beginStructure();
    argument << filter.name << filter.patterns;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalFilter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.patterns;
    argument.endStructure();
    return argument;
}

} // namespace

// Declared at global scope, as the macro requires, and before QVariant::fromValue() first uses the
// types.
Q_DECLARE_METATYPE(PortalPattern)
Q_DECLARE_METATYPE(PortalFilter)

namespace tarvex {

namespace {

QWindow *mainWindow()
{
    // Null when no window is set or the object is not a QWindow; both callers accept that.
    return qobject_cast<QWindow *>(MainWindowBridge::shared().window());
}

quintptr x11Window(QWindow *window)
{
    // Only on xcb is winId() an X11 window number. Zero stands for no parent.
    return window && QGuiApplication::platformName() == QLatin1String("xcb") ? window->winId() : 0;
}

} // namespace

SaveFileChooser::SaveFileChooser(QDBusConnection bus) : m_bus(std::move(bus))
{
    // Qt D-Bus can only marshal custom types it has been told of, lists included. The static
    // initialiser does this once per process, before the first call through any chooser.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalPattern>();
        qDBusRegisterMetaType<QList<PortalPattern>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    Q_UNUSED(registered);
}

Task<SaveFileChoice> SaveFileChooser::choose(SaveFileRequest request) const
{
    // A missing portal and a cancelled dialog both come back as an empty choice; this flag alone
    // tells them apart, and keeps a cancel from opening a second dialog.
    bool unavailable = false;
    // The request is passed by reference, which holds because this frame keeps it alive across the
    // wait. It is moved away only after the portal is done.
    const SaveFileChoice chosen = co_await throughPortal(request, unavailable);
    if (!unavailable)
        co_return chosen;
    co_return co_await throughQt(std::move(request));
}

Task<SaveFileChoice> SaveFileChooser::throughPortal(const SaveFileRequest &request,
                                                    bool &unavailable) const
{
    // Kind 0 marks a glob: the name "Text" with the pattern "*.txt" becomes ("Text", [(0,
    // "*.txt")]).
    const PortalFilter filter{request.filterName, {PortalPattern{0, request.pattern}}};
    QByteArray folder = QFile::encodeName(request.folder.toLocalFile());
    // The portal reads the folder as a path of bytes ending in a NUL.
    folder.append('\0');
    // The current filter is the same value as the one entry in the list, so the dialog starts with
    // it selected.
    const QVariantMap options{
        {QStringLiteral("modal"), true},
        {QStringLiteral("current_name"), request.fileName},
        {QStringLiteral("current_folder"), folder},
        {QStringLiteral("filters"), QVariant::fromValue(QList<PortalFilter>{filter})},
        {QStringLiteral("current_filter"), QVariant::fromValue(filter)},
    };
    // (Named first: g++ 12 cannot take a string literal's array inside a co_await's arguments.)
    const QString interface = QStringLiteral("org.freedesktop.portal.FileChooser");
    const QString method = QStringLiteral("SaveFile");
    const QVariantList arguments{PortalRequest::parentWindow(x11Window(mainWindow())),
                                 request.title};
    const PortalRequest::Answer answer =
        co_await PortalRequest::call(m_bus, interface, method, arguments, options);
    switch (answer.outcome) {
    // The one outcome that sends choose() on to Qt's dialog.
    case PortalRequest::Outcome::unavailable:
        unavailable = true;
        co_return SaveFileChoice{};
    case PortalRequest::Outcome::cancelled:
        co_return SaveFileChoice{};
    case PortalRequest::Outcome::failed:
        co_return SaveFileChoice{SaveFileChoice::Outcome::failed, {}};
    case PortalRequest::Outcome::success:
        break;
    }
    // With no address in the answer, value(0) gives an empty string, whose URL is not a local
    // file, so the check below reports a failure.
    const QUrl file(answer.results.value(QStringLiteral("uris")).toStringList().value(0));
    // Only a local file can be written; anything else the portal names is a failure to save.
    if (!file.isLocalFile())
        co_return SaveFileChoice{SaveFileChoice::Outcome::failed, {}};
    co_return SaveFileChoice{SaveFileChoice::Outcome::chosen, file};
}

Task<SaveFileChoice> SaveFileChooser::throughQt(SaveFileRequest request)
{
    // The dialog goes with this frame, however the wait ends.
    auto dialog =
        std::make_unique<QFileDialog>(nullptr, request.title, request.folder.toLocalFile());
    dialog->setObjectName(QStringLiteral("saveFileDialog"));
    // The portal was asked already; what is left is Qt's own dialog.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Save mode with AnyFile lets the user name a file that does not exist yet.
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Qt reads the patterns from the parentheses: "Text" and "*.txt" make "Text (*.txt)".
    dialog->setNameFilter(request.filterName + QStringLiteral(" (") + request.pattern + u')');
    // Added when the user types a name without a suffix.
    dialog->setDefaultSuffix(request.suffix);
    // Its list's sizes and dates in the interface language, as its texts are.
    FileDialogLocaleModel::install(*dialog);
    dialog->selectFile(request.fileName);
    if (QWindow *parent = mainWindow()) {
        // Called for its effect: it creates the native window, without which windowHandle() would
        // be null on the next line.
        dialog->winId();
        dialog->windowHandle()->setTransientParent(parent);
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    // Unlike exec(), open() returns at once, so the main loop keeps running while this coroutine
    // waits for the dialog to finish.
    dialog->open();
    const int result = co_await awaitSignal(dialog.get(), &QDialog::finished);
    const QList<QUrl> files = dialog->selectedUrls();
    // The empty check also guards first() below.
    if (result != QDialog::Accepted || files.isEmpty())
        co_return SaveFileChoice{};
    co_return SaveFileChoice{SaveFileChoice::Outcome::chosen, files.first()};
}

} // namespace tarvex
