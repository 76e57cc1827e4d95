// The line report the scan helper writes for one library, and its reader.
//
//   plugwell-scan 1
//   category <n>          (or: none <reason> for a file that is no VST plug-in)
//   name <effect name>
//   id <unique id>
//   flags <n>
//   inputs <n>
//   outputs <n>
//   member <id> <name>    (a shell's members, any number)
//   end
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plugwell {

struct ScanReport {
    bool plugin = false;  // false: the file is no VST plug-in (not an error)
    int64_t category = 0;
    std::string name;
    int32_t uniqueId = 0;
    int32_t flags = 0;
    int32_t inputs = 0;
    int32_t outputs = 0;
    struct Member {
        int32_t id;
        std::string name;
    };
    std::vector<Member> members;
};

std::string FormatScanReport(const ScanReport& report);
// False for anything that is not a whole report.
bool ParseScanReport(const std::string& text, ScanReport* report);

}  // namespace plugwell
