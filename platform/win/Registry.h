// The registry: hives HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT
// kept as text files in the REGEDIT5 export format (a person can read and diff them).
//
// Where the hives live:
//   SONAVELLE_REGISTRY_DIR set → all three in that folder (HKCU.reg, HKLM.reg, HKCR.reg);
//   else the user hive in $XDG_CONFIG_HOME/sonavelle/HKCU.reg (~/.config/...), and the
//   machine hives in <prefix>/share/sonavelle/registry/, <prefix> being SONAVELLE_PREFIX
//   or the folder above the running program's bin/.
//
// Names of keys and values are case-insensitive (ASCII), their case kept; enumeration
// is in insertion order. Every write is one locked read-merge-write of the hive file
// (flock on "<hive>.lock", re-read when the file changed, apply, write a temp file,
// fsync, rename), so two processes never lose each other's values and a crash never
// leaves a half-written hive. Writes that belong together go in a RegWriteBatch and
// reach the file once. A hive file with damaged lines is kept aside as
// "<hive>.corrupt-<time>" and replaced by what could be read of it (the lines left out;
// an empty hive where even its header is gone); RegLastHiveError says which.
// Writing a hive file one has no rights to fails with ERROR_ACCESS_DENIED.
//
// Data of REG_SZ / REG_EXPAND_SZ crosses the byte API as UTF-16LE with its NUL
// terminator, as Windows' wide API does (so sizes are chars × 2 + 2); the UTF-8
// helpers at the end are the comfortable way.
#pragma once

#include <string>
#include <vector>

#include "platform/win/ComTypes.h"

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using REGSAM = DWORD;
using PHKEY = HKEY*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_DISK_FULL = 112;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_UNSUPPORTED_TYPE = 1630;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Subkey paths use "\" between names (as the system's key names are written);
// "/" is accepted as well. An empty value name is the key's default value.
LONG RegCreateKeyEx(HKEY root, const std::string& subkey, DWORD reserved, const char* klass, DWORD options,
                    REGSAM access, void* security, PHKEY out, DWORD* disposition);
LONG RegOpenKeyEx(HKEY root, const std::string& subkey, DWORD options, REGSAM access, PHKEY out);
LONG RegCloseKey(HKEY key);
// data may be null to ask for type and size; a buffer too small gives ERROR_MORE_DATA
// with the needed size in *size.
LONG RegQueryValueEx(HKEY key, const std::string& name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueEx(HKEY key, const std::string& name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, const std::string& name);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise, as Windows).
LONG RegDeleteKey(HKEY key, const std::string& subkey);
// Deletes a key with everything below it (SHDeleteKey).
LONG SHDeleteKey(HKEY key, const std::string& subkey);
// name: buffer of *nameChars UTF-16 units as Windows counts them; this API returns
// the UTF-8 name in `name` and checks the length in UTF-16 units: a name of n
// units needs *nameChars > n, else ERROR_MORE_DATA. *nameChars gets n on success.
LONG RegEnumKeyEx(HKEY key, DWORD index, std::string* name, DWORD* nameChars);
LONG RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* nameChars, DWORD* reserved, DWORD* type,
                  BYTE* data, DWORD* size);
LONG RegQueryInfoKey(HKEY key, DWORD* subkeys, DWORD* values);

// UTF-8 convenience over the calls above. The getters give ERROR_UNSUPPORTED_TYPE for a
// value of another type; bytes that are not UTF-8 survive a set/get round trip.
LONG RegGetStringValue(HKEY key, const std::string& name, std::string* out);  // REG_SZ or REG_EXPAND_SZ
LONG RegSetStringValue(HKEY key, const std::string& name, const std::string& value, DWORD type = REG_SZ);
// The string value `name` of `subkey`, read without creating anything; "" when missing.
std::string RegReadString(HKEY root, const std::string& subkey, const std::string& name);
LONG RegGetDwordValue(HKEY key, const std::string& name, DWORD* out);
LONG RegSetDwordValue(HKEY key, const std::string& name, DWORD value);

// Writes that belong together (a scan's list, an options page, a class entry): while a
// batch is open on a thread, that thread's writes are checked and made in this process's
// copy at once (every reader in the process sees them), and each hive they changed is
// written once when the outermost batch of the thread ends: locked, merged over what
// other processes wrote meanwhile, atomically as every write. Other processes see the
// batch whole or not at all; a crash loses the batch in flight and nothing before it.
// A write of another thread outside any batch is written at once, without this batch's
// changes; a value written in a batch brings its key along to the file (another open
// batch may have made it). Errors the file gives (a full disk) come with the end, from Commit.
//
// A batch made with RegCommit::InBackground (a record of what the user did, such as the
// recent files, on a thread that must not wait for a disk) ends at once: a committer
// thread writes it the same way, after every batch ended before it and merged with those
// still waiting, so a crash loses only what was still waiting, never half a batch. A write
// made afterwards outside such a batch takes the waiting ones along, in order. RegFlush
// waits for them: the program's exit does, and so does the start of a child program
// (which may read the hive). A failed background write is reported as RegLastHiveError.
enum class RegCommit { Now, InBackground };

class RegWriteBatch {
public:
    explicit RegWriteBatch(RegCommit commit = RegCommit::Now);
    ~RegWriteBatch();  // commits, unless Commit was called
    RegWriteBatch(const RegWriteBatch&) = delete;
    RegWriteBatch& operator=(const RegWriteBatch&) = delete;
    // Ends the batch: the outermost one writes the hives and gives the first hive's
    // error; an inner one gives ERROR_SUCCESS. Once only.
    LONG Commit();

private:
    bool done_ = false;
};

// Waits until every batch ended in the background so far is in its hive file; gives the
// first error of those writes since the last call (ERROR_SUCCESS when all were written).
LONG RegFlush();

// Hive management.
enum class Hive { CurrentUser, LocalMachine, ClassesRoot };
std::string RegHivePath(Hive hive);
// The last hive problem (a corrupt file set aside, an unreadable file): a text
// naming the file, or "" when there was none. Cleared by RegClearLastHiveError.
std::string RegLastHiveError();
void RegClearLastHiveError();
// Drops the in-memory copies, so the next call re-reads the files (tests, and after
// SONAVELLE_REGISTRY_DIR changed).
void RegResetForTesting();
