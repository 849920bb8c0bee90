/*
 * Serves an in-memory secret store over D-Bus, so that a client library can search, store, read
 * and delete items as it would on a desktop. FakeSecretService opens its own bus connection, gives
 * one virtual object the whole tree below the root path, moves that object to a thread and claims
 * the service name last. Calls arrive in handleMessage, which picks a branch by path, interface
 * and member, builds the reply under the mutex and sends it after unlocking. A held search has its
 * reply built on arrival and sent later by a timer. The test's own questions are direct calls that
 * take the same mutex.
 */
#include "support/FakeSecretService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QList>
#include <QTimer>

#include <mutex>

namespace {

// A secret as the Secret Service passes it: (session, parameters, value, content type).
struct SecretStruct
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// Writes one D-Bus structure with the signature (oayays). The fields carry no names on the wire,
// so their order must match the reading operator below.
QDBusArgument &operator<<(QDBusArgument &argument, const SecretStruct &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SecretStruct &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

using SecretAttributes = QMap<QString, QString>;
using SecretsByItem = QMap<QDBusObjectPath, SecretStruct>;

// Lets the two types travel in a QVariant. The macro specializes a template of Qt's, so it stands
// at global scope, outside both namespaces.
Q_DECLARE_METATYPE(SecretStruct)
Q_DECLARE_METATYPE(SecretsByItem)

namespace tarvex {

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.secrets");
const QString root = QStringLiteral("/org/freedesktop/secrets");
const QString collectionPath = QStringLiteral("/org/freedesktop/secrets/collection/login");
// A second path to the same collection: CreateItem and property reads accept either, but new items
// get paths under collectionPath.
const QString defaultAlias = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

// The objects under /org/freedesktop/secrets, answered message by message. Reached from the bus's
// thread and the service's own thread, and asked by the test's: its state is behind one lock.
class FakeSecretServiceObjects final : public QDBusVirtualObject
{
public:
    struct Item
    {
        SecretAttributes attributes;
        QString label;
        QByteArray secret;
    };

    QString introspect(const QString &) const override { return {}; }

    // Returns true for unknown calls too, because each way through sends or schedules a reply;
    // false would have Qt answer with an error of its own.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString path = message.path();
        const QString interface = message.interface();
        const QString member = message.member();
        // A unique_lock, since both ways out release it before the function ends.
        std::unique_lock lock(m_mutex);
        QDBusMessage reply;
        if (interface == propertiesInterface) {
            reply = properties(message, path);
        } else if (path == root && member == u"OpenSession") {
            // Only plain sessions: libsecret asks for an encrypted one first and falls back.
            if (message.arguments().value(0).toString() != u"plain")
                reply = message.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                    QStringLiteral("only plain sessions"));
            else
                reply = message.createReply(
                    {QVariant::fromValue(QDBusVariant(QString())),
                     QVariant::fromValue(QDBusObjectPath(root + QStringLiteral("/session/") +
                                                         QString::number(++m_sessions)))});
        } else if (path == root && member == u"SearchItems") {
            // The answer is settled on arrival: an item stored while the search is held does not
            // appear in it. The second list is for locked items and stays empty.
            reply =
                message.createReply({QVariant::fromValue(matching(message.arguments().value(0))),
                                     QVariant::fromValue(QList<QDBusObjectPath>())});
            ++m_searches;
            if (m_searchDelay > 0) {
                ++m_held;
                // Copied while the lock is held, because holdSearches may change the member once
                // it is released. A search already waiting keeps the delay it came with.
                const int delay = m_searchDelay;
                lock.unlock();
                // The bus hands the message over on a thread of its own: the wait is timed on the
                // service's.
                QMetaObject::invokeMethod(this, [this, reply, connection, delay] {
                    // With this object as the timer's context, the reply is dropped if the object
                    // is destroyed first.
                    QTimer::singleShot(delay, this, [this, reply, connection] {
                        {
                            // The count falls before the reply leaves, so a client that has its
                            // answer no longer finds that search counted as held. The inner block
                            // frees the mutex before the send.
                            const std::lock_guard later(m_mutex);
                            --m_held;
                        }
                        connection.send(reply);
                    });
                });
                // Leaves before the common ending, which would send a second reply and unlock a
                // lock no longer owned, and that throws.
                return true;
            }
        } else if (path == root && member == u"Unlock") {
            // Reports all the paths asked for as unlocked without looking them up. The path "/" is
            // the protocol's way to say that no prompt is needed.
            reply =
                message.createReply({QVariant::fromValue(qdbus_cast<QList<QDBusObjectPath>>(
                                         message.arguments().value(0))),
                                     QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
        } else if (path == root && member == u"GetSecrets") {
            SecretsByItem secrets;
            for (const QDBusObjectPath &item :
                 qdbus_cast<QList<QDBusObjectPath>>(message.arguments().value(0))) {
                // Unknown paths are left out instead of failing the call: asked for items 1 and 9
                // when only 1 exists, the reply holds one secret.
                if (m_items.contains(item.path()))
                    secrets.insert(item, secretOf(item.path(), message.arguments().value(1)));
            }
            reply = message.createReply(QVariant::fromValue(secrets));
        } else if (path == root && member == u"ReadAlias") {
            // The alias asked for is not looked at; whatever the name, the answer is the one
            // collection.
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(collectionPath)));
        } else if ((path == collectionPath || path == defaultAlias) && member == u"CreateItem") {
            reply = createItem(message);
        } else if (m_items.contains(path) && member == u"GetSecret") {
            reply = message.createReply(
                QVariant::fromValue(secretOf(path, message.arguments().value(0))));
        } else if (m_items.contains(path) && member == u"Delete") {
            // Later calls to this path no longer pass the contains checks and end in the
            // UnknownMethod error.
            m_items.remove(path);
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))));
        } else if (path.startsWith(root + QStringLiteral("/session/")) && member == u"Close") {
            // Sessions are numbered but not recorded, so closing one changes no state and a path
            // that was never opened closes just as well.
            reply = message.createReply();
        } else {
            reply = message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                QStringLiteral("%1.%2 on %3").arg(interface, member, path));
        }
        lock.unlock();
        connection.send(reply);
        return true;
    }

    void holdSearches(int milliseconds)
    {
        const std::lock_guard lock(m_mutex);
        m_searchDelay = milliseconds;
    }
    int held() const
    {
        const std::lock_guard lock(m_mutex);
        return m_held;
    }
    int searches() const
    {
        const std::lock_guard lock(m_mutex);
        return m_searches;
    }
    // Stops at a second match instead of picking one. If two items have service=a and one of them
    // also has user=b, asking for service=a gives nothing, while asking for both gives that one's
    // secret. With no attributes asked for, each item matches, so there is a result only when
    // exactly one is stored.
    std::optional<QByteArray> secret(const SecretAttributes &attributes) const
    {
        const std::lock_guard lock(m_mutex);
        std::optional<QByteArray> found;
        for (const Item &item : m_items) {
            if (includes(item.attributes, attributes)) {
                if (found)
                    return std::nullopt;
                found = item.secret;
            }
        }
        return found;
    }

