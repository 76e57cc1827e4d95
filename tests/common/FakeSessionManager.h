// A desktop session manager (XSMP) inside a test: it listens where SESSION_MANAGER tells
// the programs started meanwhile, registers them and sends them its requests. One at a
// time in a process.
#pragma once

#include <poll.h>
#include <stdlib.h>

// ICElib defines Bool, Status, True and False as macros; they are put back as they were
// at the end, for the files after this one (a unity batch).
#pragma push_macro("Bool")
#pragma push_macro("Status")
#pragma push_macro("True")
#pragma push_macro("False")
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <chrono>
#include <string>
#include <vector>

namespace testcommon {

// A single listening session manager for one test: the constructor opens the listeners and points
// SESSION_MANAGER at them, and every wait then runs Pump, which accepts connections and lets SMlib
// dispatch messages into the callbacks installed by NewClient. Those callbacks are the only
// writers of client_, registered_, saveDone_, saveSuccess_, interactionAsked_ and properties_, so
// their values change only while a Pump round runs.
class FakeSessionManager {
public:
    // SmsInitialize hands `this` to SMlib as the data passed back to NewClient. When either step
    // fails, error_ keeps the library's message, nothing listens and SESSION_MANAGER is left
    // unset.
    FakeSessionManager() {
        char error[256] = "";
        // An empty handler stands in for the library's own, so a broken connection comes back to
        // Pump as a status it can act on.
        IceSetIOErrorHandler([](IceConn) {});
        if (!SmsInitialize("sonavelle-tests", "1", NewClient, this, AcceptAnyHost, sizeof error, error) ||
            !IceListenForConnections(&listenerCount_, &listeners_, sizeof error, error)) {
            error_ = error;
            return;
        }
        // Any host passes, so clients that bring no ICE authentication data are still accepted.
        for (int i = 0; i < listenerCount_; ++i) IceSetHostBasedAuthProc(listeners_[i], AcceptAnyHost);
        // The composed list is the listeners' network ids, the form SESSION_MANAGER takes. setenv
        // copies it, so it is freed right after.
        char* ids = IceComposeNetworkIdList(listenerCount_, listeners_);
        setenv("SESSION_MANAGER", ids, 1);
        free(ids);
    }
    FakeSessionManager(const FakeSessionManager&) = delete;
    FakeSessionManager& operator=(const FakeSessionManager&) = delete;
    // The variable goes first, so a program started after this point finds no manager.
    ~FakeSessionManager() {
        unsetenv("SESSION_MANAGER");
        for (IceConn c : connections_) IceCloseConnection(c);
        if (listeners_) IceFreeListenObjs(listenerCount_, listeners_);
    }

    // Empty once it listens.
    const std::string& Error() const { return error_; }
    // A client registered; false after `seconds`.
    bool WaitForClient(int seconds = 60) {
        return Pump([this] { return registered_; }, seconds);
    }
    // SaveYourself to the client, as at a logout; true once the client said it is done
    // (how: `Saved()`), false when it asked to interact or did not answer in time.
    bool SaveYourself(bool shutdown, int seconds = 60) {
        // No client has connected yet, so there is nobody to send to.
        if (!client_) return false;
        // Cleared so that a reply to an earlier request does not end this wait.
        saveDone_ = false;
        SmsSaveYourself(client_, SmSaveBoth, shutdown, SmInteractStyleAny, False);
        // A client that asked to interact gets no interaction, so that case counts as a failure
        // even when it also reported done.
        return Pump([this] { return saveDone_ || interactionAsked_; }, seconds) && !interactionAsked_;
    }
    bool SavedWithSuccess() const { return saveSuccess_; }
    bool AskedToInteract() const { return interactionAsked_; }
    // The client's properties by name, as it set them.
    const std::vector<std::string>& PropertyNames() const { return properties_; }
    // Zero seconds still runs one poll round of up to 100 ms, because Pump is a do-while. That
    // gives the Die message and the client's reaction one chance to be handled.
    void Die() {
        if (client_) SmsDie(client_);
        Pump([] { return false; }, 0);
    }

private:
    template <class Done>
    bool Pump(Done done, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        do {
            // The condition is checked before each round. A wait that is already satisfied returns
            // without polling.
            if (done()) return true;
            std::vector<pollfd> fds;
            for (int i = 0; i < listenerCount_; ++i)
                fds.push_back({IceGetListenConnectionNumber(listeners_[i]), POLLIN, 0});
            for (IceConn c : connections_) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
            // A quiet 100 ms goes back to the deadline check. This bounds how late a wait can end.
            if (poll(fds.data(), fds.size(), 100) <= 0) continue;
            // Listener descriptors come first in fds, so index i is listener i.
            for (int i = 0; i < listenerCount_; ++i)
                if (fds[std::size_t(i)].revents & POLLIN) {
                    IceAcceptStatus status;
                    if (IceConn c = IceAcceptConnection(listeners_[i], &status)) connections_.push_back(c);
                }
            std::vector<IceConn> open;
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                IceConn c = connections_[i];
                // Connection i sits at listenerCount_ + i. A connection accepted in this round
                // lies beyond fds.size(), so it is kept unpolled until the next round.
                const std::size_t at = std::size_t(listenerCount_) + i;
                if (at < fds.size() && fds[at].revents) {
                    const IceProcessMessagesStatus s = IceProcessMessages(c, nullptr, nullptr);
                    // On an I/O error the connection is closed here. If it carried the client,
                    // client_ is forgotten so later requests are not sent to it.
                    if (s == IceProcessMessagesIOError) {
                        if (client_ && SmsGetIceConnection(client_) == c) client_ = nullptr;
                        IceCloseConnection(c);
                        continue;
                    }
                    // For ConnectionClosed, the library has already closed the connection, so it
                    // is only left out of the kept list.
                    if (s == IceProcessMessagesConnectionClosed) continue;
                }
                open.push_back(c);
            }
            connections_ = open;
        } while (std::chrono::steady_clock::now() < end);
        // One last check once the deadline has passed.
        return done();
    }

