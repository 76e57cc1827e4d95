// A fresh headless host and a scripted prompt for each test, installed for its
// duration, so windows, timers and questions never leak from one test to the next.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui/HeadlessHost.h"
#include "platform/ui/UserPrompt.h"
#include "platform/win/Registry.h"

class HeadlessUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegResetForTesting();
        SetUiHost(&host);
        SetUserPrompt(&prompt);
    }
    void TearDown() override {
        SetUserPrompt(nullptr);
        SetUiHost(nullptr);
    }
    HeadlessUiHost host;
    ScriptedPrompt prompt;
};