private:
    // Attributes the item has beyond the wanted ones do not matter. A missing key reads as an
    // empty string, so wanting an empty value also matches an item without that key.
    static bool includes(const SecretAttributes &attributes, const SecretAttributes &wanted)
    {
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
            if (attributes.value(it.key()) != it.value())
                return false;
        }
        return true;
    }

    QList<QDBusObjectPath> matching(const QVariant &argument) const
    {
        const auto wanted = qdbus_cast<SecretAttributes>(argument);
        QList<QDBusObjectPath> found;
        // The map sorts paths as text, so the item numbered 10 is listed before the one numbered
        // 2.
        for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
            if (includes(it->attributes, wanted))
                found.append(QDBusObjectPath(it.key()));
        }
        return found;
    }

    // Echoes the caller's session and leaves the parameters empty, since a plain session has no
    // cipher to describe. An unknown item would give an empty secret, so callers check that it
    // exists first.
    SecretStruct secretOf(const QString &item, const QVariant &session) const
    {
        return SecretStruct{qdbus_cast<QDBusObjectPath>(session),
                            {},
                            m_items.value(item).secret,
                            QStringLiteral("text/plain")};
    }

    // Stores a new item or, when asked to replace, overwrites the one with exactly the same
    // attributes under its old path. Unlike a search, a partial match is not enough here.
    QDBusMessage createItem(const QDBusMessage &message)
    {
        const QVariantMap properties = qdbus_cast<QVariantMap>(message.arguments().value(0));
        const auto secret = qdbus_cast<SecretStruct>(message.arguments().value(1));
        const bool replace = message.arguments().value(2).toBool();
        // Of the secret structure only the value is kept; reads report text/plain whatever content
        // type was stored.
        Item item{qdbus_cast<SecretAttributes>(
                      properties.value(itemInterface + QStringLiteral(".Attributes"))),
                  properties.value(itemInterface + QStringLiteral(".Label")).toString(),
                  secret.value};
        QString path;
        // Without replace the loop ends at once and the path stays empty. There is no break, so
        // among several equal items, which storing without replace can create, the last in path
        // order is overwritten and the others remain.
        for (auto it = m_items.cbegin(); replace && it != m_items.cend(); ++it) {
            if (it->attributes == item.attributes)
                path = it.key();
        }
        // The counter only rises, so a deleted item's path is not given out again: after items 1
        // and 2, deleting 2 and storing another gives 3.
        if (path.isEmpty())
            path = collectionPath + u'/' + QString::number(++m_lastItem);
        m_items.insert(path, item);
        return message.createReply({QVariant::fromValue(QDBusObjectPath(path)),
                                    QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
    }

    // Get and GetAll of the service's, the collection's and the items' properties.
    QDBusMessage properties(const QDBusMessage &message, const QString &path) const
    {
        // Both Get and GetAll carry the interface name as their first argument; it has to suit the
        // path, or the call ends in UnknownInterface.
        const QString asked = message.arguments().value(0).toString();
        QVariantMap values;
        if (path == root && asked == serviceInterface) {
            values.insert(QStringLiteral("Collections"), QVariant::fromValue(QList<QDBusObjectPath>{
                                                             QDBusObjectPath(collectionPath)}));
        } else if ((path == collectionPath || path == defaultAlias) &&
                   asked == collectionInterface) {
            QList<QDBusObjectPath> items;
            for (const QString &item : m_items.keys())
                items.append(QDBusObjectPath(item));
            values.insert(QStringLiteral("Items"), QVariant::fromValue(items));
            values.insert(QStringLiteral("Label"), QStringLiteral("Login"));
            values.insert(QStringLiteral("Locked"), false);
            // The protocol types these times as unsigned 64-bit, hence the cast; a plain 0 would
            // go out as a 32-bit integer.
            values.insert(QStringLiteral("Created"), QVariant::fromValue(qulonglong(0)));
            values.insert(QStringLiteral("Modified"), QVariant::fromValue(qulonglong(0)));
        } else if (m_items.contains(path) && asked == itemInterface) {
            // On a const map this operator returns a copy, which the reference keeps alive until
            // the branch ends.
            const Item &item = m_items[path];
            values.insert(QStringLiteral("Locked"), false);
            values.insert(QStringLiteral("Attributes"), QVariant::fromValue(item.attributes));
            values.insert(QStringLiteral("Label"), item.label);
            values.insert(QStringLiteral("Created"), QVariant::fromValue(qulonglong(0)));
            values.insert(QStringLiteral("Modified"), QVariant::fromValue(qulonglong(0)));
        } else {
            return message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), asked);
        }
        if (message.member() == u"GetAll")
            return message.createReply(QVariant(values));
        const QString name = message.arguments().value(1).toString();
        if (!values.contains(name))
            return message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), name);
        // Get answers with a D-Bus variant around the value, while GetAll above sends the map
        // itself.
        return message.createReply(QVariant::fromValue(QDBusVariant(values.value(name))));
    }

    // Guards the fields below; mutable so that the const questions can lock it.
    mutable std::mutex m_mutex;
    // Keyed by the item's full object path, which lets handleMessage look a message's path up
    // directly.
    QMap<QString, Item> m_items;
    int m_lastItem = 0;
    int m_sessions = 0;
    int m_searchDelay = 0;
    int m_held = 0;
    int m_searches = 0;
};

