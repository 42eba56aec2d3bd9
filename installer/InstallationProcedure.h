#pragma once

struct InstallerForm;

// The whole installation: host keys, module key and values, module directories, payloads, and last
// the window's close request. Stops at the first failure with an Exception; nothing done before is
// undone.
void RunInstallation(InstallerForm& form);
