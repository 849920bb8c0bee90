#pragma once

#include "support/async/Task.h"
#include "views/captions/DictDefinition.h"
#include "views/captions/DictServerAddress.h"

#include <QList>
#include <QObject>

namespace tarvex {

class Clock;

// Asks a dictionary server (the DICT protocol, RFC 2229) for the definitions of one word, in
// every database it serves. Each look-up opens its own connection on the main thread and ends it
// when the answer is complete. The server's answer is read strictly (CRLF lines, UTF-8, status
// codes and the promised number of definitions) and only up to a size cap; the word is sent as
// one quoted word and can never become a command.
class DictClient : public QObject
{
    Q_OBJECT
public:
    // How long a look-up may take from connecting to the last line, in seconds.
    static constexpr double timeout = 5;
    // The most bytes of one answer read before giving up.
    static constexpr qint64 maximumReplySize = 256 * 1024;
    // The longest word sent, in UTF-16 code units.
    static constexpr qsizetype maximumWordLength = 200;

    // `clock` must outlive the client; the time-out runs on it.
    DictClient(DictServerAddress address, Clock &clock, QObject *parent = nullptr);

    const DictServerAddress &address() const { return m_address; }

    // The definitions of `word`, empty when the server has none. Throws DictFailure.
    Task<QList<DictDefinition>> define(QString word);

    // Whether `word` may be sent: valid text, not empty, not too long, no control or
    // line-separator character.
    static bool isSendable(const QString &word);

private:
    DictServerAddress m_address;
    Clock &m_clock;
};

} // namespace tarvex
