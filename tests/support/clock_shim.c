/* A preloaded library that moves a program's clocks as a handheld's clocks
 * move, for the tests of the session clock. The test writes a control file
 * and names it in TEST_CLOCKS_FILE; each clock reading reads it again, so a
 * test moves the clocks of a running program by rewriting the file. It holds
 * one line:
 *
 *   REALTIME_OFFSET MONOTONIC_OFFSET BOOTTIME_OFFSET [BOOT_ID]
 *
 * offsets in seconds (may be negative), added to CLOCK_REALTIME (and to
 * gettimeofday and time, which SQLite's clock reads), to CLOCK_MONOTONIC and
 * to CLOCK_BOOTTIME. A sleep of S seconds adds S to the real-time and boot
 * offsets and nothing to the monotonic one, as the kernel's clocks do. A
 * BOOT_ID replaces what /proc/sys/kernel/random/boot_id reads (through open
 * and openat). Without the variable or the file the clocks are the
 * machine's.
 *
 * The library drops LD_PRELOAD from its process's environment, so the
 * programs that process starts run without it: under a user-mode emulator
 * those are programs of the build machine, which cannot load this one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#define BOOT_ID_PATH "/proc/sys/kernel/random/boot_id"

struct control {
  long long realtime;
  long long monotonic;
  long long boottime;
  char boot_id[64];
};

/* Reads the control file with system calls only, so no intercepted call
 * runs inside. */
static int read_control(struct control* c) {
  memset(c, 0, sizeof *c);
  const char* path = getenv("TEST_CLOCKS_FILE");
  if (path == NULL) return 0;
  const long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[256];
  const long n = syscall(SYS_read, fd, text, sizeof text - 1);
  syscall(SYS_close, fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  return sscanf(text, "%lld %lld %lld %63s", &c->realtime, &c->monotonic, &c->boottime, c->boot_id) >= 3;
}

__attribute__((constructor)) static void forget_preload(void) { unsetenv("LD_PRELOAD"); }

static long long offset_of(clockid_t clock, const struct control* c) {
  switch (clock) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
      return c->realtime;
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_COARSE:
    case CLOCK_MONOTONIC_RAW:
      return c->monotonic;
    case CLOCK_BOOTTIME:
      return c->boottime;
    default:
      return 0;
  }
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
  static int (*real)(clockid_t, struct timespec*);
  if (real == NULL) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  const int rc = real(clock, ts);
  struct control c;
  if (rc == 0 && read_control(&c)) ts->tv_sec += offset_of(clock, &c);
  return rc;
}

int gettimeofday(struct timeval* restrict tv, void* restrict tz) {
  static int (*real)(struct timeval*, void*);
  if (real == NULL) real = (int (*)(struct timeval*, void*))dlsym(RTLD_NEXT, "gettimeofday");
  const int rc = real(tv, tz);
  struct control c;
  if (rc == 0 && read_control(&c)) tv->tv_sec += c.realtime;
  return rc;
}

time_t time(time_t* out) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (out != NULL) *out = now.tv_sec;
  return now.tv_sec;
}

/* A descriptor that reads the control's boot id, or -1 when there is none. */
static int replaced_boot_id(const char* path) {
  struct control c;
  if (path == NULL || strcmp(path, BOOT_ID_PATH) != 0 || !read_control(&c) || c.boot_id[0] == '\0') {
    return -1;
  }
  const int fd = memfd_create("boot_id", MFD_CLOEXEC);
  if (fd < 0) return -1;
  char line[80];
  const int length = snprintf(line, sizeof line, "%s\n", c.boot_id);
  if (write(fd, line, (size_t)length) != length || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

typedef int (*openat_call)(int, const char*, int, ...);

static int open_through(const char* name, int dir, const char* path, int flags, mode_t mode) {
  const int replaced = replaced_boot_id(path);
  if (replaced >= 0) return replaced;
  openat_call real = (openat_call)dlsym(RTLD_NEXT, name);
  return real(dir, path, flags, mode);
}

static mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_through("openat", dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_through("openat64", dir, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_through("openat", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_through("openat64", AT_FDCWD, path, flags, mode);
}
