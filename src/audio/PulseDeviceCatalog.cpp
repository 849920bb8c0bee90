#include "audio/PulseDeviceCatalog.h"

#include "audio/PulseSourceDirectory.h"
#include "support/async/MainExecutor.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace tarvex {

PulseDeviceCatalog::PulseDeviceCatalog()
    : PulseDeviceCatalog(std::make_unique<PulseSourceDirectory>(), mainExecutor())
{ }

PulseDeviceCatalog::PulseDeviceCatalog(std::unique_ptr<SoundSourceDirectory> server,
                                       Executor &mainThread)
    : m_server(std::move(server)), m_self(std::make_shared<PulseDeviceCatalog *>(this))
{
    // Each report of the server becomes one refresh on the main thread.
    m_server->setChangeHandler([weak = std::weak_ptr(m_self), &mainThread] {
        mainThread.post([weak] {
            if (auto self = weak.lock())
                (*self)->serverChanged();
        });
    });
    refresh();
}

PulseDeviceCatalog::~PulseDeviceCatalog()
{
    m_server->setChangeHandler(nullptr);
}

void PulseDeviceCatalog::serverChanged()
{
    if (m_closed)
        return;
    refresh();
    if (m_onChange)
        m_onChange();
}

void PulseDeviceCatalog::refresh()
{
    if (m_closed)
        return;
    const auto sources = m_server->sources();
    if (!sources) {
        m_devices.clear();
        m_defaultUID.reset();
        m_enumerationFailed = true;
        return;
    }

    std::vector<AudioInputDevice> devices;
    for (const PulseContext::Source &source : *sources) {
        if (source.monitor || source.channelCount <= 0 || source.name.isEmpty() ||
            source.description.isEmpty())
            continue;
        devices.push_back(AudioInputDevice{source.name, source.description});
    }
    // As file browsers sort: by the system's own collation (LC_COLLATE), not the interface
    // language's, ignoring case, digits by their numeric value; equal names keep the server's
    // order.
    // The "C" locale has no collation of its own (a plain code-point comparison, blind to
    // numbers), so a session without a language falls back to English rules.
    const QLocale system = QLocale::system().collation();
    QCollator collator{system.language() == QLocale::C ? QLocale(QLocale::English) : system};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(devices.begin(), devices.end(),
                     [&collator](const AudioInputDevice &a, const AudioInputDevice &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    m_devices = std::move(devices);
    // The default is reported as the server names it, listed or not.
    m_defaultUID = m_server->defaultSourceName();
    m_enumerationFailed = false;
}

void PulseDeviceCatalog::close()
{
    m_closed = true;
    m_onChange = nullptr;
    m_server->setChangeHandler(nullptr);
}

} // namespace tarvex
