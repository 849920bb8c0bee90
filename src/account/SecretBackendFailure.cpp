/*
 * Holds the reason twice, so what() points at bytes the exception owns.
 */
#include "account/SecretBackendFailure.h"

namespace tarvex {

SecretBackendFailure::SecretBackendFailure(const QString &reason)
    : m_reason(reason), m_what(reason.toUtf8())
{ }

} // namespace tarvex
