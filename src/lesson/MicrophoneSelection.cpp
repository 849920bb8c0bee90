#include "lesson/MicrophoneSelection.h"

namespace tarvex {

MicrophoneSelection::MicrophoneSelection(std::optional<QString> uid)
    : uid_(std::move(uid))
{
}

MicrophoneSelection MicrophoneSelection::systemDefault()
{
    return MicrophoneSelection(std::nullopt);
}

MicrophoneSelection MicrophoneSelection::device(const QString &uid)
{
    return MicrophoneSelection(uid);
}

bool MicrophoneSelection::isSystemDefault() const
{
    return !uid_.has_value();
}

const std::optional<QString> &MicrophoneSelection::uid() const
{
    return uid_;
}

size_t qHash(const MicrophoneSelection &selection, size_t seed)
{
    if (selection.isSystemDefault())
        return qHashMulti(seed, 0);
    return qHashMulti(seed, 1, *selection.uid());
}

} // namespace tarvex
