#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>

namespace tarvex {

// Everything that can go wrong between the client and the speech service. It carries no detail
// beyond its case, so it can be shown or compared without leaking what the service sent.
class SonioxFailure : public std::exception
{
public:
    // Declaration order is part of the contract: the raw values below follow it.
    enum Case {
        invalidCredential,
        expiredCredential,
        unsupportedLanguage,
        authentication,
        providerLimit,
        providerFailure,
        malformedResponse,
        messageLimit,
        transport,
        earlyClose,
        timeout,
        sessionLimit,
        cancelled,
        invalidPCM,
        slowConsumer,
        contentLimit,
        controlWaiting,
    };

    SonioxFailure(Case value) : m_value(value) {}

    Case value() const { return m_value; }

    // The case name exactly as written above ("invalidPCM").
    QString rawValue() const;
    // Exact, case-sensitive; any other text is no failure.
    static std::optional<SonioxFailure> fromRawValue(QStringView text);
    static QList<Case> allCases();

    const char *what() const noexcept override;

    friend bool operator==(const SonioxFailure &a, const SonioxFailure &b)
    {
        return a.m_value == b.m_value;
    }

private:
    Case m_value;
};

inline size_t qHash(const SonioxFailure &failure, size_t seed = 0)
{
    return ::qHash(static_cast<int>(failure.value()), seed);
}

} // namespace tarvex

template <>
struct std::hash<tarvex::SonioxFailure>
{
    size_t operator()(const tarvex::SonioxFailure &failure) const noexcept
    {
        return std::hash<int>()(failure.value());
    }
};