// The named connection is separate from the one QDBusConnection::sessionBus() shares. The name is
// claimed last, so a client that sees it on the bus finds the objects already registered and their
// thread started.
FakeSecretService::FakeSecretService()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                          QStringLiteral("fake-secret-service"))),
      m_objects(std::make_unique<FakeSecretServiceObjects>())
{
    // Qt D-Bus can marshal these types only once they are registered, so this comes before the
    // first message can arrive.
    qDBusRegisterMetaType<SecretStruct>();
    qDBusRegisterMetaType<SecretAttributes>();
    qDBusRegisterMetaType<SecretsByItem>();
    // Registered before it moves: the bus gives the objects a helper of their own, which moves
    // with them.
    m_serving = m_bus.isConnected() &&
                m_bus.registerVirtualObject(root, m_objects.get(), QDBusConnection::SubPath);
    m_thread.setObjectName(QStringLiteral("fake secret service"));
    // An object can be moved only from the thread it lives in, which is still the constructor's
    // here.
    m_objects->moveToThread(&m_thread);
    m_thread.start();
    m_serving = m_serving && m_bus.registerService(serviceName);
}

// Withdraws the name and the objects before the thread stops. The wait matters because destroying
// a running QThread aborts the program, and because the objects are freed only after this body,
// when their thread no longer runs. A search still held by then goes unanswered.
FakeSecretService::~FakeSecretService()
{
    m_bus.unregisterService(serviceName);
    m_bus.unregisterObject(root, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(m_bus.name());
    m_thread.quit();
    m_thread.wait();
}

void FakeSecretService::holdSearches(int milliseconds)
{
    m_objects->holdSearches(milliseconds);
}

int FakeSecretService::heldSearches() const
{
    return m_objects->held();
}

int FakeSecretService::searches() const
{
    return m_objects->searches();
}

std::optional<QByteArray> FakeSecretService::secret(const QMap<QString, QString> &attributes) const
{
    return m_objects->secret(attributes);
}

} // namespace tarvex
