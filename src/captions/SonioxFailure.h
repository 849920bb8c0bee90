#pragma once

#include "lesson/StoredEnum.h"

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
    // Declaration order is part of the contract: the raw values follow it.
    enum class Case {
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
    using enum Case;

    // Implicit, so that a case can be thrown and compared directly.
    SonioxFailure(Case value) : m_value(value) { }

    Case value() const { return m_value; }

    // The case name exactly as written above ("invalidPCM").
    QString rawValue() const;
    // Exact, case-sensitive; any other text is no failure.
    static std::optional<SonioxFailure> fromRawValue(QStringView text);

    const char *what() const noexcept override;

    friend bool operator==(const SonioxFailure &a, const SonioxFailure &b)
    {
        return a.m_value == b.m_value;
    }

private:
    Case m_value;
};

template <>
struct StoredEnum<SonioxFailure::Case>
{
    static constexpr std::array cases{
        std::pair{SonioxFailure::invalidCredential, "invalidCredential"},
        std::pair{SonioxFailure::expiredCredential, "expiredCredential"},
        std::pair{SonioxFailure::unsupportedLanguage, "unsupportedLanguage"},
        std::pair{SonioxFailure::authentication, "authentication"},
        std::pair{SonioxFailure::providerLimit, "providerLimit"},
        std::pair{SonioxFailure::providerFailure, "providerFailure"},
        std::pair{SonioxFailure::malformedResponse, "malformedResponse"},
        std::pair{SonioxFailure::messageLimit, "messageLimit"},
        std::pair{SonioxFailure::transport, "transport"},
        std::pair{SonioxFailure::earlyClose, "earlyClose"},
        std::pair{SonioxFailure::timeout, "timeout"},
        std::pair{SonioxFailure::sessionLimit, "sessionLimit"},
        std::pair{SonioxFailure::cancelled, "cancelled"},
        std::pair{SonioxFailure::invalidPCM, "invalidPCM"},
        std::pair{SonioxFailure::slowConsumer, "slowConsumer"},
        std::pair{SonioxFailure::contentLimit, "contentLimit"},
        std::pair{SonioxFailure::controlWaiting, "controlWaiting"},
    };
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
        return std::hash<int>()(static_cast<int>(failure.value()));
    }
};
