/*
 * Passes list changes to the listener until close(), which silences even listeners set later.
 */
#include "support/FakeDeviceCatalog.h"

namespace tarvex {

void FakeDeviceCatalog::close()
{
    m_closed = true;
    m_onChange = nullptr;
}

void FakeDeviceCatalog::change()
{
    if (m_onChange && !m_closed)
        m_onChange();
}

} // namespace tarvex
