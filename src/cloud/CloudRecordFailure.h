#pragma once

#include "cloud/CloudRecordMetadata.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace tarvex {

class JsonObjectReader;

// The record API's failure document, and the error the records client raises with it.
class CloudRecordFailure : public std::exception
{
public:
    // The code the client uses when a failure body does not read, or a successful reply's
    // envelope status is not "ready".
    static QString unavailableCode() { return QStringLiteral("RECORDS_UNAVAILABLE"); }

    explicit CloudRecordFailure(QString code,
                                std::optional<CloudRecordMetadata> current = std::nullopt);

    // Throws StrictJsonError when "code" is missing or "current" is present but not a
    // readable metadata object.
    static CloudRecordFailure fromJson(const JsonObjectReader &json);

    const QString &code() const { return m_code; }
    // The service's current metadata of the record, sent with a revision conflict.
    const std::optional<CloudRecordMetadata> &current() const { return m_current; }
    // The text key of the message the records screen shows for the code.
    QString message() const;

    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    std::optional<CloudRecordMetadata> m_current;
    QByteArray m_what;
};

} // namespace tarvex
