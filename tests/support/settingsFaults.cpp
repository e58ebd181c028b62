#include "settingsFaults.h"

QString noMemoryFilesPreload()
{
    return QStringLiteral(BRELVIX_NO_MEMORY_FILES_PATH);
}
