// The watchdog of every test program (Watchdog.cpp): past a test's or the program's
// deadline it prints the stacks of the program's threads and aborts it.
#pragma once

namespace testcommon {

// Starts it and lets it hear which test runs; TestMain calls it before the tests run.
void StartWatchdog();

}  // namespace testcommon
