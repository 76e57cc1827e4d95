#include "platform/win/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/win/System.h"
#include "platform/win/Text.h"

struct RegKeyHandle {
    Hive hive;
    std::vector<std::string> path;
    REGSAM access;
};

namespace {

// ---------------------------------------------------------------- text

std::size_t Utf16Length(std::string_view s) { return win::Utf8ToUtf16RoundTrip(s).size(); }

// Text as REG_SZ bytes: UTF-16LE with the terminator.
std::vector<BYTE> SzBytes(std::string_view utf8) {
    std::u16string w = win::Utf8ToUtf16RoundTrip(utf8);
    std::vector<BYTE> out;
    out.reserve(w.size() * 2 + 2);
    for (char16_t c : w) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::u16string Utf16FromBytes(const std::vector<BYTE>& d) {
    std::u16string w;
    w.reserve(d.size() / 2);
    for (std::size_t i = 0; i + 1 < d.size(); i += 2)
        w.push_back(static_cast<char16_t>(d[i] | (d[i + 1] << 8)));
    return w;
}

// True when REG_SZ bytes can be written as a quoted line and read back byte for byte.
bool PlainText(const std::vector<BYTE>& d, std::string* utf8) {
    if (d.size() < 2 || d.size() % 2 != 0) return false;
    std::u16string w = Utf16FromBytes(d);
    if (w.back() != 0) return false;
    w.pop_back();
    for (char16_t c : w)
        if (c < 0x20 || c == 0x7F) return false;
    bool exact = false;
    *utf8 = win::Utf16ToUtf8(w, &exact);
    return exact;
}

bool ValidName(std::string_view name, std::size_t maxUnits) {
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return Utf16Length(name) <= maxUnits;
}

// ---------------------------------------------------------------- the tree

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Children in insertion order with a case-folded index beside them.
template <class T>
class Ordered {
public:
    T* Find(std::string_view name) {
        auto it = index_.find(win::ToLowerAscii(name));
        return it == index_.end() ? nullptr : &items_[it->second];
    }
    const T* Find(std::string_view name) const { return const_cast<Ordered*>(this)->Find(name); }
    T& Add(T item) {
        index_[win::ToLowerAscii(item.name)] = items_.size();
        items_.push_back(std::move(item));
        return items_.back();
    }
    bool Remove(std::string_view name) {
        auto it = index_.find(win::ToLowerAscii(name));
        if (it == index_.end()) return false;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(it->second));
        index_.clear();
        for (std::size_t i = 0; i < items_.size(); ++i) index_[win::ToLowerAscii(items_[i].name)] = i;
        return true;
    }
    std::size_t Size() const { return items_.size(); }
    T& At(std::size_t i) { return items_[i]; }
    const T& At(std::size_t i) const { return items_[i]; }

private:
    std::vector<T> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

struct Key {
    std::string name;
    Ordered<Value> values;
    Ordered<Key> keys;
};

Key* Walk(Key& from, const std::vector<std::string>& path) {
    Key* k = &from;
    for (const std::string& part : path) {
        k = k->keys.Find(part);
        if (!k) return nullptr;
    }
    return k;
}

// Creates what is missing along `path`; *created tells whether anything was.
Key& WalkCreate(Key& from, const std::vector<std::string>& path, bool* created) {
    Key* k = &from;
    for (const std::string& part : path) {
        Key* next = k->keys.Find(part);
        if (!next) {
            Key fresh;
            fresh.name = part;
            next = &k->keys.Add(std::move(fresh));
            if (created) *created = true;
        }
        k = next;
    }
    return *k;
}

void SetValue(Key& k, const std::string& name, DWORD type, std::vector<BYTE> data) {
    if (Value* v = k.values.Find(name)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    k.values.Add(Value{name, type, std::move(data)});
}

// ---------------------------------------------------------------- the file format

const char kHeader[] = "Windows Registry Editor Version 5.00";
// As deep as Windows lets a key tree grow; also bounds the recursion over a tree.
constexpr std::size_t kMaxDepth = 512;

void AppendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

void AppendHex(std::string& out, std::size_t lineStart, const std::vector<BYTE>& data) {
    static const char digits[] = "0123456789abcdef";
    std::size_t column = out.size() - lineStart;
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::size_t width = (i + 1 < data.size()) ? 3 : 2;
        if (i > 0 && column + width > 77) {
            out += "\\\n  ";
            column = 2;
        }
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
        if (i + 1 < data.size()) out += ',';
        column += width;
    }
}

void AppendValue(std::string& out, const Value& v) {
    std::size_t lineStart = out.size();
    if (v.name.empty())
        out += '@';
    else
        AppendQuoted(out, v.name);
    out += '=';
    std::string text;
    if (v.type == REG_SZ && PlainText(v.data, &text)) {
        AppendQuoted(out, text);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        char buf[16];
        DWORD d = DWORD(v.data[0]) | DWORD(v.data[1]) << 8 | DWORD(v.data[2]) << 16 | DWORD(v.data[3]) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
    } else {
        if (v.type == REG_BINARY) {
            out += "hex:";
        } else {
            char buf[24];
            std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
            out += buf;
        }
        AppendHex(out, lineStart, v.data);
    }
    out += '\n';
}

void AppendKey(std::string& out, const Key& k, std::string& path) {
    out += '[';
    out += path;
    out += "]\n";
    for (std::size_t i = 0; i < k.values.Size(); ++i) AppendValue(out, k.values.At(i));
    out += '\n';
    for (std::size_t i = 0; i < k.keys.Size(); ++i) {
        std::size_t keep = path.size();
        path += '\\';
        path += k.keys.At(i).name;
        AppendKey(out, k.keys.At(i), path);
        path.resize(keep);
    }
}

std::string Serialize(const Key& root, const char* rootName) {
    std::string out = kHeader;
    out += "\n\n";
    std::string path = rootName;
    AppendKey(out, root, path);
    return out;
}

struct ParseError {
    std::size_t line = 0;
    std::string what;
};

class HiveParser {
public:
    HiveParser(std::string_view text, const char* rootName) : rootName_(rootName) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        std::size_t pos = 0;
        while (pos <= text.size()) {
            std::size_t nl = text.find('\n', pos);
            if (nl == std::string_view::npos) nl = text.size();
            std::string_view line = text.substr(pos, nl - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.push_back(line);
            pos = nl + 1;
        }
        // The newline ending the last line does not start another one.
        if (lines_.size() > 1 && lines_.back().empty()) lines_.pop_back();
    }

    // False when a line is damaged; `err` then names the first. A hive whose header holds
    // still gets every line that reads in `root`: one flipped bit costs the value or the
    // key it hit, not the settings around it. The values under a damaged key line go with
    // it; they would otherwise land in the key above.
    bool Parse(Key& root, ParseError& err) {
        bool sawHeader = false;
        Key* current = nullptr;
        for (line_ = 0; line_ < lines_.size(); ++line_) {
            std::string_view l = win::TrimStart(lines_[line_]);
            if (win::TrimEnd(l).empty() || l.front() == ';') continue;
            if (!sawHeader) {
                if (!NearHeader(win::TrimEnd(l))) return Fail(err, "the first line is not the REGEDIT5 header");
                if (win::TrimEnd(l) != kHeader) Fail(err, "a damaged REGEDIT5 header");
                sawHeader = true;
                continue;
            }
            const std::size_t first = line_;
            bool taken = false;
            if (l.front() == '[' || (OneBitOff(l.front(), '[') && win::TrimEnd(l).back() == ']')) {
                if (l.front() != '[') Fail(err, "a key line with a damaged opening bracket");
                current = Section(win::TrimEnd(l), root, err);
                taken = current != nullptr;
            } else if (l.front() == '"' || l.front() == '@') {
                taken = current ? ValueLine(l, *current, err) : (Fail(err, "a value before the first key"), false);
            } else {
                // What is left of a key line starts or ends as one.
                if (win::TrimEnd(l).back() == ']') current = nullptr;
                Fail(err, "a line that is neither a key nor a value");
            }
            if (!taken) lost_ += line_ - first + 1;
        }
        return !failed_;
    }

    // The lines of a damaged hive that were left out.
    std::size_t Lost() const { return lost_; }

private:
    static bool OneBitOff(char have, char want) { return std::popcount(unsigned(static_cast<unsigned char>(have ^ want))) == 1; }
    static bool OneByteOff(std::string_view have, std::string_view want) {
        if (have.size() != want.size()) return false;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < have.size(); ++i) differ += have[i] != want[i];
        return differ <= 1;
    }
    // The header, or it with one byte changed (its line break's too, which joins the
    // empty line below it).
    static bool NearHeader(std::string_view l) {
        const std::string_view header = kHeader;
        if (l.size() == header.size() + 1) return l.substr(0, header.size()) == header;
        return OneByteOff(l, header);
    }

    // Names the first damage only.
    bool Fail(ParseError& err, std::string what) {
        if (!failed_) {
            err.line = line_ + 1;
            err.what = std::move(what);
        }
        failed_ = true;
        return false;
    }

    // One flipped bit in a bracket or in the hive's name still names the key.
    Key* Section(std::string_view l, Key& root, ParseError& err) {
        if (l.back() != ']') {
            if (!OneBitOff(l.back(), ']')) return Fail(err, "a key line without its closing bracket"), nullptr;
            Fail(err, "a key line with a damaged closing bracket");
        }
        std::string_view path = l.substr(1, l.size() - 2);
        std::vector<std::string> parts;
        std::size_t pos = 0;
        while (true) {
            std::size_t bs = path.find('\\', pos);
            std::string_view part = path.substr(pos, bs == std::string_view::npos ? path.npos : bs - pos);
            if (part.empty()) return Fail(err, "an empty key name"), nullptr;
            parts.emplace_back(part);
            if (bs == std::string_view::npos) break;
            pos = bs + 1;
        }
        if (win::ToLowerAscii(parts.front()) != win::ToLowerAscii(rootName_)) {
            if (!OneByteOff(win::ToLowerAscii(parts.front()), win::ToLowerAscii(rootName_)))
                return Fail(err, "a key outside " + std::string(rootName_)), nullptr;
            Fail(err, "a key line with a damaged hive name");
        }
        if (parts.size() > kMaxDepth) return Fail(err, "a key nested too deep"), nullptr;
        parts.erase(parts.begin());
        return &WalkCreate(root, parts, nullptr);
    }

    // A quoted string with \\ and \" escapes; p is at the opening quote.
    bool Quoted(std::string_view l, std::size_t& p, std::string& out) {
        ++p;
        while (p < l.size()) {
            char c = l[p++];
            if (c == '"') return true;
            if (c == '\\' && p < l.size() && (l[p] == '\\' || l[p] == '"')) c = l[p++];
            out += c;
        }
        return false;
    }

    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool ValueLine(std::string_view l, Key& key, ParseError& err) {
        std::size_t p = 0;
        std::string name;
        if (l[0] == '@') {
            p = 1;
        } else if (!Quoted(l, p, name)) {
            return Fail(err, "a value name without its closing quote");
        }
        while (p < l.size() && (l[p] == ' ' || l[p] == '\t')) ++p;
        if (p >= l.size() || l[p] != '=') return Fail(err, "a value without '='");
        ++p;
        while (p < l.size() && (l[p] == ' ' || l[p] == '\t')) ++p;
        std::string_view rest = l.substr(p);

        if (!rest.empty() && rest.front() == '"') {
            std::size_t q = 0;
            std::string text;
            if (!Quoted(rest, q, text)) return Fail(err, "a text value without its closing quote");
            if (!win::TrimEnd(rest.substr(q)).empty()) return Fail(err, "text after a quoted value");
            SetValue(key, name, REG_SZ, SzBytes(text));
            return true;
        }
        if (rest.substr(0, 6) == "dword:") {
            std::string_view digits = win::TrimEnd(rest.substr(6));
            if (digits.empty() || digits.size() > 8) return Fail(err, "a dword that is not 1 to 8 hex digits");
            DWORD d = 0;
            for (char c : digits) {
                int v = HexDigit(c);
                if (v < 0) return Fail(err, "a dword that is not 1 to 8 hex digits");
                d = d << 4 | static_cast<DWORD>(v);
            }
            SetValue(key, name, REG_DWORD,
                     {BYTE(d & 0xFF), BYTE((d >> 8) & 0xFF), BYTE((d >> 16) & 0xFF), BYTE(d >> 24)});
            return true;
        }
        if (rest.substr(0, 3) == "hex") {
            std::size_t q = 3;
            DWORD type = REG_BINARY;
            if (q < rest.size() && rest[q] == '(') {
                ++q;
                std::size_t start = q;
                type = 0;
                while (q < rest.size() && HexDigit(rest[q]) >= 0 && q - start < 8)
                    type = type << 4 | static_cast<DWORD>(HexDigit(rest[q++]));
                if (q == start || q >= rest.size() || rest[q] != ')') return Fail(err, "a malformed hex(type)");
                ++q;
            }
            if (q >= rest.size() || rest[q] != ':') return Fail(err, "a hex value without ':'");
            std::vector<BYTE> data;
            if (!HexBytes(rest.substr(q + 1), data, err)) return false;
            SetValue(key, name, type, std::move(data));
            return true;
        }
        return Fail(err, "a value of unknown form");
    }

    // Comma-separated bytes, continued on the next line after a trailing backslash.
    bool HexBytes(std::string_view s, std::vector<BYTE>& out, ParseError& err) {
        std::size_t p = 0;
        auto skipBlank = [&] {
            while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
        };
        while (true) {
            skipBlank();
            if (p >= s.size()) return true;
            if (s[p] == '\\' && win::TrimEnd(s.substr(p + 1)).empty()) {
                if (line_ + 1 >= lines_.size()) return Fail(err, "a continued hex value at the end of the file");
                s = lines_[++line_];
                if (win::TrimEnd(s).empty()) return Fail(err, "a continued hex value followed by an empty line");
                p = 0;
                continue;
            }
            int hi = HexDigit(s[p]);
            if (hi < 0) return Fail(err, "a hex value with a bad byte");
            int v = hi;
            ++p;
            if (p < s.size() && HexDigit(s[p]) >= 0) v = v * 16 + HexDigit(s[p++]);
            out.push_back(static_cast<BYTE>(v));
            skipBlank();
            if (p < s.size() && s[p] == ',') ++p;
            else if (p < s.size() && s[p] != '\\') return Fail(err, "a hex value with a bad separator");
        }
    }

    const char* rootName_;
    std::vector<std::string_view> lines_;
    std::size_t line_ = 0;
    bool failed_ = false;
    std::size_t lost_ = 0;
};

// ---------------------------------------------------------------- hives on disk

const char* RootName(Hive h) {
    switch (h) {
        case Hive::CurrentUser: return "HKEY_CURRENT_USER";
        case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
        case Hive::ClassesRoot: return "HKEY_CLASSES_ROOT";
    }
    return "";
}

const char* FileName(Hive h) {
    switch (h) {
        case Hive::CurrentUser: return "HKCU.reg";
        case Hive::LocalMachine: return "HKLM.reg";
        case Hive::ClassesRoot: return "HKCR.reg";
    }
    return "";
}

struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& sb) {
    return FileId{true, sb.st_dev, sb.st_ino, sb.st_size,
                  static_cast<long long>(sb.st_mtim.tv_sec) * 1000000000LL + sb.st_mtim.tv_nsec};
}

