#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QMap>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>

namespace tarvex {

class FakeSecretServiceObjects;

// A Secret Service on the test's own session bus ("org.freedesktop.secrets"), with as much of
// org.freedesktop.Secret.Service, .Collection and .Item as libsecret's search, store and delete
// use: one default collection, never locked, plain sessions. It can hold its answers to searches
// for a while, as a service does while its unlock prompt is open. It serves on a connection and a
// thread of its own, as the desktop's service does in a process of its own: a client that blocks
// the test's main thread cannot stop it from answering.
class FakeSecretService
{
public:
    FakeSecretService();
    ~FakeSecretService();

    FakeSecretService(const FakeSecretService &) = delete;
    FakeSecretService &operator=(const FakeSecretService &) = delete;

    // Owns the service's name on the session bus.
    bool isServing() const { return m_serving; }

    // Answers each later search `milliseconds` of real time after it came; 0 answers at once.
    void holdSearches(int milliseconds);
    // Searches that came and have not been answered yet, and all that came.
    int heldSearches() const;
    int searches() const;
    // The secret of the one item whose attributes include all of `attributes`; none when no
    // item, or more than one, matches.
    std::optional<QByteArray> secret(const QMap<QString, QString> &attributes) const;

private:
    QThread m_thread;
    QDBusConnection m_bus;
    std::unique_ptr<FakeSecretServiceObjects> m_objects;
    bool m_serving = false;
};

} // namespace tarvex
