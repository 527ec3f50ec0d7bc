/* Planted fault for the harness's self-test, never shipped: preloaded into a
 * workload, it makes every SQLite connection of the process behave as if
 * opened with PRAGMA synchronous=OFF, whatever the library sets: a default
 * file-system layer that passes everything through except syncs, which it
 * drops (and a deleted journal's folder is not synced either). The harness
 * must find the sessions and devices that this loses.
 *
 * Built with DROP_ONLY, it drops one of a commit's four syncs alone, to show
 * that each is needed: the journal's records (DROP_RECORDS), its header's
 * record count written after them (DROP_COUNT), the database's pages
 * (DROP_DATABASE), or the zeroed header that ends the transaction
 * (DROP_END). A journal's sync is told apart by what was written since the
 * last one: the 12 bytes of the count at its start, the 28 zero bytes of
 * the end there, or records. */
#include <sqlite3.h>
#include <stddef.h>
#include <string.h>

enum { DROP_ALL, DROP_RECORDS, DROP_COUNT, DROP_DATABASE, DROP_END, DROP_NONE };
#ifndef DROP_ONLY
#define DROP_ONLY DROP_ALL
#endif

static sqlite3_vfs *real_vfs;
static sqlite3_vfs unsynced_vfs;

typedef struct {
  sqlite3_file base;   /* methods: the forwarding table below */
  sqlite3_file *real;  /* the real file, stored right after this header */
  int flags;           /* as opened: the kind of file */
  int wrote;           /* since the last sync: DROP_COUNT, DROP_END or DROP_RECORDS */
} UnsyncedFile;

#define REAL(f) (((UnsyncedFile *)(f))->real)

static int fw_close(sqlite3_file *f) { return REAL(f)->pMethods->xClose(REAL(f)); }
static int fw_read(sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return REAL(f)->pMethods->xRead(REAL(f), b, n, o); }
static int all_zero(const void *b, int n) {
  static const unsigned char zeros[32];
  return n <= (int)sizeof zeros && memcmp(b, zeros, (size_t)n) == 0;
}

static int fw_write(sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
  UnsyncedFile *own = (UnsyncedFile *)f;
  if (o == 0 && n == 28 && all_zero(b, n)) {
    own->wrote = DROP_END;
  } else if (o == 0 && n == 12) {
    own->wrote = DROP_COUNT;
  } else if (own->wrote == DROP_NONE) {
    own->wrote = DROP_RECORDS;
  }
  return REAL(f)->pMethods->xWrite(REAL(f), b, n, o);
}
static int fw_truncate(sqlite3_file *f, sqlite3_int64 s) { return REAL(f)->pMethods->xTruncate(REAL(f), s); }
/* The kind of the sync asked now: what it would make durable. */
static int sync_kind(UnsyncedFile *own) {
  if (own->flags & SQLITE_OPEN_MAIN_DB) return DROP_DATABASE;
  if (own->flags & SQLITE_OPEN_MAIN_JOURNAL) return own->wrote;
  return DROP_NONE;
}

static int fw_sync(sqlite3_file *f, int flags) {
  UnsyncedFile *own = (UnsyncedFile *)f;
  const int kind = sync_kind(own);
  own->wrote = DROP_NONE;
  if (DROP_ONLY == DROP_ALL || kind == DROP_ONLY) return SQLITE_OK;
  return REAL(f)->pMethods->xSync(REAL(f), flags);
}
static int fw_size(sqlite3_file *f, sqlite3_int64 *s) { return REAL(f)->pMethods->xFileSize(REAL(f), s); }
static int fw_lock(sqlite3_file *f, int l) { return REAL(f)->pMethods->xLock(REAL(f), l); }
static int fw_unlock(sqlite3_file *f, int l) { return REAL(f)->pMethods->xUnlock(REAL(f), l); }
static int fw_reserved(sqlite3_file *f, int *r) { return REAL(f)->pMethods->xCheckReservedLock(REAL(f), r); }
static int fw_control(sqlite3_file *f, int op, void *a) { return REAL(f)->pMethods->xFileControl(REAL(f), op, a); }
static int fw_sector(sqlite3_file *f) { return REAL(f)->pMethods->xSectorSize(REAL(f)); }
static int fw_device(sqlite3_file *f) { return REAL(f)->pMethods->xDeviceCharacteristics(REAL(f)); }

