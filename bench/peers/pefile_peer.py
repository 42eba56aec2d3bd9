#!/usr/bin/python3
"""python3-pefile as a benchmark peer: parses only the resource directory and reads every
resource's bytes."""
import sys

import pefile

total = 0
for path in sys.argv[1:]:
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    for t in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []:
        for n in t.directory.entries if hasattr(t, "directory") else []:
            for l in n.directory.entries if hasattr(n, "directory") else []:
                total += len(pe.get_data(l.data.struct.OffsetToData, l.data.struct.Size))
print(total)
