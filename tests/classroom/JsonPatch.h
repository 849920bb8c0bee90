#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace tarvex::test {

// One change to a JSON document: the member at a dotted path ("classroom.owner.kind") takes
// `value`, or goes away when `value` is undefined.
struct JsonPatch
{
    QString path;
    QJsonValue value = QJsonValue(QJsonValue::Undefined);
};

using JsonPatches = QList<JsonPatch>;

inline void applyPatch(QJsonObject &object, QStringList path, const QJsonValue &value)
{
    const QString key = path.takeFirst();
    if (path.isEmpty()) {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        return;
    }
    QJsonObject inner = object.value(key).toObject();
    applyPatch(inner, path, value);
    object.insert(key, inner);
}

inline QJsonObject patched(QJsonObject object, const JsonPatches &patches)
{
    for (const JsonPatch &patch : patches)
        applyPatch(object, patch.path.split(QLatin1Char('.')), patch.value);
    return object;
}

// A number written exactly as `text`, for numbers a double cannot carry ("0.99999999999999999"):
// the patch holds a marker string that `asWritten` turns back into the text.
inline QJsonValue numberAsWritten(const QString &text)
{
    return QStringLiteral("\u0001number:") + text;
}

// `json` with every marker of numberAsWritten replaced by its number.
inline QByteArray asWritten(QByteArray json)
{
    static const QRegularExpression marker(QStringLiteral("\"\\\\u0001number:([^\"]*)\""));
    return QString::fromUtf8(json).replace(marker, QStringLiteral("\\1")).toUtf8();
}

} // namespace tarvex::test

Q_DECLARE_METATYPE(tarvex::test::JsonPatches)
