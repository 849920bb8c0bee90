/*
 * Names the conditions a caption stream can report to the user and ties each to a string for
 * storage. The same enumerator selects its sentence through message(), so a new one needs an entry
 * in the table below and a case there.
 */
#pragma once

#include "lesson/StoredEnum.h"

#include <QString>

namespace tarvex {

// The user-facing condition of a lesson's caption stream.
enum class CaptionNotice {
    unconnected,
    unsupportedMaterial,
    // Its sentence speaks of a simulated connection; networkUnavailable has the wording without
    // simulation.
    disconnected,
    failed,
    audioPermissionDenied,
    audioDeviceUnavailable,
    networkUnavailable,
    // The previous connection is not yet confirmed as ended, so the user is asked to wait before
    // resuming.
    controlPlaneWaiting,
    realServiceUnavailable,
    unsupportedLanguage,
    // Confirmed text is kept, but the last translations may be missing.
    finishTimedOut,
    interrupted,
    qaStreamLimitReached,
    // Audio has already stopped on this machine; only the server's confirmation is outstanding.
    controlNotificationPending,
    streamLimitReached,
    accountInvalidated,
};

template <>
struct StoredEnum<CaptionNotice>
{
    // The strings are written out separately from the enumerators, so renaming an enumerator
    // leaves stored data readable as long as its string stays the same.
    static constexpr std::array cases{
        std::pair{CaptionNotice::unconnected, "unconnected"},
        std::pair{CaptionNotice::unsupportedMaterial, "unsupportedMaterial"},
        std::pair{CaptionNotice::disconnected, "disconnected"},
        std::pair{CaptionNotice::failed, "failed"},
        std::pair{CaptionNotice::audioPermissionDenied, "audioPermissionDenied"},
        std::pair{CaptionNotice::audioDeviceUnavailable, "audioDeviceUnavailable"},
        std::pair{CaptionNotice::networkUnavailable, "networkUnavailable"},
        std::pair{CaptionNotice::controlPlaneWaiting, "controlPlaneWaiting"},
        std::pair{CaptionNotice::realServiceUnavailable, "realServiceUnavailable"},
        std::pair{CaptionNotice::unsupportedLanguage, "unsupportedLanguage"},
        std::pair{CaptionNotice::finishTimedOut, "finishTimedOut"},
        std::pair{CaptionNotice::interrupted, "interrupted"},
        std::pair{CaptionNotice::qaStreamLimitReached, "qaStreamLimitReached"},
        std::pair{CaptionNotice::controlNotificationPending, "controlNotificationPending"},
        std::pair{CaptionNotice::streamLimitReached, "streamLimitReached"},
        std::pair{CaptionNotice::accountInvalidated, "accountInvalidated"},
    };
};

// The notice's text, a key of the interface language's table.
QString message(CaptionNotice notice);

} // namespace tarvex
