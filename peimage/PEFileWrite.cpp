// Placeholder until the writer lands: writing refuses cleanly.
#include "peimage/unitPEFile.h"

void TPEModule::RecomputeLayout() { throw EPEException("Writing images is not available yet"); }
void TPEModule::WriteToStream(ByteStream&) { RecomputeLayout(); }
void TPEModule::WriteToFile(const std::string&) { RecomputeLayout(); }
