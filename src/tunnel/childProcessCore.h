// The core in its executable form, sing-box, run as a child process of the program.
#pragma once

#include "coreLibrary.h"

// The sing-box executable program, run as "sing-box run -c <config>" with the time limits and
// the socket table search gives. The child never outlives the program.
[[nodiscard]] std::unique_ptr<CoreLibrary> childProcessCoreOf(const QString &program,
                                                              const CoreSearch &search);
