#pragma once

#include <cstdint>
#include <vector>

// A minimal resource-only DLL, as satellite and MUI resource DLLs are: headers and one ".rsrc"
// section holding an empty resource tree; no code, no imports, no entry point; IMAGE_FILE_DLL,
// SectionAlignment 0x1000 and FileAlignment 0x200. PE32 for i386, PE32+ for the others. Windows
// loads it with LoadLibraryEx(LOAD_LIBRARY_AS_DATAFILE); its CheckSum is left 0 for the writer.
namespace MachineType {
constexpr uint16_t I386 = 0x014C, Amd64 = 0x8664, Arm64 = 0xAA64;
}

std::vector<uint8_t> ResourceOnlyDll(uint16_t machine);
