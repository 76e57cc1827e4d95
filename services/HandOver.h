// Audio handed over by other programs of the user (the channel is platform/win's
// HandOver.h): the listener unmarshals the wave, the user-interface thread routes the
// request and the handler's result goes back to the sender.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "common/engine/Wave.h"
#include "platform/win/WinTypes.h"
#include "platform/win/HandOver.h"

// Starts this instance's channel: the fixed name for the holder of the single-instance
// lock, the name with ".<pid>" for any other instance. False (a line on stderr) when it
// cannot listen; the program runs on without it.
bool StartHandOverChannel(bool primary);
void StopHandOverChannel();
// How long a sender may stay silent before it is dropped (10 s; tests shorten it).
void SetHandOverIdleLimit(std::chrono::milliseconds limit);
// The socket's path; empty while no channel listens.
std::string HandOverChannelPath();

// A window that takes requests dropped on it (a CD project view): answers with the
// handler's result when the drop point is its own, else nullopt.
using HandOverTarget = std::function<std::optional<LRESULT>(const win::HandOverRequest&, IEditableWave* wave)>;
int AddHandOverTarget(HandOverTarget target);
void RemoveHandOverTarget(int cookie);

// On the user-interface thread: the first target that claims the drop point, else the
// main frame's handler.
LRESULT RouteHandOver(const win::HandOverRequest& request, IEditableWave* wave);
// The main frame's handler: wParam 1 with a wave opens it as a new document
// (OpenAudioData with the request's channel mask); the answer is always 2.
LRESULT MainFrameHandOver(const win::HandOverRequest& request, IEditableWave* wave);
