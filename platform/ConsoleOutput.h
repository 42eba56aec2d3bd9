#pragma once

// Puts the standard output into binary mode, so that bytes written there arrive unchanged (Win32
// would otherwise turn every LF into CR LF). Nothing to do on POSIX.
void SetBinaryStandardOutput();
