#pragma once

#include <QString>

#include <optional>

namespace tarvex {

// One "name" or "name=value" item of a URL query, percent-decoded. "a" has no value, "a=" has
// the empty value; "+" stays "+".
struct UrlQueryItem
{
    QString name;
    std::optional<QString> value;

    friend bool operator==(const UrlQueryItem &, const UrlQueryItem &) = default;
};

} // namespace tarvex