// A change to a tree, kept while its batch is open so it can be made again on the file
// as it is when the batch ends. It checks before it changes anything and sets `changed`
// when there is something to write. Made again (`again`), a write brings the keys of its
// path along: another thread's batch that made them may not have reached the file yet.
using Op = std::function<LONG(Key&, bool&, bool again)>;

struct PendingOp {
    std::uint64_t batch;
    Op op;
    // Its batch ended in the background: the committer writes it, or a write after it
    // takes it along. Numbered in the order the batches ended.
    bool queued = false;
    std::uint64_t seq = 0;
};

struct HiveState {
    std::string path;
    bool loaded = false;
    // The file exists but could not be read or set aside: reads see an empty hive (or
    // what could be read of a damaged one), writes are refused so they cannot replace
    // what is there.
    bool unreadable = false;
    std::string unreadableReason;
    FileId id;
    // The file the tree came from stays open, so its inode number cannot be reused by a
    // later file and a matching stat() really means "unchanged".
    int pinFd = -1;
    // What readers of this process see: the file's tree with the open batches' changes.
    Key root;
    // While batches have changes of this hive: their changes in order, and the tree as
    // the file holds it (without them).
    std::vector<PendingOp> pending;
    std::unique_ptr<Key> file;
    bool tempsSwept = false;
    // The background changes up to this number are in the file. Written and read under the
    // hive file's lock: the committer reads it without the mutex.
    std::atomic<std::uint64_t> writtenThrough{0};
};

