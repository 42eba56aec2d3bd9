#pragma once

#include <string>
#include <vector>

// peres list --json: one JSON document on standard output, an array with an object per image,
// {"image", "resources": [...]} or {"image", "error"}. Gives 1 when any image failed.
int ListAsJson(const std::vector<std::string>& images);