/* Version 1 methods only: no shared memory and no memory map, which the
 * libraries' rollback journal does not need. */
static const sqlite3_io_methods unsynced_methods = {
    1, fw_close, fw_read, fw_write, fw_truncate, fw_sync, fw_size, fw_lock,
    fw_unlock, fw_reserved, fw_control, fw_sector, fw_device,
    NULL, NULL, NULL, NULL, NULL, NULL};

static int unsynced_open(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *out) {
  (void)vfs;
  UnsyncedFile *own = (UnsyncedFile *)file;
  own->real = (sqlite3_file *)(own + 1);
  own->flags = flags;
  own->wrote = DROP_NONE;
  const int rc = real_vfs->xOpen(real_vfs, name, own->real, flags, out);
  own->base.pMethods = rc == SQLITE_OK && own->real->pMethods ? &unsynced_methods : NULL;
  return rc;
}

static int unsynced_delete(sqlite3_vfs *vfs, const char *name, int sync_dir) {
  (void)vfs;
  return real_vfs->xDelete(real_vfs, name, DROP_ONLY == DROP_ALL ? 0 : sync_dir);
}

static int pass_access(sqlite3_vfs *v, const char *n, int f, int *o) { (void)v; return real_vfs->xAccess(real_vfs, n, f, o); }
static int pass_full(sqlite3_vfs *v, const char *n, int s, char *o) { (void)v; return real_vfs->xFullPathname(real_vfs, n, s, o); }
static int pass_random(sqlite3_vfs *v, int n, char *o) { (void)v; return real_vfs->xRandomness(real_vfs, n, o); }
static int pass_sleep(sqlite3_vfs *v, int us) { (void)v; return real_vfs->xSleep(real_vfs, us); }
static int pass_time(sqlite3_vfs *v, double *t) { (void)v; return real_vfs->xCurrentTime(real_vfs, t); }
static int pass_error(sqlite3_vfs *v, int n, char *o) { (void)v; return real_vfs->xGetLastError(real_vfs, n, o); }
static int pass_time64(sqlite3_vfs *v, sqlite3_int64 *t) { (void)v; return real_vfs->xCurrentTimeInt64(real_vfs, t); }

__attribute__((constructor)) static void install_unsynced_vfs(void) {
  sqlite3_initialize();
  real_vfs = sqlite3_vfs_find(NULL);
  if (real_vfs == NULL) return;
  unsynced_vfs.iVersion = 2;
  unsynced_vfs.szOsFile = (int)sizeof(UnsyncedFile) + real_vfs->szOsFile;
  unsynced_vfs.mxPathname = real_vfs->mxPathname;
  /* Under the name of the layer it wraps, found first: a layer of the
   * libraries' own that wraps "unix" by name wraps this one. */
  unsynced_vfs.zName = real_vfs->zName;
  unsynced_vfs.xOpen = unsynced_open;
  unsynced_vfs.xDelete = unsynced_delete;
  unsynced_vfs.xAccess = pass_access;
  unsynced_vfs.xFullPathname = pass_full;
  unsynced_vfs.xRandomness = pass_random;
  unsynced_vfs.xSleep = pass_sleep;
  unsynced_vfs.xCurrentTime = pass_time;
  unsynced_vfs.xGetLastError = pass_error;
  unsynced_vfs.xCurrentTimeInt64 = pass_time64;
  sqlite3_vfs_register(&unsynced_vfs, 1);
}
