#pragma once

// Readable QCOMPARE failure messages for the lesson types (found by argument-dependent lookup).

#include "lesson/StoredEnum.h"

#include <QByteArray>
#include <QTest>

#include <optional>

namespace tarvex {

template <StoredEnumeration E>
char *toString(const E &value)
{
    return qstrdup(storedName(value));
}

template <typename T>
char *toString(const std::optional<T> &value)
{
    if (!value)
        return qstrdup("(absent)");
    using QTest::toString;
    return toString(*value);
}

} // namespace tarvex
