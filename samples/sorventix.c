/* The sample communication client library, version 2.5. */
__declspec(dllexport) int SorventixVersion(void) { return 25; }

__declspec(dllexport) unsigned SorventixChecksum(const unsigned char* data, unsigned length) {
  unsigned sum = 0;
  for (unsigned i = 0; i < length; ++i) sum = sum * 31u + data[i];
  return sum;
}
