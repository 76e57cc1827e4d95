// Other platform services: folders, the single-instance mutex, spawning programs.
#pragma once

#include <string>
#include <vector>

#include "platform/win/ComTypes.h"

namespace win {

// The system temporary folder with a trailing "/": $TMPDIR, else /tmp/.
std::string GetTempPath();
// XDG folders (no trailing "/"): the user-dirs.dirs entries or $XDG_*_DIR, else the usual
// defaults under $HOME. Application data is $XDG_DATA_HOME (~/.local/share).
std::string GetMusicFolder();
std::string GetDocumentsFolder();
std::string GetAppDataFolder();
std::string GetHomeFolder();
// The folder of the running program (…/bin) and the install prefix above it
// (SONAVELLE_PREFIX overrides).
std::string GetProgramFolder();
std::string GetInstallPrefix();
// Creates every missing folder along `path`; true when it exists afterwards.
bool CreateDirectories(const std::string& path);

// A named mutex across the user's processes: a lock file in $XDG_RUNTIME_DIR (else
// the temp folder) held with flock, so a crashed process never leaves it held.
class NamedMutex {
public:
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();  // releases when held
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    // True when this object now holds it; false when another holder has it.
    bool TryAcquire();
    void ReleaseMutex();
    bool Held() const { return fd_ >= 0; }
    // Like CreateMutex + GetLastError() == ERROR_ALREADY_EXISTS: true when held elsewhere.
    static bool IsHeldElsewhere(const std::string& name);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

struct SpawnOptions {
    bool wait = false;           // wait for the child and return its exit code
    bool hidden = false;         // no meaning on X11; kept for callers' intent
    std::string workingDirectory;
    bool elevate = false;        // the "runas" verb: through pkexec where present
};
// Starts `program` with `args` (no shell ever sees them). Returns the exit code when
// waiting, 0 when started without waiting, and -1 when the program could not start
// (errno-style reason in *error when given).
int Spawn(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options = {},
          std::string* error = nullptr);
// ShellExecute's "open" of a document or URL: the desktop's opener (xdg-open) with the
// target as one argument; "runas" of a program: Spawn with elevate. Returns true when
// the opener started.
bool ShellExecute(const std::string& verb, const std::string& file, const std::vector<std::string>& args = {});
// Full path of `program` on PATH, or "".
std::string FindProgram(const std::string& program);

}  // namespace win
