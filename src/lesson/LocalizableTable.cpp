#include "lesson/LocalizableTable.h"

#include <QTranslator>

// The tables are the only content of their library, which registers them as it is loaded. No
// program uses any other symbol of it, so a linker that leaves out the shared libraries a program
// uses nothing from (Debian's does so by default) would leave the tables out too. Registered by
// name here, where they are read, they are in every program that reads them, however it is linked.
static void initLocalizableResources()
{
    Q_INIT_RESOURCE(localizable);
}

namespace tarvex {

namespace {
const char *const tableContext = "Localizable";
}

LocalizableTable::LocalizableTable(const QString &path)
{
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(path))
        m_translator = std::move(translator);
}

LocalizableTable::~LocalizableTable() = default;

const LocalizableTable &LocalizableTable::bundled(InterfaceLanguage language)
{
    static const bool registered = [] {
        initLocalizableResources();
        return true;
    }();
    Q_UNUSED(registered);
    static const LocalizableTable english(bundledPath(InterfaceLanguage::english));
    static const LocalizableTable simplifiedChinese(
        bundledPath(InterfaceLanguage::simplifiedChinese));
    return language == InterfaceLanguage::english ? english : simplifiedChinese;
}

QString LocalizableTable::bundledPath(InterfaceLanguage language)
{
    // Qt's translation tooling writes locale names with "_", so "zh-Hans" is Localizable_zh_Hans.
    return QStringLiteral(":/i18n/Localizable_%1.qm")
        .arg(storedString(language).replace(QLatin1Char('-'), QLatin1Char('_')));
}

bool LocalizableTable::isEmpty() const
{
    return !m_translator || m_translator->isEmpty();
}

std::optional<QString> LocalizableTable::entry(const QString &key) const
{
    if (!m_translator)
        return std::nullopt;
    const QByteArray utf8 = key.toUtf8();
    QString found = m_translator->translate(tableContext, utf8.constData());
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

QString LocalizableTable::text(const QString &key) const
{
    return entry(key).value_or(key);
}

} // namespace tarvex
