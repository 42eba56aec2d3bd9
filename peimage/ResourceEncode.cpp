// Placeholder until the resource encoder lands.
#include "peimage/unitPEFile.h"

void TPEResourceModule::RecomputeLayout() { TPEModule::RecomputeLayout(); }
