/*
 * Supplies the program's paths and process services on Linux. User folders come from the
 * environment, the XDG user-dirs file and the password database, and the program's own location
 * comes from /proc. A per-user lock file held with flock serves as a named mutex, and PATH lookup
 * finds programs. Spawn resolves a program, can wrap it in pkexec, and forks; an exec failure's
 * errno comes back over a close-on-exec pipe, so the caller learns of it before Spawn returns.
 * ShellExecute maps the "open" and "runas" verbs onto xdg-open and an elevated Spawn.
 */
#include "platform/win/System.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace win {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A lone "/" is kept, so "/a//" becomes "/a" while "/" stays "/".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool IsDirectory(const std::string& path) {
    struct stat sb {};
    return stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// Only regular files the real user may execute count, so a directory with its x bit set is not a
// program.
bool IsExecutableFile(const std::string& path) {
    struct stat sb {};
    return stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && access(path.c_str(), X_OK) == 0;
}

// XDG_CONFIG_HOME is used only when absolute; a relative or empty value falls back to ~/.config.
std::string ConfigHome() {
    std::string config = Env("XDG_CONFIG_HOME");
    return config.starts_with('/') ? WithoutTrailingSlash(config) : GetHomeFolder() + "/.config";
}

// One entry of user-dirs.dirs: XDG_MUSIC_DIR="$HOME/Musik" (or an absolute path).
std::string UserDir(const char* key) {
    std::string fromEnv = Env(key);
    if (fromEnv.starts_with('/')) return WithoutTrailingSlash(fromEnv);
    // A line matches after leading blanks are trimmed, when it starts with KEY= and then a double
    // quote. A backslash takes the next character literally, and a line whose quote never closes
    // is skipped.
    std::ifstream in(ConfigHome() + "/user-dirs.dirs");
    std::string line;
    std::string prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        std::string_view l = line;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        if (!l.starts_with(prefix)) continue;
        l.remove_prefix(prefix.size());
        if (l.empty() || l.front() != '"') continue;
        std::string value;
        bool closed = false;
        for (std::size_t i = 1; i < l.size(); ++i) {
            if (l[i] == '\\' && i + 1 < l.size()) {
                value += l[++i];
            } else if (l[i] == '"') {
                closed = true;
                break;
            } else {
                value += l[i];
            }
        }
        if (!closed) continue;
        // Only "$HOME" alone or followed by "/" is expanded: "$HOME/Musik" becomes the home folder
        // plus "/Musik", while "$HOMEX" is skipped. Any other value must be absolute, and no match
        // gives "", which callers replace with a default.
        if (value.starts_with("$HOME")) {
            std::string rest = value.substr(5);
            if (!rest.empty() && rest.front() != '/') continue;
            return WithoutTrailingSlash(GetHomeFolder() + rest);
        }
        if (value.starts_with('/')) return WithoutTrailingSlash(value);
    }
    return "";
}

std::string ExePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, static_cast<std::size_t>(n));
    // A program rebuilt while it runs shows up as "... (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

// The program's full path from PATH lookup, or "" with errno set.
std::string Resolve(const std::string& program) {
    if (program.empty()) {
        errno = ENOENT;
        return "";
    }
    // A name with a slash is used as given, relative or not; execv reports a bad one through the
    // pipe.
    if (program.find('/') != std::string::npos) return program;
    std::string found = FindProgram(program);
    if (found.empty()) errno = ENOENT;
    return found;
}

// Sends the errno as a raw int. A short or failed write is not retried, and Spawn reads anything
// short of a full int as no error.
void WriteErrno(int fd) {
    int e = errno;
    ssize_t ignored = write(fd, &e, sizeof e);
    (void)ignored;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(const char* path, char* const* argv, const char* cwd, int reportFd) {
    // Clears the signal mask inherited from the parent and restores SIGPIPE's default, since both
    // survive exec and would otherwise carry over into the new program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // A failed chdir is reported the same way as a failed exec, with exit code 127.
    if (cwd && chdir(cwd) != 0) {
        WriteErrno(reportFd);
        _exit(127);
    }
    execv(path, argv);
    WriteErrno(reportFd);
    _exit(127);
}

}  // namespace

