/*
 * Converts one owner's cloud bookkeeping to and from JSON. Loading takes stored bytes through the
 * strict parser into a reader, then fills the struct field by field; saving runs the same path
 * backwards. The two directions have to stay in step: a key added to only one of them is lost on
 * the next save or load. Optional members are left out of the JSON when unset, while the four
 * plain maps are written even when empty, because loading asks for them through the reader's
 * non-optional accessor.
 */
#include "cloud/CloudRecordState.h"

#include "support/StrictJson.h"

namespace tarvex {

namespace {

// The callback receives the enclosing reader and the key, not the raw value, so each value is
// fetched through the reader's typed accessors. Keys are copied as they stand; the form of an id
// is not checked here.
template <typename T, typename Read>
QMap<QString, T> readMap(const JsonObjectReader &object, Read read)
{
    QMap<QString, T> map;
    for (auto it = object.object().constBegin(); it != object.object().constEnd(); ++it)
        map.insert(it.key(), read(object, it.key()));
    return map;
}

QMap<QString, QString> readTextMap(const JsonObjectReader &object)
{
    return readMap<QString>(
        object, [](const JsonObjectReader &json, const QString &key) { return json.string(key); });
}

// An empty map gives an empty object, not an absent one. Whether a key appears at all is decided
// by the caller.
template <typename T, typename Write>
QJsonObject writeMap(const QMap<QString, T> &map, Write write)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), write(it.value()));
    return object;
}

QJsonObject writeTextMap(const QMap<QString, QString> &map)
{
    return writeMap(map, [](const QString &text) { return QJsonValue(text); });
}

} // namespace

CloudRecordState::PendingUpload
CloudRecordState::PendingUpload::fromJson(const JsonObjectReader &json)
{
    PendingUpload upload;
    upload.operation = json.string(QStringLiteral("operation"));
    upload.origin = json.string(QStringLiteral("origin"));
    upload.title = json.string(QStringLiteral("title"));
    upload.content = CloudContent::fromJson(json.object(QStringLiteral("content")));
    upload.courseId = json.optionalString(QStringLiteral("courseId"));
    return upload;
}

QJsonObject CloudRecordState::PendingUpload::toJson() const
{
    QJsonObject json{
        {QStringLiteral("operation"), operation},
        {QStringLiteral("origin"), origin},
        {QStringLiteral("title"), title},
        {QStringLiteral("content"), content.toJson()},
    };
    // An unset course is omitted, not written as null. A course that is set but empty is still
    // written.
    if (courseId)
        json.insert(QStringLiteral("courseId"), *courseId);
    return json;
}

CloudRecordState CloudRecordState::fromJson(const JsonObjectReader &json)
{
    CloudRecordState state;
    // A missing key leaves the optional unset, while an empty object gives a set, empty map. Both
    // mean nothing pending, yet they compare unequal under the defaulted operator==, so the
    // difference is kept through loading and saving.
    if (const auto uploads = json.optionalObject(QStringLiteral("uploads"))) {
        state.uploads = readMap<PendingUpload>(
            *uploads, [](const JsonObjectReader &object, const QString &key) {
                return PendingUpload::fromJson(object.object(key));
            });
    }
    if (const auto deletions = json.optionalObject(QStringLiteral("deletions")))
        state.deletions = readTextMap(*deletions);
    state.cursor = json.optionalString(QStringLiteral("cursor"));
    state.metadata =
        readMap<CloudRecordMetadata>(json.object(QStringLiteral("metadata")),
                                     [](const JsonObjectReader &object, const QString &key) {
                                         return CloudRecordMetadata::fromJson(object.object(key));
                                     });
    state.origins = readTextMap(json.object(QStringLiteral("origins")));
    state.bindings = readTextMap(json.object(QStringLiteral("bindings")));
    state.caches = readMap<CloudContent>(json.object(QStringLiteral("caches")),
                                         [](const JsonObjectReader &object, const QString &key) {
                                             return CloudContent::fromJson(object.object(key));
                                         });
    return state;
}

QJsonObject CloudRecordState::toJson() const
{
    QJsonObject json{
        {QStringLiteral("metadata"),
         writeMap(metadata, [](const CloudRecordMetadata &value) { return value.toJson(); })},
        {QStringLiteral("origins"), writeTextMap(origins)},
        {QStringLiteral("bindings"), writeTextMap(bindings)},
        {QStringLiteral("caches"),
         writeMap(caches, [](const CloudContent &value) { return value.toJson(); })},
    };
    // Tests presence, not emptiness: a set but empty map is written as {}.
    if (uploads)
        json.insert(QStringLiteral("uploads"),
                    writeMap(*uploads, [](const PendingUpload &value) { return value.toJson(); }));
    if (deletions)
        json.insert(QStringLiteral("deletions"), writeTextMap(*deletions));
    if (cursor)
        json.insert(QStringLiteral("cursor"), *cursor);
    return json;
}

// No failure is caught here, so it reaches the caller. The state is built in a local and returned
// whole, so a caller that assigns the result keeps its old state when this throws.
CloudRecordState CloudRecordState::fromStored(const QByteArray &bytes)
{
    return fromJson(JsonObjectReader(StrictJson::parseObject(bytes)));
}

QByteArray CloudRecordState::toStored() const
{
    return StrictJson::write(toJson());
}

} // namespace tarvex
