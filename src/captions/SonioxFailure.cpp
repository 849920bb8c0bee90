#include "captions/SonioxFailure.h"

#include <QLatin1StringView>

#include <array>
#include <utility>

namespace tarvex {

namespace {

constexpr std::array names{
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

} // namespace

QString SonioxFailure::rawValue() const
{
    return QString::fromLatin1(what());
}

std::optional<SonioxFailure> SonioxFailure::fromRawValue(QStringView text)
{
    for (const auto &[value, name] : names) {
        if (text == QLatin1StringView(name))
            return SonioxFailure(value);
    }
    return std::nullopt;
}

QList<SonioxFailure::Case> SonioxFailure::allCases()
{
    QList<Case> cases;
    for (const auto &entry : names)
        cases.append(entry.first);
    return cases;
}

const char *SonioxFailure::what() const noexcept
{
    for (const auto &[value, name] : names) {
        if (value == m_value)
            return name;
    }
    return "";
}

} // namespace tarvex
