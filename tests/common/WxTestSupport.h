// What the GUI tests share: the wx framework for a whole test binary, and the user's
// mouse as events sent to a window.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/ui/wx/WxHost.h"

namespace testcommon {

// Started on the display before the binary's first test, stopped after its last.
// `then` does what the binary needs once the framework runs (control containers,
// classes of its own).
class WxTestEnvironment : public ::testing::Environment {
public:
    explicit WxTestEnvironment(std::string program, std::function<void()> then = {})
        : program_(std::move(program)), then_(std::move(then)) {}
    void SetUp() override {
        ASSERT_TRUE(StartWxFramework(argc_, argv_)) << "no display";
        if (then_) then_();
    }
    void TearDown() override { StopWxFramework(); }

private:
    std::string program_;
    std::function<void()> then_;
    int argc_ = 1;
    char* argv_[2] = {program_.data(), nullptr};
};

// Registers the environment with the test framework, which owns it.
inline ::testing::Environment* AddWxTestEnvironment(std::string program, std::function<void()> then = {}) {
    return ::testing::AddGlobalTestEnvironment(new WxTestEnvironment(std::move(program), std::move(then)));
}

// A left click at `at` (client coordinates), as the window's own handler receives it.
inline void SendLeftClick(wxWindow* w, wxPoint at) {
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent e(type);
        e.SetPosition(at);
        e.SetEventObject(w);
        e.m_leftDown = type == wxEVT_LEFT_DOWN;
        w->GetEventHandler()->ProcessEvent(e);
    }
}

}  // namespace testcommon
