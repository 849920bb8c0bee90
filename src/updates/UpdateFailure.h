#pragma once

#include <QString>

#include <exception>

namespace tarvex {

// Why the update layer could not do what it was asked. Each case has one text for the user, a
// Simplified Chinese key looked up in the interface language like every other text; it names no
// address, path or server answer.
class UpdateFailure : public std::exception
{
public:
    enum class Case {
        // The application does not run from an installation this layer can update.
        notUpdatable,
        // The installation folder cannot be written.
        installationReadOnly,
        // The build's feed address or signing key is unusable.
        badConfiguration,
        // The feed could not be fetched.
        feedUnavailable,
        // The feed was fetched but is malformed or too large.
        feedInvalid,
        // The feed offers nothing newer than the running version.
        noUpdate,
        // The archive could not be downloaded in full.
        downloadFailed,
        // The archive's signature does not match; the file was deleted.
        signatureInvalid,
        // The archive is damaged or would write outside its folder.
        archiveInvalid,
        // The unpacked build is not the version the feed offered.
        versionMismatch,
        // The prepared version could not be put in place.
        installFailed,
        // The new version did not start and the previous one was put back.
        rolledBack,
    };
    using enum Case;

    // Implicit, so that a case can be thrown and compared directly.
    UpdateFailure(Case value) : m_value(value) { }

    Case value() const { return m_value; }
    // The text shown for the failure: a key of the interface-language tables.
    QString localizedDescription() const;

    const char *what() const noexcept override;

    friend bool operator==(const UpdateFailure &a, const UpdateFailure &b)
    {
        return a.m_value == b.m_value;
    }

private:
    Case m_value;
};

} // namespace tarvex
