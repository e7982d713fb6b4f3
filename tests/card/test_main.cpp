#include <gtest/gtest.h>
#include <QCoreApplication>

// The worker posts Qt events, so the tests run inside a core application.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
