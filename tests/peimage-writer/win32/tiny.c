/* A tiny DLL as MinGW links one: .reloc after the data, DWARF sections after that. */
static int counter;
static int* counterAddress = &counter;

__declspec(dllexport) int TinyCount(void) { return ++*counterAddress; }
