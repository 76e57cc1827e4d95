#include "platform/win/SessionManager.h"

#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/LazyLibrary.h"

// libSM and libICE are opened when the program joins a session: most runs have none to
// join (tests, engine clients), and those never load them.
#define SM_FUNCTION(ret, name, params, args, ...) WIN_LAZY_FUNCTION("libSM.so.6", ret, name, params, args, __VA_ARGS__)
#define ICE_FUNCTION(ret, name, params, args, ...) WIN_LAZY_FUNCTION("libICE.so.6", ret, name, params, args, __VA_ARGS__)
ICE_FUNCTION(Status, IceInitThreads, (void), (), 0)
ICE_FUNCTION(IceErrorHandler, IceSetErrorHandler, (IceErrorHandler h), (h), nullptr)
ICE_FUNCTION(IceIOErrorHandler, IceSetIOErrorHandler, (IceIOErrorHandler h), (h), nullptr)
ICE_FUNCTION(int, IceConnectionNumber, (IceConn c), (c), -1)
ICE_FUNCTION(IceProcessMessagesStatus, IceProcessMessages, (IceConn c, IceReplyWaitInfo* w, Bool* r), (c, w, r),
             IceProcessMessagesIOError)
SM_FUNCTION(SmcErrorHandler, SmcSetErrorHandler, (SmcErrorHandler h), (h), nullptr)
SM_FUNCTION(SmcConn, SmcOpenConnection,
            (char* id, SmPointer context, int major, int minor, unsigned long mask, SmcCallbacks* callbacks,
             const char* previous, char** clientId, int errorLength, char* error),
            (id, context, major, minor, mask, callbacks, previous, clientId, errorLength, error), nullptr)
SM_FUNCTION(void, SmcSetProperties, (SmcConn c, int count, SmProp** props), (c, count, props))
SM_FUNCTION(IceConn, SmcGetIceConnection, (SmcConn c), (c), nullptr)
SM_FUNCTION(void, SmcSaveYourselfDone, (SmcConn c, Bool success), (c, success))

namespace win {
namespace {

std::atomic<bool> gJoined{false};

// libICE's own handlers print, and on a broken connection end the whole program.
void QuietIceError(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
void QuietIoError(IceConn) {}
void QuietSmcError(SmcConn, Bool, int, unsigned long, int, int, SmPointer) {}

void OnSaveYourself(SmcConn connection, SmPointer data, int, Bool, int, Bool) {
    // Never SmcInteractRequest: the answer must not wait for a person.
    const auto* handlers = static_cast<DesktopSessionHandlers*>(data);
    if (handlers->save) handlers->save();
    SmcSaveYourselfDone(connection, True);
}

// The connection stays open until the process is gone, so the session manager, which
// waits for it to close, does not end the session before the program has ended.
void OnDie(SmcConn, SmPointer data) {
    const auto* handlers = static_cast<DesktopSessionHandlers*>(data);
    if (handlers->die) handlers->die();
}

void OnSaveComplete(SmcConn, SmPointer) {}
void OnShutdownCancelled(SmcConn, SmPointer) {}

// The properties every client must set. A new start is the user's choice: the session
// does not start the editor again, whose next start offers what the end kept.
void SetProperties(SmcConn connection) {
    std::string program;
    {
        std::vector<char> path(4096);
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
        program = n > 0 ? std::string(path.data(), std::size_t(n)) : std::string(program_invocation_name);
    }
    const passwd* user = getpwuid(getuid());
    std::string userName = user && user->pw_name ? user->pw_name : std::to_string(getuid());
    char never = SmRestartNever;
    std::string pid = std::to_string(getpid());

    SmPropValue programValue{int(program.size()), program.data()};
    SmPropValue userValue{int(userName.size()), userName.data()};
    SmPropValue restartValue{1, &never};
    SmPropValue pidValue{int(pid.size()), pid.data()};
    SmProp programProp{const_cast<char*>(SmProgram), const_cast<char*>(SmARRAY8), 1, &programValue};
    SmProp restartCommand{const_cast<char*>(SmRestartCommand), const_cast<char*>(SmLISTofARRAY8), 1, &programValue};
    SmProp cloneCommand{const_cast<char*>(SmCloneCommand), const_cast<char*>(SmLISTofARRAY8), 1, &programValue};
    SmProp userProp{const_cast<char*>(SmUserID), const_cast<char*>(SmARRAY8), 1, &userValue};
    SmProp restartStyle{const_cast<char*>(SmRestartStyleHint), const_cast<char*>(SmCARD8), 1, &restartValue};
    SmProp pidProp{const_cast<char*>(SmProcessID), const_cast<char*>(SmARRAY8), 1, &pidValue};
    SmProp* props[] = {&programProp, &restartCommand, &cloneCommand, &userProp, &restartStyle, &pidProp};
    SmcSetProperties(connection, int(std::size(props)), props);
}

// Registers and serves the session manager until it goes (or the program does).
void Serve(DesktopSessionHandlers* handlers) {
    SmcCallbacks callbacks{};
    callbacks.save_yourself = {OnSaveYourself, handlers};
    callbacks.die = {OnDie, handlers};
    callbacks.save_complete = {OnSaveComplete, handlers};
    callbacks.shutdown_cancelled = {OnShutdownCancelled, handlers};
    char* clientId = nullptr;
    char error[256] = "";
    SmcConn connection =
        SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor,
                          SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask |
                              SmcShutdownCancelledProcMask,
                          &callbacks, nullptr, &clientId, sizeof error, error);
    if (connection) {
        free(clientId);
        SetProperties(connection);
        IceConn ice = SmcGetIceConnection(connection);
        pollfd fd{IceConnectionNumber(ice), POLLIN, 0};
        for (;;) {
            if (poll(&fd, 1, -1) < 0) continue;
            if (IceProcessMessages(ice, nullptr, nullptr) != IceProcessMessagesSuccess) break;
        }
    }
    delete handlers;
}

}  // namespace

bool JoinDesktopSession(DesktopSessionHandlers handlers) {
    const char* manager = getenv("SESSION_MANAGER");
    if (!manager || !*manager || gJoined.exchange(true)) return false;
    IceInitThreads();
    IceSetErrorHandler(QuietIceError);
    IceSetIOErrorHandler(QuietIoError);
    SmcSetErrorHandler(QuietSmcError);
    // Registering waits for the manager's answer, which must not hold up the start.
    std::thread(Serve, new DesktopSessionHandlers(std::move(handlers))).detach();
    return true;
}

}  // namespace win
