#pragma once

#include <cstdint>
#include <string>

// What the platform layer says about work that went on without something (an extended attribute
// that a new file could not take), and the file it is about. The program decides where it goes;
// nowhere until it does.
using WarningSink = void (*)(const std::string& file, const std::string& message);
void SetWarningSink(WarningSink sink);
void PlatformWarning(const std::string& file, const std::string& message);

// About `target`: "it had N other names (hard links), which keep its old content": a replaced
// file's other names still name the old file. Nothing when there are none.
void WarnAboutOtherNames(const std::string& target, uint32_t otherNames);
