// The services' test sandbox and fakes (tests/services/ServicesTestUtil.h), and an options
// store that records what the shell's options pages write.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "shell/OptionsPages.h"
#include "tests/services/ServicesTestUtil.h"

namespace shelltest {

using namespace servicestest;

// An options store that records what the options pages write and make happen.
struct RecordingStore : COptionsStore {
    int GetInt(const std::string& section, const std::string& entry, int defaultValue) override {
        auto it = values.find(section + "/" + entry);
        return it == values.end() ? defaultValue : it->second;
    }
    void WriteInt(const std::string& section, const std::string& entry, int value) override {
        values[section + "/" + entry] = value;
        log.push_back(section + "/" + entry + "=" + std::to_string(value));
    }
    std::string GetTemporaryFolder() override { return folder; }
    void SetTemporaryFolder(const std::string& f) override {
        folder = f;
        log.push_back("folder=" + f);
    }
    void SetOwnLook(bool own) override { log.push_back(own ? "look own" : "look light"); }
    void RefreshViews() override { log.push_back("refresh"); }

    std::map<std::string, int> values;
    std::vector<std::string> log;
    std::string folder = "/nowhere";
};

}  // namespace shelltest
