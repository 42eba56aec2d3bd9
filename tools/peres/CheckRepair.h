#pragma once

#include <string>
#include <vector>

#include "tools/peres/CheckFindings.h"

// What `peres check --fix` does about one mechanical finding.
struct Repair {
  const Finding* Of;
  std::string Action;  // "CheckSum set to the image's checksum"
};

// The repairs for the mechanical findings among these.
std::vector<Repair> RepairsFor(const std::vector<Finding>& findings);

// Makes the repairs in one write through the usual edit path, in place. Raises EPEException,
// writing nothing, when `findings` show a signature: the edit path writes no signed image.
void MakeRepairs(const std::string& image, const std::vector<Finding>& findings, const std::vector<Repair>& repairs);
