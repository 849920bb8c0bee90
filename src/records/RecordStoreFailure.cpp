/*
 * Keeps the message also as UTF-8, so that what() can return a pointer that lives as long as the
 * exception.
 */
#include "records/RecordStoreFailure.h"

namespace tarvex {

RecordStoreFailure::RecordStoreFailure(const QString &message)
    : m_message(message), m_what(message.toStdString())
{ }

} // namespace tarvex
