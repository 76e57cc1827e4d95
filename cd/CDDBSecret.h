// Where the CDDB proxy password lives: the desktop's Secret Service (libsecret), keyed by
// proxy host and user. Where no Secret Service answers, it is kept in this process only.
#pragma once

#include <optional>
#include <string>

class ICddbSecretStore {
public:
    virtual ~ICddbSecretStore() = default;
    // False when no Secret Service answers (nothing is stored then).
    virtual bool Available() = 0;
    virtual bool Store(const std::string& host, const std::string& user, const std::string& password) = 0;
    virtual std::optional<std::string> Lookup(const std::string& host, const std::string& user) = 0;
    virtual void Clear(const std::string& host, const std::string& user) = 0;
};

// The program's store (libsecret); tests install their own.
ICddbSecretStore& CddbSecretStore();
void SetCddbSecretStore(ICddbSecretStore* store);  // null: the program's again

// The password for a proxy: the store's, else the one kept in this process.
std::string CddbProxyPassword(const std::string& host, const std::string& user);
// Keeps it in the store, and in this process when the store is not there. False when
// it is kept only until the program ends.
bool CddbKeepProxyPassword(const std::string& host, const std::string& user, const std::string& password);
