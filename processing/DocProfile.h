// The application profile ("Software\Brimwick\Sonavelle Ferrow Edition 6\<section>"):
// the application object's when there is one, else the registry key itself.
#pragma once

#include <string>

int GetDocProfileInt(const std::string& section, const std::string& entry, int defaultValue);
std::string GetDocProfileString(const std::string& section, const std::string& entry,
                                const std::string& defaultValue = {});
void WriteDocProfileInt(const std::string& section, const std::string& entry, int value);
void WriteDocProfileString(const std::string& section, const std::string& entry, const std::string& value);
