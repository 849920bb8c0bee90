// libsecret pulls in GIO, whose headers use "signals" as a name; they come before any Qt header
// that could define it as a keyword.
#include <libsecret/secret.h>

#include "account/SecretServiceBackend.h"

#include "account/SecretBackendFailure.h"

#include <memory>

namespace tarvex {

namespace {

const SecretSchema *schema()
{
    static const SecretSchema value{
        "app.tarvex.desktop.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &value;
}

struct GErrorFree
{
    void operator()(GError *error) const { g_error_free(error); }
};
struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GHashTableUnref
{
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref
{
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};

using ServicePointer = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPointer = std::unique_ptr<GHashTable, GHashTableUnref>;
using ValuePointer = std::unique_ptr<SecretValue, SecretValueUnref>;

// Throws when `error` was set, with the operation and libsecret's message (which holds no
// secret: it is about the bus, the collection or the prompt).
void check(GError *error, const char *operation)
{
    if (!error)
        return;
    const std::unique_ptr<GError, GErrorFree> owned(error);
    throw SecretBackendFailure(QLatin1String(operation) + QStringLiteral(": ") +
                               QString::fromUtf8(error->message));
}

ServicePointer connect()
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    check(error, "connecting to the Secret Service");
    if (!service)
        throw SecretBackendFailure(QStringLiteral("connecting to the Secret Service: no service"));
    return ServicePointer(service);
}

AttributesPointer attributes(const QString &service, const QString &account)
{
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    return AttributesPointer(secret_attributes_build(schema(), "service", serviceText.constData(),
                                                     "account", accountText.constData(), nullptr));
}

// The matching items, unlocked where the service could unlock them, secrets loaded. The list
// owns its items.
class Items
{
public:
    Items(SecretService *service, GHashTable *attributes, SecretSearchFlags flags)
    {
        GError *error = nullptr;
        m_list = secret_service_search_sync(
            service, schema(), attributes,
            SecretSearchFlags(flags | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
            &error);
        check(error, "searching the Secret Service");
        // An item still locked after the search asked to unlock it means a locked collection or a
        // refused prompt. Reading it as "no item" would sign the user out, or make a second one.
        for (GList *node = m_list; node; node = node->next) {
            if (secret_item_get_locked(static_cast<SecretItem *>(node->data))) {
                free();
                throw SecretBackendFailure(QStringLiteral("the item's collection stays locked"));
            }
        }
    }
    ~Items() { free(); }
    Items(const Items &) = delete;
    Items &operator=(const Items &) = delete;

    GList *list() const { return m_list; }

private:
    void free()
    {
        g_list_free_full(m_list, g_object_unref);
        m_list = nullptr;
    }

    GList *m_list = nullptr;
};

} // namespace

std::optional<QByteArray> SecretServiceBackend::read(const QString &service, const QString &account)
{
    const ServicePointer connection = connect();
    const AttributesPointer query = attributes(service, account);
    const Items items(connection.get(), query.get(), SECRET_SEARCH_NONE);
    if (!items.list())
        return std::nullopt;
    const ValuePointer value(secret_item_get_secret(static_cast<SecretItem *>(items.list()->data)));
    if (!value)
        throw SecretBackendFailure(QStringLiteral("the item's secret could not be loaded"));
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    return QByteArray(bytes, qsizetype(length));
}

void SecretServiceBackend::write(const QString &service, const QString &account,
                                 const QByteArray &secret)
{
    const ServicePointer connection = connect();
    const AttributesPointer query = attributes(service, account);
    const ValuePointer value(secret_value_new(secret.constData(), secret.size(), "text/plain"));
    const QByteArray label = QStringLiteral("Tarvex sign-in (%1)").arg(account).toUtf8();
    GError *error = nullptr;
    // Storing replaces an item with the same attributes in the collection instead of adding a
    // second one.
    const gboolean stored = secret_service_store_sync(connection.get(), schema(), query.get(),
                                                      SECRET_COLLECTION_DEFAULT, label.constData(),
                                                      value.get(), nullptr, &error);
    check(error, "storing in the Secret Service");
    // libsecret may answer FALSE without saying why (a prompt that ended without storing): the
    // secret is not kept, and the caller must not be told it is.
    if (!stored)
        throw SecretBackendFailure(QStringLiteral("storing in the Secret Service: not stored"));
}

void SecretServiceBackend::remove(const QString &service, const QString &account)
{
    const ServicePointer connection = connect();
    const AttributesPointer query = attributes(service, account);
    const Items items(connection.get(), query.get(), SECRET_SEARCH_ALL);
    for (GList *node = items.list(); node; node = node->next) {
        GError *error = nullptr;
        const gboolean deleted =
            secret_item_delete_sync(static_cast<SecretItem *>(node->data), nullptr, &error);
        check(error, "deleting from the Secret Service");
        // As with storing, FALSE may come without a reason; the item is still there then.
        if (!deleted)
            throw SecretBackendFailure(
                QStringLiteral("deleting from the Secret Service: not deleted"));
    }
}

} // namespace tarvex
