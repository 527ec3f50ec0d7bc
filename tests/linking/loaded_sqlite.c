/* Loads the firmware library given as argument, as a program that needs it
 * would, and checks that the SQLite it brings along is the one whose header
 * the build used: the system's, or the amalgamation that the sqlite-current
 * build makes (a library that found the system's SQLite there would run
 * untested code). Prints the SQLite's version and file and "ok", and exits 0
 * when it is the build's SQLite. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

typedef const char* (*TextFunction)(void);

static const char* callText(void* library, const char* name) {
  TextFunction function;
  void* symbol = dlsym(library, name);
  if (symbol == NULL) return "(missing)";
  memcpy(&function, &symbol, sizeof function);
  return function();
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  if (dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL) == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  void* sqlite = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (sqlite == NULL) {
    fprintf(stderr, "%s did not load libsqlite3.so.0\n", argv[1]);
    return 1;
  }
  const char* version = callText(sqlite, "sqlite3_libversion");
  const char* source = callText(sqlite, "sqlite3_sourceid");
  Dl_info where;
  const void* symbol = dlsym(sqlite, "sqlite3_libversion");
  const char* file = symbol != NULL && dladdr(symbol, &where) ? where.dli_fname : "(unknown)";
  printf("%s loads SQLite %s from %s\n", argv[1], version, file);
  if (strcmp(version, SQLITE_VERSION) != 0 || strcmp(source, SQLITE_SOURCE_ID) != 0) {
    printf("the build's header is SQLite %s (%s); the library loaded %s (%s)\n", SQLITE_VERSION,
           SQLITE_SOURCE_ID, version, source);
    return 1;
  }
  printf("ok\n");
  return 0;
}
