/* The sample decompression library: the inverse of Murzela's run-length encoding. */
__declspec(dllexport) unsigned TevranoUnpack(const unsigned char* in, unsigned length, unsigned char* out) {
  unsigned written = 0;
  for (unsigned i = 0; i + 1 < length; i += 2)
    for (unsigned run = 0; run < in[i]; ++run) out[written++] = in[i + 1];
  return written;
}