// TMPDIR counts only when it names an existing directory, and the result always ends in "/", as in
// "/tmp/".
std::string GetTempPath() {
    std::string tmp = Env("TMPDIR");
    if (tmp.empty() || !IsDirectory(tmp)) tmp = "/tmp";
    if (tmp.back() != '/') tmp += '/';
    return tmp;
}

// HOME comes first, then the password entry, then "/", so the result is never empty.
std::string GetHomeFolder() {
    std::string home = Env("HOME");
    if (home.empty()) {
        if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    return home.empty() ? "/" : WithoutTrailingSlash(home);
}

std::string GetMusicFolder() {
    std::string dir = UserDir("XDG_MUSIC_DIR");
    return dir.empty() ? GetHomeFolder() + "/Music" : dir;
}

std::string GetDocumentsFolder() {
    std::string dir = UserDir("XDG_DOCUMENTS_DIR");
    return dir.empty() ? GetHomeFolder() + "/Documents" : dir;
}

std::string GetAppDataFolder() {
    std::string data = Env("XDG_DATA_HOME");
    return data.starts_with('/') ? WithoutTrailingSlash(data) : GetHomeFolder() + "/.local/share";
}

std::string GetProgramFolder() {
    std::string exe = ExePath();
    return exe.empty() ? "" : ParentFolder(exe);
}

// An install prefix set in the environment wins. Otherwise the prefix is the folder above the
// executable's folder: "/opt/x/bin/app" gives "/opt/x".
std::string GetInstallPrefix() {
    std::string prefix = Env("SONAVELLE_PREFIX");
    if (!prefix.empty()) return WithoutTrailingSlash(prefix);
    std::string bin = GetProgramFolder();
    return bin.empty() ? "" : ParentFolder(bin);
}

// Parents are created first by recursion, which stops when the parent equals the path or is ".".
// EEXIST from a creator working at the same time is accepted, and the final check rejects a
// non-directory at the path.
bool CreateDirectories(const std::string& path) {
    if (path.empty()) return false;
    if (IsDirectory(path)) return true;
    std::string parent = ParentFolder(WithoutTrailingSlash(path));
    if (parent != path && parent != "." && !CreateDirectories(parent)) return false;
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    return IsDirectory(path);
}

// ---------------------------------------------------------------- NamedMutex

namespace {
std::string MutexPath(const std::string& name) {
    std::string dir = Env("XDG_RUNTIME_DIR");
    std::string file = "sonavelle-";
    if (!dir.starts_with('/') || !IsDirectory(dir)) {
        // The temp folder is shared between users: one user's lock must not stop another.
        dir = GetTempPath();
        file += std::to_string(getuid()) + "-";
    } else {
        dir += '/';
    }
    // "/" and "\" become "_", so the name "a/b" gives a single file ending in "a_b.lock" rather
    // than a subfolder.
    for (char c : name) file += (c == '/' || c == '\\') ? '_' : c;
    return dir + file + ".lock";
}

int OpenAndLock(const std::string& path, int how) {
    // O_NOFOLLOW refuses to open through a symlink at the lock path, and a newly created file gets
    // mode 0600. Read-only access is enough, because flock needs no write access.
    int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    int rc;
    do {
        // Non-blocking: a lock held elsewhere fails at once with EWOULDBLOCK, and only an
        // interrupted call is retried.
        rc = flock(fd, how | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

NamedMutex::NamedMutex(const std::string& name) : path_(MutexPath(name)) {}

NamedMutex::~NamedMutex() { ReleaseMutex(); }

bool NamedMutex::TryAcquire() {
    // Acquiring twice on one object succeeds without a second lock. The descriptor keeps the
    // exclusive lock until ReleaseMutex or destruction.
    if (fd_ >= 0) return true;
    fd_ = OpenAndLock(path_, LOCK_EX);
    return fd_ >= 0;
}

void NamedMutex::ReleaseMutex() {
    if (fd_ < 0) return;
    // Closing drops the flock; the file stays, as removing it would race a new holder.
    close(fd_);
    fd_ = -1;
}

// Probes with a shared lock, which an exclusive holder blocks; if the probe gets the lock, nobody
// held it and the lock is dropped at once. Failures other than EWOULDBLOCK, such as an unopenable
// file, report false.
bool NamedMutex::IsHeldElsewhere(const std::string& name) {
    std::string path = MutexPath(name);
    int fd = OpenAndLock(path, LOCK_SH);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// ---------------------------------------------------------------- programs

std::string FindProgram(const std::string& program) {
    if (program.empty()) return "";
    if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : "";
    std::string path = Env("PATH");
    // An unset PATH gets a default list, but a set, empty PATH searches the current folder alone.
    if (!std::getenv("PATH")) path = "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t colon = path.find(':', pos);
        if (colon == std::string::npos) colon = path.size();
        std::string dir = path.substr(pos, colon - pos);
        // Empty entries, as in "a::b" or from a leading or trailing colon, mean the current
        // folder.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
        pos = colon + 1;
    }
    return "";
}

int Spawn(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options,
          std::string* error) {
    auto fail = [&](int e) {
        if (error) *error = program + ": " + std::strerror(e);
        return -1;
    };
    std::string path = Resolve(program);
    if (path.empty()) return fail(errno);
    // The child may read the hives: what this process wrote in the background is there first.
    RegFlush();

    // Everything the child needs is built before fork: after it, no allocation.
    std::vector<std::string> argvStrings;
    // Elevation happens only for a non-root user when pkexec is found; otherwise the program runs
    // unelevated. pkexec receives an absolute path, so a relative one is first joined onto the
    // current folder.
    if (options.elevate && geteuid() != 0) {
        std::string pkexec = FindProgram("pkexec");
        if (!pkexec.empty()) {
            argvStrings.push_back(pkexec);
            if (path.front() != '/') {
                char cwd[4096];
                if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
            }
            argvStrings.push_back(path);
            path = pkexec;
        }
    }
    // Without pkexec, argv[0] is the program as the caller wrote it, not the resolved path.
    if (argvStrings.empty()) argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const char* cwd = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();

    // The exec's errno comes back through a pipe closed by a successful exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return fail(errno);
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        close(report[0]);
        close(report[1]);
        return fail(e);
    }
    if (pid == 0) {
        close(report[0]);
        if (!options.wait) {
            // A second fork hands the program to init, so nobody has to reap it.
            pid_t grandchild = fork();
            if (grandchild < 0) {
                WriteErrno(report[1]);
                _exit(127);
            }
            // The intermediate child exits at once and the parent's waitpid reaps it; the
            // grandchild runs on with the same report pipe.
            if (grandchild > 0) _exit(0);
        }
        ExecChild(path.c_str(), argv.data(), cwd, report[1]);
    }
    // The parent must close its write end, or read would never see end-of-file after a successful
    // exec.
    close(report[1]);
    int childErrno = 0;
    ssize_t got;
    do {
        // Gives 0 bytes after a successful exec, or a full int after a failed exec, a failed chdir
        // or a failed second fork.
        got = read(report[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // An exec error overrides the child's exit code of 127: the caller gets -1 with the errno's
    // text.
    if (got == static_cast<ssize_t>(sizeof childErrno)) return fail(childErrno);
    if (!options.wait) return 0;
    if (waited < 0) return fail(errno);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Death by a signal is reported in shell style: SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Only an empty verb, "open" and "runas" are handled; any other verb fails. Success means Spawn
// returned 0.
bool ShellExecute(const std::string& verb, const std::string& file, const std::vector<std::string>& args) {
    if (verb.empty() || verb == "open") {
        std::string opener = FindProgram("xdg-open");
        if (opener.empty() || file.empty()) return false;
        return Spawn(opener, {file}) == 0;
    }
    if (verb == "runas") {
        SpawnOptions options;
        options.elevate = true;
        return Spawn(file, args, options) == 0;
    }
    return false;
}

}  // namespace win