    static Bool AcceptAnyHost(char*) { return True; }

    // SMlib calls this for each new client connection, and the latest one becomes client_. A mask
    // of all ones tells SMlib that every callback below is set.
    static Status NewClient(SmsConn conn, SmPointer data, unsigned long* mask, SmsCallbacks* cb, char**) {
        auto* self = static_cast<FakeSessionManager*>(data);
        self->client_ = conn;
        *mask = ~0ul;
        // The previous id the client offered is freed unused, and a fresh id is generated and sent
        // back. Only then does registered_ end WaitForClient.
        cb->register_client = {[](SmsConn c, SmPointer d, char* previous) -> Status {
                                   free(previous);
                                   char* id = SmsGenerateClientID(c);
                                   SmsRegisterClientReply(c, id);
                                   free(id);
                                   static_cast<FakeSessionManager*>(d)->registered_ = true;
                                   return 1;
                               },
                               self};
        cb->interact_request = {[](SmsConn, SmPointer d, int) {
                                    static_cast<FakeSessionManager*>(d)->interactionAsked_ = true;
                                },
                                self};
        // Interaction and save requests from the client are acknowledged and otherwise ignored.
        cb->interact_done = {[](SmsConn, SmPointer, Bool) {}, self};
        cb->save_yourself_request = {[](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}, self};
        // A phase-2 request is granted at once, so a client waiting on it can go on to report
        // done.
        cb->save_yourself_phase2_request = {[](SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); }, self};
        cb->save_yourself_done = {[](SmsConn, SmPointer d, Bool success) {
                                      auto* s = static_cast<FakeSessionManager*>(d);
                                      s->saveDone_ = true;
                                      s->saveSuccess_ = success;
                                  },
                                  self};
        // The client is gone after this, so client_ is cleared and SaveYourself and Die become
        // no-ops.
        cb->close_connection = {[](SmsConn c, SmPointer d, int count, char** reasons) {
                                    SmFreeReasons(count, reasons);
                                    SmsCleanUp(c);
                                    static_cast<FakeSessionManager*>(d)->client_ = nullptr;
                                },
                                self};
        // Names are appended in the order they arrive, so a property set twice is listed twice.
        // The properties themselves are freed.
        cb->set_properties = {[](SmsConn, SmPointer d, int count, SmProp** props) {
                                  for (int i = 0; i < count; ++i) {
                                      static_cast<FakeSessionManager*>(d)->properties_.push_back(props[i]->name);
                                      SmFreeProperty(props[i]);
                                  }
                                  free(props);
                              },
                              self};
        cb->delete_properties = {[](SmsConn, SmPointer, int count, char** names) { SmFreeReasons(count, names); },
                                 self};
        // The client is always told there are no properties.
        cb->get_properties = {[](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }, self};
        return 1;
    }

    std::string error_;
    int listenerCount_ = 0;
    IceListenObj* listeners_ = nullptr;
    std::vector<IceConn> connections_;
    SmsConn client_ = nullptr;
    bool registered_ = false, saveDone_ = false, saveSuccess_ = false, interactionAsked_ = false;
    std::vector<std::string> properties_;
};

}  // namespace testcommon

#pragma pop_macro("Bool")
#pragma pop_macro("Status")
#pragma pop_macro("True")
#pragma pop_macro("False")
