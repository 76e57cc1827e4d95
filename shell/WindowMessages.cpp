/*
 * Hands out message numbers from 0xC000 upward in order of first registration, matching names
 * case-insensitively, so "Foo" and "foo" share one number.
 */
#include "shell/WindowMessages.h"

#include <map>
#include <mutex>

#include <strings.h>

namespace {
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
}  // namespace

UINT RegisterWindowMessage(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, UINT, NoCase> numbers;
    if (name.empty()) return 0;
    std::lock_guard guard(lock);
    auto it = numbers.find(name);
    if (it != numbers.end()) return it->second;
    // The nth distinct name gets 0xC000 + n - 1; after 0x4000 names, each new name gets 0.
    UINT next = 0xC000 + static_cast<UINT>(numbers.size());
    if (next > 0xFFFF) return 0;
    numbers.emplace(name, next);
    return next;
}