struct Registry {
    std::mutex mutex;
    HiveState hives[3];
    // Handle values count up and are never given out twice, so a closed handle stays
    // invalid instead of quietly meaning some later key.
    std::unordered_map<HKEY, RegKeyHandle> handles;
    std::uintptr_t nextHandle = std::uintptr_t(1) << 32;
    std::uint64_t nextBatch = 1;
    std::string lastError;
    // The committer of batches ended in the background.
    std::uint64_t nextSeq = 0;
    bool committerStarted = false;
    bool committing = false;
    // The descriptor of the hive file's lock the committer holds or waits for, or -1.
    std::atomic<int> committerLock{-1};
    LONG backgroundError = ERROR_SUCCESS;
    std::condition_variable work, done;
};

// The batch open on this thread: how deep, and its number while open.
struct ThreadBatch {
    int depth = 0;
    std::uint64_t id = 0;
    RegCommit commit = RegCommit::Now;
};
thread_local ThreadBatch tBatch;

// Never destroyed: handles may still be closed from other objects' static destructors.
Registry& R() {
    static Registry* r = [] {
        auto* made = new Registry;
        // A process forked while the committer held the mutex (a test's child that goes on
        // using the engine) waited on it for good, and it has no committer of its own: the
        // fork waits for the mutex, the child gets it free and starts a committer when it
        // needs one.
        pthread_atfork([] { R().mutex.lock(); }, [] { R().mutex.unlock(); },
                       [] {
                           Registry& child = R();
                           child.committerStarted = false;
                           child.committing = false;
                           // The parent's committer waited on them: their copies would make a
                           // notify wait for a waiter this process does not have.
                           new (&child.work) std::condition_variable;
                           new (&child.done) std::condition_variable;
                           // Its copy of the lock's descriptor would hold the file's lock
                           // after the parent gave it back.
                           if (const int fd = child.committerLock.exchange(-1); fd >= 0) close(fd);
                           child.mutex.unlock();
                       });
        return made;
    }();
    return *r;
}

HiveState& StateOf(Hive h) { return R().hives[static_cast<int>(h)]; }

bool IsMachine(Hive h) { return h != Hive::CurrentUser; }

void ResetState(HiveState& st) {
    if (st.pinFd >= 0) close(st.pinFd);
    st.pinFd = -1;
    st.loaded = false;
    st.unreadable = false;
    st.unreadableReason.clear();
    st.id = FileId{};
    st.root = Key{};
}

// The tree was read from the file again (or the file is gone): the open batches'
// changes go on top of it, so this process keeps seeing them.
void Loaded(HiveState& st) {
    if (st.pending.empty()) {
        st.file.reset();
        return;
    }
    st.file = std::make_unique<Key>(st.root);
    for (PendingOp& p : st.pending) {
        bool changed = false;
        p.op(st.root, changed, true);
    }
}

void Report(const std::string& text) {
    R().lastError = text;
    std::fprintf(stderr, "sonavelle: %s\n", text.c_str());
}

LONG FromErrno(int e) {
    switch (e) {
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ERROR_DISK_FULL;
        default: return ERROR_WRITE_FAULT;
    }
}

void FsyncDir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool ReadAll(int fd, std::string& out) {
    char buf[65536];
    while (true) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// `shown` (when given) names the descriptor from its open on, also while it waits for the lock.
int OpenLock(const std::string& path, std::atomic<int>* shown = nullptr) {
    // Read-only is enough for flock, and lets a lock file made by another user serve.
    int fd = open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (shown) shown->store(fd);
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int e = errno;
            if (shown) shown->store(-1);
            close(fd);
            errno = e;
            return -1;
        }
    }
    return fd;
}

