// The core in its library form, libsingbox.so, loaded into this process.
#pragma once

#include "coreLibrary.h"

// The core library at path, loaded on its first start and never unloaded: its threads keep
// running after start() returns.
[[nodiscard]] std::unique_ptr<CoreLibrary> libraryCoreAt(const QString &path);
