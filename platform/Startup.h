#pragma once

// Restricts the DLLs the process may load from now on to the system directory, so that a DLL
// planted beside a downloaded installer is never loaded. Does nothing where the system lacks it.
void RestrictDllSearchToSystemDirectory();