struct LockGuard {
    int fd = -1;
    ~LockGuard() {
        if (fd >= 0) close(fd);
    }
};

std::string Timestamp() {
    std::time_t now = std::time(nullptr);
    struct tm tmv {};
    localtime_r(&now, &tmv);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tmv);
    return buf;
}

void MarkUnreadable(HiveState& st, const std::string& reason) {
    bool fresh = !st.unreadable || st.unreadableReason != reason;
    if (st.pinFd >= 0) close(st.pinFd);
    st.pinFd = -1;
    st.root = Key{};
    st.loaded = true;
    st.unreadable = true;
    st.unreadableReason = reason;
    st.id = FileId{};
    if (fresh) Report(reason);
}

int WriteHiveFile(Hive h, const std::string& path, const Key& tree, const struct stat* old, int* fdOut,
                  struct stat* sb);

// The tree this process reads from now on, from the file open in `fd` and known by `id`
// (-1 and none: not written yet, the next write puts it in place).
void Adopt(HiveState& st, Key tree, int fd, const FileId& id) {
    if (st.pinFd >= 0) close(st.pinFd);
    st.pinFd = fd;
    st.root = std::move(tree);
    st.id = id;
    st.loaded = true;
    st.unreadable = false;
    Loaded(st);
}

// A hive with damaged lines is kept aside under a new name (never overwritten); what
// could be read of it takes its place, or an empty hive where nothing could. Returns
// false when the file changed meanwhile and should be read again.
bool SetAside(Hive h, HiveState& st, const FileId& parsed, const ParseError& err, Key salvaged, std::size_t lost,
              bool haveLock) {
    LockGuard lock;
    if (!haveLock) lock.fd = OpenLock(st.path);
    struct stat sb {};
    if (stat(st.path.c_str(), &sb) != 0 || !(IdOf(sb) == parsed)) return false;
    std::string problem = "registry hive " + st.path + " is damaged (line " + std::to_string(err.line) + ": " +
                          err.what + ")";
    std::string aside = st.path + ".corrupt-" + Timestamp();
    for (int n = 2; access(aside.c_str(), F_OK) == 0; ++n)
        aside = st.path + ".corrupt-" + Timestamp() + "-" + std::to_string(n);
    const bool kept = salvaged.keys.Size() > 0 || salvaged.values.Size() > 0;
    const std::string rest = kept ? " and what could be read of it takes its place (" + std::to_string(lost) +
                                        (lost == 1 ? " line" : " lines") + " left out)"
                                  : " and an empty hive takes its place";
    auto adopt = [&](int fd, const FileId& id) {
        Adopt(st, std::move(salvaged), fd, id);
        Report(problem + "; it was kept as " + aside + rest);
        return true;
    };
    // The damaged file gets its second name first, so that other processes find a hive
    // under the first one throughout.
    if (kept && link(st.path.c_str(), aside.c_str()) == 0) {
        FsyncDir(win::ParentFolder(st.path));
        int fd = -1;
        struct stat written {};
        if (WriteHiveFile(h, st.path, salvaged, &sb, &fd, &written) == 0) return adopt(fd, IdOf(written));
        unlink(aside.c_str());
    }
    if (rename(st.path.c_str(), aside.c_str()) != 0) {
        MarkUnreadable(st, problem + "; it could not be moved aside (" + std::strerror(errno) +
                               "), so it is left as it is and nothing is written to it");
        // A machine hive the user may not write is still read as far as it can be.
        st.root = std::move(salvaged);
        return true;
    }
    FsyncDir(win::ParentFolder(st.path));
    return adopt(-1, FileId{});
}

// Brings the in-memory tree up to the file on disk.
void Refresh(Hive h, bool haveLock) {
    HiveState& st = StateOf(h);
    std::string path = RegHivePath(h);
    if (st.path != path) {
        ResetState(st);
        st.pending.clear();
        st.file.reset();
        st.tempsSwept = false;
        st.path = path;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat sb {};
        FileId now;
        if (stat(path.c_str(), &sb) == 0) {
            now = IdOf(sb);
        } else if (errno != ENOENT && errno != ENOTDIR) {
            MarkUnreadable(st, "registry hive " + path + " cannot be read: " + std::strerror(errno));
            return;
        }
        if (st.loaded && !st.unreadable && now == st.id) return;
        if (!now.exists) {
            ResetState(st);
            st.loaded = true;
            Loaded(st);
            return;
        }
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) continue;
            MarkUnreadable(st, "registry hive " + path + " cannot be read: " + std::strerror(errno));
            return;
        }
        std::string text;
        if (fstat(fd, &sb) != 0 || !ReadAll(fd, text)) {
            int e = errno;
            close(fd);
            MarkUnreadable(st, "registry hive " + path + " cannot be read: " + std::strerror(e));
            return;
        }
        FileId read = IdOf(sb);
        Key root;
        ParseError err;
        HiveParser parser(text, RootName(h));
        if (parser.Parse(root, err)) {
            Adopt(st, std::move(root), fd, read);
            return;
        }
        close(fd);
        if (SetAside(h, st, read, err, std::move(root), parser.Lost(), haveLock)) return;
    }
    MarkUnreadable(st, "registry hive " + path + " keeps changing while it is read");
}

