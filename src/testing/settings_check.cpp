#include "testing/settings_check.h"

#include <gtest/gtest.h>

namespace penspool {

void expect_same_settings(const PlotSettings& actual, const PlotSettings& expected) {
    EXPECT_EQ(actual.port, expected.port);
    EXPECT_EQ(actual.baudCode, expected.baudCode);
    EXPECT_EQ(actual.baudRate, expected.baudRate);
    EXPECT_EQ(actual.parity, expected.parity);
    EXPECT_EQ(actual.dataBits, expected.dataBits);
    EXPECT_EQ(actual.stopBits, expected.stopBits);
    EXPECT_EQ(actual.delay, expected.delay);
    EXPECT_EQ(actual.modemControl, expected.modemControl);
    EXPECT_EQ(actual.handshake, expected.handshake);
    EXPECT_EQ(actual.originDirective, expected.originDirective);
    EXPECT_EQ(actual.longAxis, expected.longAxis);
    EXPECT_EQ(actual.framesLeft, expected.framesLeft);
    EXPECT_EQ(actual.model, expected.model);
    EXPECT_EQ(actual.eomChar, expected.eomChar);
    EXPECT_EQ(actual.syncChar, expected.syncChar);
    EXPECT_EQ(actual.ackNak, expected.ackNak);
    EXPECT_EQ(actual.deleteAfterSend, expected.deleteAfterSend);
    EXPECT_EQ(actual.resumeFromRecord, expected.resumeFromRecord);
    EXPECT_EQ(actual.portForced, expected.portForced);
    EXPECT_EQ(actual.handshakeForced, expected.handshakeForced);
    EXPECT_EQ(actual.configPath.view(), expected.configPath.view());
    EXPECT_EQ(actual.defaultExtension.view(), expected.defaultExtension.view());
}

}  // namespace penspool
