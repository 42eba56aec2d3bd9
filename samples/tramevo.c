/* The sample module library: a version query and a large read-only table. */
extern const char TramevoTable[];

__declspec(dllexport) int TramevoVersion(void) { return 0x0100; }

__declspec(dllexport) unsigned char TramevoTableByte(unsigned index) {
  return (unsigned char)TramevoTable[index % 1200000u];
}