// Removes temp files of writers that died mid-save; only under the hive's lock, when no
// live writer can have one open.
void SweepTempsOf(const std::string& path) {
    std::string dir = win::ParentFolder(path);
    std::string prefix = path.substr(path.rfind('/') + 1) + ".tmp.";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

void SweepTemps(HiveState& st) {
    if (st.tempsSwept) return;
    st.tempsSwept = true;
    SweepTempsOf(st.path);
}

int MakeDirs(const std::string& dir) {
    struct stat sb {};
    if (stat(dir.c_str(), &sb) == 0) return S_ISDIR(sb.st_mode) ? 0 : ENOTDIR;
    std::string parent = win::ParentFolder(dir);
    if (parent != dir) {
        if (int e = MakeDirs(parent)) return e;
    }
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    return 0;
}

// Whether this process may replace the hive file (Windows' ACL check on opening with
// write access).
bool HiveWritable(Hive h) {
    std::string path = RegHivePath(h);
    if (access(path.c_str(), F_OK) == 0 && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    std::string dir = win::ParentFolder(path);
    while (access(dir.c_str(), F_OK) != 0 && dir != "/" && dir != ".") dir = win::ParentFolder(dir);
    return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Replaces the hive file at `path` by `tree` under its lock: a temp file, synced, renamed
// over it. Mode and owner come from `old`, the file replaced, where there is one. Gives
// errno, or 0 with the new file open in *fd and its stat in *sb.
int WriteHiveFile(Hive h, const std::string& path, const Key& tree, const struct stat* old, int* fdOut,
                  struct stat* sb) {
    std::string text = Serialize(tree, RootName(h));
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    mode_t mode = old ? old->st_mode & 07777 : IsMachine(h) ? 0644 : 0600;
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    int e = 0;
    if (fchmod(fd, mode) != 0) e = errno;
    // Root writing someone else's hive leaves it theirs.
    if (!e && old && geteuid() == 0 && (old->st_uid != 0 || old->st_gid != 0) &&
        fchown(fd, old->st_uid, old->st_gid) != 0)
        e = errno;
    if (!e && !WriteAll(fd, text)) e = errno ? errno : EIO;
    if (!e && fsync(fd) != 0) e = errno;
    if (!e && rename(tmp.c_str(), path.c_str()) != 0) e = errno;
    if (!e && fstat(fd, sb) != 0) e = errno;
    if (e) {
        close(fd);
        unlink(tmp.c_str());
        return e;
    }
    FsyncDir(win::ParentFolder(path));
    *fdOut = fd;
    return 0;
}

LONG Store(Hive h, HiveState& st, const Key& tree) {
    struct stat old {};
    bool haveOld = st.pinFd >= 0 && fstat(st.pinFd, &old) == 0;
    int fd = -1;
    struct stat sb {};
    if (int e = WriteHiveFile(h, st.path, tree, haveOld ? &old : nullptr, &fd, &sb)) return FromErrno(e);
    if (st.pinFd >= 0) close(st.pinFd);
    st.pinFd = fd;
    st.id = IdOf(sb);
    st.loaded = true;
    return ERROR_SUCCESS;
}

// Locks the hive file and catches up with other processes' writes; the checks a write
// needs before it changes anything.
LONG LockForWrite(Hive h, LockGuard& lock) {
    HiveState& st = StateOf(h);
    std::string path = RegHivePath(h);
    if (int e = MakeDirs(win::ParentFolder(path))) return FromErrno(e);
    lock.fd = OpenLock(path);
    if (lock.fd < 0) return FromErrno(errno);
    Refresh(h, true);
    if (st.unreadable) return ERROR_ACCESS_DENIED;
    SweepTemps(st);
    if (st.id.exists && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// After the file took the tree in st.file: what this process sees is it with the
// changes of the batches still open.
void FileWritten(HiveState& st) {
    if (st.pending.empty()) {
        st.root = std::move(*st.file);
        st.file.reset();
        return;
    }
    st.root = *st.file;
    for (PendingOp& p : st.pending) {
        bool changed = false;
        p.op(st.root, changed, true);
    }
}

bool AnyQueued(const HiveState& st) {
    return std::any_of(st.pending.begin(), st.pending.end(), [](const PendingOp& p) { return p.queued; });
}

// Under the hive file's lock: the background changes not yet in the file made on `tree`,
// in the order their batches ended. Gives the number of the last one (0: none).
std::uint64_t MakeQueued(HiveState& st, Key& tree, bool& changed) {
    const std::uint64_t through = st.writtenThrough.load(std::memory_order_acquire);
    std::uint64_t last = 0;
    for (PendingOp& p : st.pending) {
        if (!p.queued || p.seq <= through) continue;
        bool one = false;
        if (p.op(tree, one, true) == ERROR_SUCCESS && one) changed = true;
        last = p.seq;
    }
    return last;
}

// The file now holds the background changes up to `last`: they leave the pending ones.
void QueuedWritten(HiveState& st, std::uint64_t last) {
    if (last > st.writtenThrough.load(std::memory_order_relaxed))
        st.writtenThrough.store(last, std::memory_order_release);
    const std::uint64_t through = st.writtenThrough.load(std::memory_order_relaxed);
    std::erase_if(st.pending, [through](const PendingOp& p) { return p.queued && p.seq <= through; });
    R().done.notify_all();
}

// A write inside a batch: checked and made in memory at once, written when the batch ends.
LONG Defer(Hive h, Op op) {
    HiveState& st = StateOf(h);
    Refresh(h, false);
    if (st.unreadable) return ERROR_ACCESS_DENIED;
    if (st.id.exists && faccessat(AT_FDCWD, st.path.c_str(), W_OK, AT_EACCESS) != 0) return ERROR_ACCESS_DENIED;
    const bool first = st.pending.empty();
    if (first) st.file = std::make_unique<Key>(st.root);
    bool changed = false;
    LONG rc = op(st.root, changed, false);
    if (rc == ERROR_SUCCESS && changed) {
        st.pending.push_back(PendingOp{tBatch.id, std::move(op)});
    } else if (first) {
        st.file.reset();
    }
    return rc;
}

// One write: lock the hive file, catch up with other processes' writes, apply `op`,
// write the whole hive atomically. Inside a batch the file is written when it ends.
LONG Mutate(Hive h, Op op) {
    if (tBatch.depth > 0) return Defer(h, std::move(op));
    HiveState& st = StateOf(h);
    LockGuard lock;
    if (LONG rc = LockForWrite(h, lock)) return rc;
    if (st.pending.empty()) {
        bool changed = false;
        LONG rc = op(st.root, changed, false);
        if (rc != ERROR_SUCCESS || !changed) return rc;
        rc = Store(h, st, st.root);
        // The tree now holds a change the file does not: read the file again next time.
        if (rc != ERROR_SUCCESS) st.loaded = false;
        return rc;
    }
    // Another thread's batch is open: the file gets this change without that batch's; it
    // does get the batches ended in the background before it, which come first.
    Key tree = *st.file;
    bool queuedChanged = false;
    const std::uint64_t last = MakeQueued(st, tree, queuedChanged);
    bool changed = false;
    LONG rc = op(tree, changed, false);
    if (rc != ERROR_SUCCESS || !changed) return rc;
    rc = Store(h, st, tree);
    if (rc != ERROR_SUCCESS) {
        st.loaded = false;
        return rc;
    }
    *st.file = std::move(tree);
    QueuedWritten(st, last);
    FileWritten(st);
    return rc;
}

// Writes what batch `id` changed in each hive, each hive once, over the file as it is
// now; the batch's changes leave the pending ones whatever happens.
LONG CommitBatch(std::uint64_t id) {
    LONG first = ERROR_SUCCESS;
    for (Hive h : {Hive::CurrentUser, Hive::LocalMachine, Hive::ClassesRoot}) {
        HiveState& st = StateOf(h);
        if (std::none_of(st.pending.begin(), st.pending.end(), [id](const PendingOp& p) { return p.batch == id; }))
            continue;
        LockGuard lock;
        LONG rc = LockForWrite(h, lock);
        std::vector<Op> ops;
        std::erase_if(st.pending, [&](PendingOp& p) {
            if (p.batch != id) return false;
            ops.push_back(std::move(p.op));
            return true;
        });
        if (rc == ERROR_SUCCESS && st.file) {
            Key tree = *st.file;
            bool changed = false;
            const std::uint64_t last = MakeQueued(st, tree, changed);
            for (Op& op : ops) {
                bool one = false;
                if (op(tree, one, true) == ERROR_SUCCESS && one) changed = true;
            }
            if (changed) rc = Store(h, st, tree);
            if (rc == ERROR_SUCCESS) {
                *st.file = std::move(tree);
                QueuedWritten(st, last);
            }
        }
        if (rc == ERROR_SUCCESS && st.file) FileWritten(st);
        else st.loaded = false;
        if (first == ERROR_SUCCESS) first = rc;
    }
    return first;
}

// ---------------------------------------------------------------- the committer

bool AnyQueuedAnywhere() {
    return std::any_of(std::begin(R().hives), std::end(R().hives), [](const HiveState& st) { return AnyQueued(st); });
}

struct Waiting {
    std::string path;
    std::vector<std::pair<std::uint64_t, Op>> ops;
    bool sweep = false;
};

// What a background write came to: written (or nothing to write), a file error, or a
// file that needs the careful path (it does not parse or cannot be read).
struct Written {
    int error = 0;
    bool careful = false;
    // The file replaced, kept open: its last close frees its blocks, which on a busy disk
    // waits (a discard), so the committer closes it, not the thread that reads next.
    int replaced = -1;
};

// The committer's write of one hive, without the registry's mutex: under the file's lock,
// the file as it is now with the waiting changes that no write after them took along.
Written WriteWaiting(Hive h, HiveState& st, const Waiting& w) {
    Written out;
    if ((out.error = MakeDirs(win::ParentFolder(w.path)))) return out;
    LockGuard lock;
    lock.fd = OpenLock(w.path, &R().committerLock);
    if (lock.fd < 0) {
        out.error = errno;
        return out;
    }
    struct Forget {
        ~Forget() { R().committerLock.store(-1); }  // before the lock's close
    } forget;
    if (w.sweep) SweepTempsOf(w.path);
    const std::uint64_t through = st.writtenThrough.load(std::memory_order_acquire);
    if (w.ops.back().first <= through) return out;
    Key tree;
    struct stat old {};
    bool haveOld = false;
    if (int fd = open(w.path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        out.replaced = fd;
        std::string text;
        ParseError err;
        const bool read = fstat(fd, &old) == 0 && ReadAll(fd, text);
        if (!read || !HiveParser(text, RootName(h)).Parse(tree, err)) {
            out.careful = true;
            return out;
        }
        haveOld = true;
        if (faccessat(AT_FDCWD, w.path.c_str(), W_OK, AT_EACCESS) != 0) {
            out.error = EACCES;
            return out;
        }
    } else if (errno != ENOENT) {
        out.careful = true;
        return out;
    }
    bool changed = false;
    for (const auto& [seq, op] : w.ops) {
        if (seq <= through) continue;
        bool one = false;
        if (op(tree, one, true) == ERROR_SUCCESS && one) changed = true;
    }
    if (changed) {
        int fd = -1;
        struct stat sb {};
        if ((out.error = WriteHiveFile(h, w.path, tree, haveOld ? &old : nullptr, &fd, &sb))) return out;
        close(fd);
    }
    st.writtenThrough.store(w.ops.back().first, std::memory_order_release);
    return out;
}

// Under the mutex: the waiting changes of a hive the committer could not simply read,
// written the way every write is (a damaged file set aside first).
LONG WriteWaitingCarefully(Hive h) {
    HiveState& st = StateOf(h);
    LockGuard lock;
    if (LONG rc = LockForWrite(h, lock)) return rc;
    if (!st.file || !AnyQueued(st)) return ERROR_SUCCESS;
    Key tree = *st.file;
    bool changed = false;
    const std::uint64_t last = MakeQueued(st, tree, changed);
    if (changed) {
        if (LONG rc = Store(h, st, tree)) return rc;
    }
    *st.file = std::move(tree);
    QueuedWritten(st, last);
    FileWritten(st);
    return ERROR_SUCCESS;
}

void CommitterLoop() {
    pthread_setname_np(pthread_self(), "hive writer");
    Registry& r = R();
    std::unique_lock<std::mutex> lk(r.mutex);
    for (;;) {
        r.work.wait(lk, [] { return AnyQueuedAnywhere(); });
        r.committing = true;
        for (Hive h : {Hive::CurrentUser, Hive::LocalMachine, Hive::ClassesRoot}) {
            HiveState& st = StateOf(h);
            if (!AnyQueued(st)) continue;
            // Everything waiting goes in one write, in order.
            Waiting w;
            w.path = st.path;
            for (const PendingOp& p : st.pending)
                if (p.queued) w.ops.emplace_back(p.seq, p.op);
            w.sweep = !st.tempsSwept;
            st.tempsSwept = true;
            lk.unlock();
            Written out = WriteWaiting(h, st, w);
            lk.lock();
            // The tree is read from the file again; the descriptor that kept the replaced
            // file goes with the committer's.
            int pin = -1;
            struct stat a {}, b {};
            if (!out.careful && out.replaced >= 0 && st.pinFd >= 0 && fstat(out.replaced, &a) == 0 &&
                fstat(st.pinFd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
                pin = st.pinFd;
                st.pinFd = -1;
            }
            LONG rc = ERROR_SUCCESS;
            if (st.path != w.path) {
                // The hives moved meanwhile (tests): what waited went where it was meant to.
            } else if (out.careful) {
                rc = WriteWaitingCarefully(h);
            } else if (out.error) {
                rc = FromErrno(out.error);
                Report("registry hive " + w.path + " could not be written: " + std::strerror(out.error));
            }
            // What failed is dropped, as a failed write is; the tree is read from the file again.
            if (rc != ERROR_SUCCESS) {
                if (r.backgroundError == ERROR_SUCCESS) r.backgroundError = rc;
                QueuedWritten(st, w.ops.back().first);
            } else {
                QueuedWritten(st, 0);
            }
            st.loaded = false;
            if (pin >= 0 || out.replaced >= 0) {
                lk.unlock();
                if (pin >= 0) close(pin);
                if (out.replaced >= 0) close(out.replaced);
                lk.lock();
            }
        }
        r.committing = false;
        r.done.notify_all();
    }
}

void FlushAtExit() { RegFlush(); }

// Under the mutex.
void StartCommitter(Registry& r) {
    if (r.committerStarted) return;
    r.committerStarted = true;
    std::thread(CommitterLoop).detach();
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(FlushAtExit); });
}

// Hands the batch's changes to the committer; the process sees them meanwhile.
void QueueBatch(std::uint64_t id) {
    Registry& r = R();
    bool any = false;
    for (HiveState& st : r.hives)
        for (PendingOp& p : st.pending)
            if (p.batch == id && !p.queued) {
                p.queued = true;
                p.seq = ++r.nextSeq;
                any = true;
            }
    if (!any) return;
    StartCommitter(r);
    r.work.notify_one();
}

// ---------------------------------------------------------------- handles

struct Target {
    Hive hive = Hive::CurrentUser;
    std::vector<std::string> path;
    REGSAM access = 0;
};

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x0020 /* create link */ |
                                0x00010000 /* delete */ | 0x00040000 /* write DAC */ | 0x00080000 /* write owner */;

bool Resolve(HKEY key, Target& t) {
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) {
        t.hive = key == HKEY_CURRENT_USER    ? Hive::CurrentUser
                 : key == HKEY_LOCAL_MACHINE ? Hive::LocalMachine
                                             : Hive::ClassesRoot;
        t.path.clear();
        t.access = KEY_ALL_ACCESS;
        return true;
    }
    auto it = R().handles.find(key);
    if (it == R().handles.end()) return false;
    t.hive = it->second.hive;
    t.path = it->second.path;
    t.access = it->second.access;
    return true;
}

LONG SplitSubkey(const std::string& subkey, std::vector<std::string>& parts) {
    std::size_t pos = 0;
    while (pos <= subkey.size()) {
        std::size_t sep = subkey.find_first_of("\\/", pos);
        if (sep == std::string::npos) sep = subkey.size();
        if (sep > pos) {
            std::string part = subkey.substr(pos, sep - pos);
            if (!ValidName(part, 255)) return ERROR_INVALID_PARAMETER;
            parts.push_back(std::move(part));
        }
        pos = sep + 1;
    }
    return parts.size() > kMaxDepth ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Finds the handle's key after catching up with the file.
LONG Locate(HKEY key, REGSAM need, Target& t, Key*& k) {
    if (!Resolve(key, t)) return ERROR_INVALID_HANDLE;
    if ((t.access & need) != need) return ERROR_ACCESS_DENIED;
    Refresh(t.hive, false);
    k = Walk(StateOf(t.hive).root, t.path);
    return k ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

HKEY NewHandle(Hive hive, std::vector<std::string> path, REGSAM access) {
    HKEY h = reinterpret_cast<HKEY>(R().nextHandle);
    R().nextHandle += 8;
    R().handles.emplace(h, RegKeyHandle{hive, std::move(path), access});
    return h;
}

LONG CopyValue(HKEY key, const std::string& name, DWORD& type, std::vector<BYTE>& data) {
    std::lock_guard<std::mutex> guard(R().mutex);
    Target t;
    Key* k = nullptr;
    if (LONG rc = Locate(key, KEY_QUERY_VALUE, t, k)) return rc;
    const Value* v = k->values.Find(name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    type = v->type;
    data = v->data;
    return ERROR_SUCCESS;
}

LONG DeleteKeyImpl(HKEY key, const std::string& subkey, bool tree) {
    std::lock_guard<std::mutex> guard(R().mutex);
    Target t;
    if (!Resolve(key, t)) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (LONG rc = SplitSubkey(subkey, parts)) return rc;
    std::vector<std::string> full = t.path;
    full.insert(full.end(), parts.begin(), parts.end());
    if (full.empty()) return ERROR_ACCESS_DENIED;
    // As on Windows, the handle's own access does not matter here; the rights to the
    // hive do.
    return Mutate(t.hive, [t, full, tree](Key& root, bool& changed, bool) -> LONG {
        if (!Walk(root, t.path)) return ERROR_KEY_DELETED;
        Key* parent = Walk(root, std::vector<std::string>(full.begin(), full.end() - 1));
        Key* victim = parent ? parent->keys.Find(full.back()) : nullptr;
        if (!victim) return ERROR_FILE_NOT_FOUND;
        if (!tree && victim->keys.Size() > 0) return ERROR_ACCESS_DENIED;
        parent->keys.Remove(full.back());
        changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

// ---------------------------------------------------------------- the API

std::string RegHivePath(Hive hive) {
    const char* dir = std::getenv("SONAVELLE_REGISTRY_DIR");
    if (dir && *dir) return win::JoinPath(dir, FileName(hive));
    if (hive == Hive::CurrentUser) {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        std::string base = (config && config[0] == '/') ? config : win::JoinPath(win::GetHomeFolder(), ".config");
        return win::JoinPath(win::JoinPath(base, "sonavelle"), FileName(hive));
    }
    return win::JoinPath(win::JoinPath(win::GetInstallPrefix(), "share/sonavelle/registry"), FileName(hive));
}

std::string RegLastHiveError() {
    std::lock_guard<std::mutex> guard(R().mutex);
    return R().lastError;
}

void RegClearLastHiveError() {
    std::lock_guard<std::mutex> guard(R().mutex);
    R().lastError.clear();
}

void RegResetForTesting() {
    RegFlush();
    std::lock_guard<std::mutex> guard(R().mutex);
    for (HiveState& st : R().hives) {
        ResetState(st);
        st.pending.clear();
        st.file.reset();
        st.path.clear();
        st.tempsSwept = false;
    }
}

LONG RegCreateKeyEx(HKEY root, const std::string& subkey, DWORD, const char*, DWORD, REGSAM access, void*,
                    PHKEY out, DWORD* disposition) {
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    std::lock_guard<std::mutex> guard(R().mutex);
    Target t;
    if (!Resolve(root, t)) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (LONG rc = SplitSubkey(subkey, parts)) return rc;
    if (IsMachine(t.hive) && (access & kWriteRights) && !HiveWritable(t.hive)) return ERROR_ACCESS_DENIED;
    Refresh(t.hive, false);
    Key* base = Walk(StateOf(t.hive).root, t.path);
    if (!base) return ERROR_KEY_DELETED;
    DWORD disp = REG_OPENED_EXISTING_KEY;
    if (!Walk(*base, parts)) {
        if (!(t.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        LONG rc = Mutate(t.hive, [t, parts](Key& r, bool& changed, bool again) -> LONG {
            Key* b = again ? &WalkCreate(r, t.path, &changed) : Walk(r, t.path);
            if (!b) return ERROR_KEY_DELETED;
            WalkCreate(*b, parts, &changed);
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS) return rc;
        disp = REG_CREATED_NEW_KEY;
    }
    std::vector<std::string> full = t.path;
    full.insert(full.end(), parts.begin(), parts.end());
    *out = NewHandle(t.hive, std::move(full), access);
    if (disposition) *disposition = disp;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyEx(HKEY root, const std::string& subkey, DWORD, REGSAM access, PHKEY out) {
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    std::lock_guard<std::mutex> guard(R().mutex);
    Target t;
    if (!Resolve(root, t)) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (LONG rc = SplitSubkey(subkey, parts)) return rc;
    Refresh(t.hive, false);
    Key* base = Walk(StateOf(t.hive).root, t.path);
    if (!base) return ERROR_KEY_DELETED;
    if (!Walk(*base, parts)) return ERROR_FILE_NOT_FOUND;
    if (IsMachine(t.hive) && (access & kWriteRights) && !HiveWritable(t.hive)) return ERROR_ACCESS_DENIED;
    std::vector<std::string> full = t.path;
    full.insert(full.end(), parts.begin(), parts.end());
    *out = NewHandle(t.hive, std::move(full), access);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(R().mutex);
    return R().handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY key, const std::string& name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(R().mutex);
    Target t;
    Key* k = nullptr;
    if (LONG rc = Locate(key, KEY_QUERY_VALUE, t, k)) return rc;
    const Value* v = k->values.Find(name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    DWORD needed = static_cast<DWORD>(v->data.size());
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed) std::memcpy(data, v->data.data(), needed);
    if (size) *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const std::string& name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (size && !data) return ERROR_INVALID_PARAMETER;
    if (!ValidName(name, 16383)) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> bytes(data, data + size);
    std::lock_guard<std::mutex> guard(R().mutex);
    Target t;
    if (!Resolve(key, t)) return ERROR_INVALID_HANDLE;
    if (!(t.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return Mutate(t.hive, [t, name, type, bytes = std::move(bytes)](Key& root, bool& changed, bool again) -> LONG {
        Key* k = again ? &WalkCreate(root, t.path, &changed) : Walk(root, t.path);
        if (!k) return ERROR_KEY_DELETED;
        const Value* v = k->values.Find(name);
        if (v && v->type == type && v->data == bytes) return ERROR_SUCCESS;
        SetValue(*k, name, type, bytes);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValue(HKEY key, const std::string& name) {
    std::lock_guard<std::mutex> guard(R().mutex);
    Target t;
    if (!Resolve(key, t)) return ERROR_INVALID_HANDLE;
    if (!(t.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return Mutate(t.hive, [t, name](Key& root, bool& changed, bool) -> LONG {
        Key* k = Walk(root, t.path);
        if (!k) return ERROR_KEY_DELETED;
        if (!k->values.Remove(name)) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKey(HKEY key, const std::string& subkey) { return DeleteKeyImpl(key, subkey, false); }

LONG SHDeleteKey(HKEY key, const std::string& subkey) { return DeleteKeyImpl(key, subkey, true); }

LONG RegEnumKeyEx(HKEY key, DWORD index, std::string* name, DWORD* nameChars) {
    if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(R().mutex);
    Target t;
    Key* k = nullptr;
    if (LONG rc = Locate(key, KEY_ENUMERATE_SUB_KEYS, t, k)) return rc;
    if (index >= k->keys.Size()) return ERROR_NO_MORE_ITEMS;
    const std::string& n = k->keys.At(index).name;
    DWORD units = static_cast<DWORD>(Utf16Length(n));
    if (*nameChars <= units) return ERROR_MORE_DATA;
    *name = n;
    *nameChars = units;
    return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* nameChars, DWORD*, DWORD* type, BYTE* data,
                  DWORD* size) {
    if ((name && !nameChars) || (data && !size)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(R().mutex);
    Target t;
    Key* k = nullptr;
    if (LONG rc = Locate(key, KEY_QUERY_VALUE, t, k)) return rc;
    if (index >= k->values.Size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values.At(index);
    if (name) {
        DWORD units = static_cast<DWORD>(Utf16Length(v.name));
        if (*nameChars <= units) return ERROR_MORE_DATA;
        *name = v.name;
        *nameChars = units;
    }
    if (type) *type = v.type;
    DWORD needed = static_cast<DWORD>(v.data.size());
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed) std::memcpy(data, v.data.data(), needed);
    if (size) *size = needed;
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKey(HKEY key, DWORD* subkeys, DWORD* values) {
    std::lock_guard<std::mutex> guard(R().mutex);
    Target t;
    Key* k = nullptr;
    if (LONG rc = Locate(key, KEY_QUERY_VALUE, t, k)) return rc;
    if (subkeys) *subkeys = static_cast<DWORD>(k->keys.Size());
    if (values) *values = static_cast<DWORD>(k->values.Size());
    return ERROR_SUCCESS;
}

LONG RegGetStringValue(HKEY key, const std::string& name, std::string* out) {
    if (!out) return ERROR_INVALID_PARAMETER;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (LONG rc = CopyValue(key, name, type, data)) return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
    std::u16string w = Utf16FromBytes(data);
    std::size_t nul = w.find(u'\0');
    if (nul != std::u16string::npos) w.resize(nul);
    *out = win::Utf16ToUtf8(w);
    return ERROR_SUCCESS;
}

std::string RegReadString(HKEY root, const std::string& subkey, const std::string& name) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(root, subkey, 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
    std::string text;
    if (RegGetStringValue(h, name, &text) != ERROR_SUCCESS) text.clear();
    RegCloseKey(h);
    return text;
}

LONG RegSetStringValue(HKEY key, const std::string& name, const std::string& value, DWORD type) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> bytes = SzBytes(value);
    return RegSetValueEx(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

LONG RegGetDwordValue(HKEY key, const std::string& name, DWORD* out) {
    if (!out) return ERROR_INVALID_PARAMETER;
    DWORD type = 0;
    std::vector<BYTE> data;
    if (LONG rc = CopyValue(key, name, type, data)) return rc;
    if (type != REG_DWORD || data.size() != 4) return ERROR_UNSUPPORTED_TYPE;
    *out = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
    return ERROR_SUCCESS;
}

LONG RegSetDwordValue(HKEY key, const std::string& name, DWORD value) {
    BYTE bytes[4] = {BYTE(value & 0xFF), BYTE((value >> 8) & 0xFF), BYTE((value >> 16) & 0xFF), BYTE(value >> 24)};
    return RegSetValueEx(key, name, 0, REG_DWORD, bytes, 4);
}

RegWriteBatch::RegWriteBatch(RegCommit commit) {
    if (tBatch.depth++ > 0) return;
    std::lock_guard<std::mutex> guard(R().mutex);
    tBatch.id = R().nextBatch++;
    tBatch.commit = commit;
}

RegWriteBatch::~RegWriteBatch() { Commit(); }

LONG RegWriteBatch::Commit() {
    if (done_) return ERROR_SUCCESS;
    done_ = true;
    if (--tBatch.depth > 0) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(R().mutex);
    if (tBatch.commit == RegCommit::InBackground) {
        QueueBatch(tBatch.id);
        return ERROR_SUCCESS;
    }
    return CommitBatch(tBatch.id);
}

LONG RegFlush() {
    Registry& r = R();
    std::unique_lock<std::mutex> lk(r.mutex);
    // A forked child's copy of what waited has no committer yet.
    if (AnyQueuedAnywhere()) StartCommitter(r);
    r.done.wait(lk, [&r] { return !r.committing && !AnyQueuedAnywhere(); });
    LONG rc = r.backgroundError;
    r.backgroundError = ERROR_SUCCESS;
    return rc;
}
