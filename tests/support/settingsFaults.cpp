#include "settingsFaults.h"

QString noMemoryFilesPreload()
{
    return QStringLiteral(BRELVIX_NO_MEMORY_FILES_PATH);
}

QString cutWritesPreload()
{
    return QStringLiteral(BRELVIX_CUT_WRITES_PATH);
}
