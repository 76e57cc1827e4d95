// Progress on the program's entry in the desktop's task bar or dock.
#pragma once

namespace win {

// Shows `fraction` (0 to 1, clamped) as the progress of the program's launcher entry,
// or takes the progress away when `visible` is false. Sent as the launcher-entry
// "Update" signal on the session bus (com.canonical.Unity.LauncherEntry, which KDE
// Plasma's task manager and the common GNOME docks show); without a session bus it
// does nothing. Repeating the last state sends nothing.
void SetTaskbarProgress(bool visible, double fraction);

}  // namespace win
