/* The sample compression library: run-length encoding. */
__declspec(dllexport) unsigned MurzelaPack(const unsigned char* in, unsigned length, unsigned char* out) {
  unsigned written = 0;
  for (unsigned i = 0; i < length;) {
    unsigned run = 1;
    while (i + run < length && in[i + run] == in[i] && run < 255u) ++run;
    /* Each run becomes a count and a byte: "aaab" gives 3 'a' 1 'b'. Without repeats the output is
       twice the input. */
    out[written++] = (unsigned char)run;
    out[written++] = in[i];
    i += run;
  }
  return written;
}
