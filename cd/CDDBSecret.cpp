/*
 * Keeps the CDDB proxy password in the desktop's Secret Service through libsecret, keyed by host
 * and user, and falls back to a map held in this process when no service answers. CddbSecretStore
 * returns the store installed with SetCddbSecretStore or the libsecret one. CddbKeepProxyPassword
 * writes to that store and puts the password in the map only when the store fails, and
 * CddbProxyPassword asks the store first and the map second. The map is guarded by g_cddbKeptLock,
 * and installing a store empties it.
 */
#include "cd/CDDBSecret.h"

#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

const SecretSchema* CddbSecretSchema() {
    // Entries are matched by the two string attributes, host and user; the list ends with a null
    // name.
    static const SecretSchema schema = {"org.sonavelle.CddbProxy",
                                        SECRET_SCHEMA_NONE,
                                        {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SecretSchemaAttributeType(0)}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Without a session bus libsecret would try to start one; no bus means no service.
bool CddbSessionBusThere() {
    // A non-empty bus address, or a file named bus in the runtime directory, counts as a session
    // bus.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

class LibsecretStore : public ICddbSecretStore {
public:
    bool Available() override {
        if (!CddbSessionBusThere()) return false;
        GError* error = nullptr;
        // Connects only to learn whether a service answers; the reference is dropped right away.
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (error) g_error_free(error);
        if (!service) return false;
        g_object_unref(service);
        return true;
    }
    bool Store(const std::string& host, const std::string& user, const std::string& password) override {
        if (!CddbSessionBusThere()) return false;
        GError* error = nullptr;
        const std::string label = "CDDB-Proxy " + user + "@" + host;
        const gboolean ok = secret_password_store_sync(CddbSecretSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       password.c_str(), nullptr, &error, "host", host.c_str(), "user",
                                                       user.c_str(), nullptr);
        if (error) g_error_free(error);
        return ok;
    }
    std::optional<std::string> Lookup(const std::string& host, const std::string& user) override {
        if (!CddbSessionBusThere()) return std::nullopt;
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(CddbSecretSchema(), nullptr, &error, "host", host.c_str(), "user",
                                                   user.c_str(), nullptr);
        if (error) g_error_free(error);
        if (!found) return std::nullopt;
        // Copied before secret_password_free releases the returned string.
        std::string password = found;
        secret_password_free(found);
        return password;
    }
    void Clear(const std::string& host, const std::string& user) override {
        if (!CddbSessionBusThere()) return;
        GError* error = nullptr;
        secret_password_clear_sync(CddbSecretSchema(), nullptr, &error, "host", host.c_str(), "user", user.c_str(),
                                   nullptr);
        if (error) g_error_free(error);
    }
};

// The installed store; null means the libsecret one.
ICddbSecretStore* g_cddbSecretStore = nullptr;
std::mutex g_cddbKeptLock;
std::map<std::pair<std::string, std::string>, std::string>& CddbKept() {
    static std::map<std::pair<std::string, std::string>, std::string> kept;
    return kept;
}

}  // namespace

ICddbSecretStore& CddbSecretStore() {
    static LibsecretStore program;
    return g_cddbSecretStore ? *g_cddbSecretStore : program;
}

void SetCddbSecretStore(ICddbSecretStore* store) {
    g_cddbSecretStore = store;
    std::lock_guard<std::mutex> lock(g_cddbKeptLock);
    CddbKept().clear();
}

std::string CddbProxyPassword(const std::string& host, const std::string& user) {
    // No proxy named: an empty password, without asking the store.
    if (host.empty() && user.empty()) return std::string();
    if (auto stored = CddbSecretStore().Lookup(host, user)) return *stored;
    std::lock_guard<std::mutex> lock(g_cddbKeptLock);
    auto it = CddbKept().find({host, user});
    return it == CddbKept().end() ? std::string() : it->second;
}

bool CddbKeepProxyPassword(const std::string& host, const std::string& user, const std::string& password) {
    // No proxy named and nothing to keep: the desktop's store is not asked.
    if (host.empty() && user.empty() && password.empty()) return true;
    // An empty password removes the stored entry and counts as stored only when a service answers;
    // otherwise the empty password is kept in the map.
    const bool stored = password.empty() ? (CddbSecretStore().Clear(host, user), CddbSecretStore().Available())
                                         : CddbSecretStore().Store(host, user, password);
    std::lock_guard<std::mutex> lock(g_cddbKeptLock);
    // On success the map entry goes, so a kept password cannot shadow the store's on the next
    // lookup.
    if (stored)
        CddbKept().erase({host, user});
    else
        CddbKept()[{host, user}] = password;
    return stored;
}
