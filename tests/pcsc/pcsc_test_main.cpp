// One private pcscd with a virtual contactless reader serves every test of this program.
#include "tests/pcsc/pcsc_fixture.h"

#include <QCoreApplication>
#include <cstdio>

namespace vantel::test {

namespace {

TPrivatePcscd* daemon = nullptr;

class PcscdEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!TPrivatePcscd::Missing().isEmpty()) {
            return;  // the tests skip themselves and say why
        }
        QString error;
        ASSERT_TRUE(daemon->Start(&error)) << error.toStdString();
    }
    void TearDown() override { daemon->Stop(); }
};

}  // namespace

TPrivatePcscd& Pcscd() {
    return *daemon;
}

}  // namespace vantel::test

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Made before any PC/SC call: it points this process's libpcsclite at its socket.
    vantel::TPrivatePcscd pcscd;
    vantel::test::daemon = &pcscd;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new vantel::test::PcscdEnvironment);
    const int result = RUN_ALL_TESTS();
    if (result != 0) {
        std::fputs(("pcscd log:\n" + pcscd.Log().right(20000).toStdString()).c_str(), stderr);
    }
    return result;
}
