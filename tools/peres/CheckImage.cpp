// Every check on an image, gathered here so that the checks depend on the finding list and not it on them.
#include "tools/peres/CheckFindings.h"

std::vector<Finding> CheckImage(TPEResourceModule& module) {
  const ImageAddressMap map(module);
  const CheckedImage image{module, map};
  FindingList findings;
  CheckHeaders(image, findings);
  CheckCertificates(image, findings);
  CheckResourceTree(image, findings);
  CheckResourceData(image, findings);
  return findings.Sorted();
}
