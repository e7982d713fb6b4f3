#pragma once

#include <gtest/gtest.h>
#include <QLatin1String>
#include <QObject>

namespace vantel::testing {

// The child of that object name; a missing one fails the test.
template <typename T>
T* Child(const QObject* parent, const char* name) {
    T* child = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

}  // namespace vantel::testing
