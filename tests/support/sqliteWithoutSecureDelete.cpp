// Preloaded into a test's process (LD_PRELOAD): every SQLite connection opens with secure_delete
// off, as with a SQLite built without SQLITE_SECURE_DELETE (Debian builds it on), so that what a
// DELETE frees stays in the file's free pages unless the program turns it on itself.

#include <dlfcn.h>

struct sqlite3;

namespace {

// The system's SQLite, loaded by the Qt driver that uses it; found by name, since a library a
// plugin brings is not in the scope this one looks up in.
void *systemSqlite()
{
    static void *const library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    return library;
}

template<typename Function>
Function real(const char *name)
{
    void *library = systemSqlite();
    return reinterpret_cast<Function>(library ? ::dlsym(library, name) : nullptr);
}

void deleteWithoutOverwriting(sqlite3 *database)
{
    using Exec = int (*)(sqlite3 *, const char *, void *, void *, char **);
    if (const auto exec = real<Exec>("sqlite3_exec"); exec && database)
        exec(database, "PRAGMA secure_delete = OFF", nullptr, nullptr, nullptr);
}

} // namespace

extern "C" {

int sqlite3_open_v2(const char *name, sqlite3 **database, int flags, const char *vfs)
{
    using Open = int (*)(const char *, sqlite3 **, int, const char *);
    const auto open = real<Open>("sqlite3_open_v2");
    if (!open)
        return 1; // SQLITE_ERROR
    const int result = open(name, database, flags, vfs);
    if (result == 0)
        deleteWithoutOverwriting(*database);
    return result;
}
}
