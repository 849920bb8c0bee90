#pragma once

#include "support/LinkOpener.h"

#include <QList>
#include <QUrl>

namespace tarvex {

// A browser that records the addresses it is asked to open and answers with `accepts`.
struct OpenedLinks
{
    QList<QUrl> opened;
    bool accepts = true;

    OpenLink opener()
    {
        return [this](QUrl url) {
            opened.append(url);
            return answer(accepts);
        };
    }

    // A browser's answer that is there at once.
    static Task<bool> answer(bool accepted) { co_return accepted; }
};

} // namespace tarvex
