#pragma once

#include <string>

// The manual's FINDINGS section: every code `peres check` reports, what it means and what fixes it,
// from the table the command reports from.
std::string FindingsSection();
