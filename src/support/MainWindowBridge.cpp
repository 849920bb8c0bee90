/*
 * Holds the application's one bridge, built on the first call.
 */
#include "support/MainWindowBridge.h"

namespace tarvex {

MainWindowBridge &MainWindowBridge::shared()
{
    static MainWindowBridge bridge;
    return bridge;
}

} // namespace tarvex
