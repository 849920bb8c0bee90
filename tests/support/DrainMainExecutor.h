#pragma once

namespace tarvex {

// Runs everything queued on the main executor, including work queued meanwhile, so a test can
// step tasks on the main thread without an event loop.
void drainMainExecutor();

} // namespace tarvex
