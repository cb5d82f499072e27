// A fault injector for the steps of a database write and of a database
// file's reading, loaded with LD_PRELOAD into a node child by
// tests/js/write-steps.test.js and tests/js/read-faults.test.js.
//
// It counts the calls that concern the data directory (paths under
// $OMBRIX_FAULT_DIR and the descriptors opened there) by step, and makes one
// of them fail or kills the process there:
//
//   OMBRIX_FAULT=<step>[@rename]:<n>[+]:<action>
//
//   step     mktemp   mkostemp & co., or an open with O_CREAT/O_TMPFILE
//            fchmod   fchmod of a file descriptor made by mktemp
//            write    write, pwrite, writev to such a descriptor
//            fsync    fsync or fdatasync of such a descriptor
//            close    close of such a descriptor
//            rename   rename, renameat, renameat2 onto a path there
//            diropen  open or openat with O_DIRECTORY
//            dirsync  fsync or fdatasync of a directory descriptor
//            flock    flock of any descriptor opened there
//            mkdir    mkdir or mkdirat;  chmod  chmod or fchmodat
//            open     open or openat without O_CREAT, O_TMPFILE or O_DIRECTORY
//                     (a file opened for reading)
//            read     read, pread, readv of a descriptor made by such an open
//   @rename  counts only the calls made after the first rename succeeded
//   n        the call to hit, from 1; with "+" that call and every later one
//   action   an errno name (EIO, ENOSPC, ...) or a number: the call fails
//            with it; close still closes, as the kernel does. kill-before
//            or kill-after: SIGKILL before or after the call is made.
//
// Every fault that fires appends "fire <step> <n> <action>" to the file
// $OMBRIX_FAULT_LOG; with OMBRIX_FAULT_TRACE=1 every counted call appends
// "call <step> <n> <before-rename|after-rename> <result> <errno>" too (the
// middle field: whether a rename had succeeded by the end of the call), so
// the caller can see what ran.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum step {
  S_MKTEMP, S_FCHMOD, S_WRITE, S_FSYNC, S_CLOSE, S_RENAME, S_DIROPEN, S_DIRSYNC,
  S_FLOCK, S_MKDIR, S_CHMOD, S_OPEN, S_READ, S_COUNT
};
static const char *const step_names[S_COUNT] = {
  "mktemp", "fchmod", "write", "fsync", "close", "rename", "diropen", "dirsync",
  "flock", "mkdir", "chmod", "open", "read",
};

// What a descriptor is, by number: a file made (mktemp), a directory, a file
// opened for reading; calls on others are not counted.
enum { FD_NONE = 0, FD_FILE = 1, FD_DIR = 2, FD_READ = 3 };
#define MAX_FD 65536
static _Atomic unsigned char fd_kind[MAX_FD];

static char data_dir[PATH_MAX];
static size_t data_dir_length;
static int log_fd = -1;
static int trace;

static int fault_step = -1;
static int fault_after_rename;
static long fault_call;
static int fault_onwards;
static int fault_errno;
enum { A_ERRNO, A_KILL_BEFORE, A_KILL_AFTER };
static int fault_action;
static char fault_action_name[32];

static atomic_long counts[S_COUNT];
static atomic_long counts_after_rename[S_COUNT];
static atomic_int renamed;

static int (*real_open)(const char *, int, ...);
static int (*real_open64)(const char *, int, ...);
static int (*real_openat)(int, const char *, int, ...);
static int (*real_openat64)(int, const char *, int, ...);
static int (*real___open_2)(const char *, int);
static int (*real___open64_2)(const char *, int);
static int (*real___openat_2)(int, const char *, int);
static int (*real___openat64_2)(int, const char *, int);
static int (*real_mkostemp)(char *, int);
static int (*real_mkostemp64)(char *, int);
static int (*real_mkostemps)(char *, int, int);
static int (*real_mkostemps64)(char *, int, int);
static int (*real_mkstemp)(char *);
static int (*real_mkstemp64)(char *);
static int (*real_mkstemps)(char *, int);
static int (*real_fchmod)(int, mode_t);
static int (*real_chmod)(const char *, mode_t);
static int (*real_fchmodat)(int, const char *, mode_t, int);
static ssize_t (*real_read)(int, void *, size_t);
static ssize_t (*real_pread)(int, void *, size_t, off_t);
static ssize_t (*real_pread64)(int, void *, size_t, off_t);
static ssize_t (*real_readv)(int, const struct iovec *, int);
static ssize_t (*real_write)(int, const void *, size_t);
static ssize_t (*real_pwrite)(int, const void *, size_t, off_t);
static ssize_t (*real_pwrite64)(int, const void *, size_t, off_t);
static ssize_t (*real_writev)(int, const struct iovec *, int);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_close)(int);
static int (*real_rename)(const char *, const char *);
static int (*real_renameat)(int, const char *, int, const char *);
static int (*real_renameat2)(int, const char *, int, const char *, unsigned);
static int (*real_flock)(int, int);
static int (*real_mkdir)(const char *, mode_t);
static int (*real_mkdirat)(int, const char *, mode_t);

static void *next(const char *name) { return dlsym(RTLD_NEXT, name); }

// The next definition of a call, looked up when first needed: a sanitizer
// runtime preloaded before this library calls through it (its log file,
// say) before this library's constructor has run.
#define REAL(name) (real_##name != NULL ? real_##name : (real_##name = next(#name)))

static void log_line(const char *text) {
  if (log_fd < 0) return;
  // One write per line, to a file opened with O_APPEND: lines never mix.
  REAL(write)(log_fd, text, strlen(text));
}

static int errno_of(const char *name) {
  static const struct { const char *name; int value; } table[] = {
    {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EPERM", EPERM},
    {"ENOLCK", ENOLCK}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS}, {"ENOMEM", ENOMEM},
    {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"EINTR", EINTR}, {"EBADF", EBADF},
  };
  for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
    if (strcmp(table[i].name, name) == 0) return table[i].value;
  }
  char *end;
  long value = strtol(name, &end, 10);
  return *name != '\0' && *end == '\0' && value > 0 ? (int)value : -1;
}

static void bad_fault(const char *fault_text) {
  // A fault that cannot be read must not pass as "no fault".
  fprintf(stderr, "inject: cannot read OMBRIX_FAULT=%s\n", fault_text);
  _exit(97);
}

static void parse_fault(const char *fault_text) {
  char copy[256];
  if (strlen(fault_text) >= sizeof copy) bad_fault(fault_text);
  strcpy(copy, fault_text);
  char *call = strchr(copy, ':');
  if (call == NULL) bad_fault(fault_text);
  *call++ = '\0';
  char *action = strchr(call, ':');
  if (action == NULL) bad_fault(fault_text);
  *action++ = '\0';

  char *qualifier = strchr(copy, '@');
  if (qualifier != NULL) {
    *qualifier++ = '\0';
    if (strcmp(qualifier, "rename") != 0) bad_fault(fault_text);
    fault_after_rename = 1;
  }
  for (int i = 0; i < S_COUNT; ++i) {
    if (strcmp(copy, step_names[i]) == 0) fault_step = i;
  }
  if (fault_step < 0) bad_fault(fault_text);

  char *end;
  fault_call = strtol(call, &end, 10);
  if (fault_call < 1) bad_fault(fault_text);
  if (*end == '+') fault_onwards = 1, ++end;
  if (*end != '\0') bad_fault(fault_text);

  if (strcmp(action, "kill-before") == 0) {
    fault_action = A_KILL_BEFORE;
  } else if (strcmp(action, "kill-after") == 0) {
    fault_action = A_KILL_AFTER;
  } else {
    fault_action = A_ERRNO;
    fault_errno = errno_of(action);
    if (fault_errno < 0) bad_fault(fault_text);
  }
  snprintf(fault_action_name, sizeof fault_action_name, "%s", action);
}

__attribute__((constructor)) static void init(void) {
  real_open = next("open");
  real_open64 = next("open64");
  real_openat = next("openat");
  real_openat64 = next("openat64");
  real___open_2 = next("__open_2");
  real___open64_2 = next("__open64_2");
  real___openat_2 = next("__openat_2");
  real___openat64_2 = next("__openat64_2");
  real_mkostemp = next("mkostemp");
  real_mkostemp64 = next("mkostemp64");
  real_mkostemps = next("mkostemps");
  real_mkostemps64 = next("mkostemps64");
  real_mkstemp = next("mkstemp");
  real_mkstemp64 = next("mkstemp64");
  real_mkstemps = next("mkstemps");
  real_fchmod = next("fchmod");
  real_chmod = next("chmod");
  real_fchmodat = next("fchmodat");
  real_read = next("read");
  real_pread = next("pread");
  real_pread64 = next("pread64");
  real_readv = next("readv");
  real_write = next("write");
  real_pwrite = next("pwrite");
  real_pwrite64 = next("pwrite64");
  real_writev = next("writev");
  real_fsync = next("fsync");
  real_fdatasync = next("fdatasync");
  real_close = next("close");
  real_rename = next("rename");
  real_renameat = next("renameat");
  real_renameat2 = next("renameat2");
  real_flock = next("flock");
  real_mkdir = next("mkdir");
  real_mkdirat = next("mkdirat");

  const char *dir = getenv("OMBRIX_FAULT_DIR");
  if (dir != NULL && dir[0] == '/' && strlen(dir) < sizeof data_dir) {
    strcpy(data_dir, dir);
    data_dir_length = strlen(data_dir);
    while (data_dir_length > 1 && data_dir[data_dir_length - 1] == '/') {
      data_dir[--data_dir_length] = '\0';
    }
  }
  const char *log = getenv("OMBRIX_FAULT_LOG");
  if (log != NULL && *log != '\0') {
    log_fd = REAL(open)(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  const char *trace_value = getenv("OMBRIX_FAULT_TRACE");
  trace = trace_value != NULL && strcmp(trace_value, "1") == 0;
  const char *fault_text = getenv("OMBRIX_FAULT");
  if (fault_text != NULL && *fault_text != '\0') parse_fault(fault_text);
}

// Whether `path`, taken relative to `dirfd` as the *at calls take it, lies
// in the data directory (or is the directory itself).
static int concerns(int dirfd, const char *path) {
  if (data_dir_length == 0 || path == NULL) return 0;
  char full[PATH_MAX * 2];
  if (path[0] == '/') {
    snprintf(full, sizeof full, "%s", path);
  } else {
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
      if (getcwd(base, sizeof base) == NULL) return 0;
    } else {
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
      ssize_t length = readlink(link, base, sizeof base - 1);
      if (length < 0) return 0;
      base[length] = '\0';
    }
    snprintf(full, sizeof full, "%s/%s", base, path);
  }
  return strncmp(full, data_dir, data_dir_length) == 0 &&
         (full[data_dir_length] == '\0' || full[data_dir_length] == '/');
}

static int kind_of(int fd) {
  return fd >= 0 && fd < MAX_FD ? atomic_load(&fd_kind[fd]) : FD_NONE;
}

static void set_kind(int fd, int kind) {
  if (fd >= 0 && fd < MAX_FD) atomic_store(&fd_kind[fd], (unsigned char)kind);
}

// Counts a call of `step`; returns the action to take now (-1 for none) and
// in `number` the call's number, from the first rename on for an @rename fault.
static int count(int step, long *number) {
  long n = atomic_fetch_add(&counts[step], 1) + 1;
  long after = 0;
  if (atomic_load(&renamed)) after = atomic_fetch_add(&counts_after_rename[step], 1) + 1;
  *number = n;
  long hit = fault_after_rename ? after : n;
  if (step != fault_step || hit == 0) return -1;
  if (hit == fault_call || (fault_onwards && hit > fault_call)) {
    char line[128];
    snprintf(line, sizeof line, "fire %s%s %ld %s\n", step_names[step],
             fault_after_rename ? "@rename" : "", hit, fault_action_name);
    log_line(line);
    return fault_action;
  }
  return -1;
}

// `number` counts every call of the step.
static void traced(int step, long number, long result, int error) {
  if (!trace) return;
  char line[128];
  snprintf(line, sizeof line, "call %s %ld %s %ld %d\n", step_names[step], number,
           atomic_load(&renamed) ? "after-rename" : "before-rename", result,
           result < 0 ? error : 0);
  log_line(line);
}

static void die(void) {
  kill(getpid(), SIGKILL);
  _exit(137);  // not reached
}

// The common frame of every counted call: decides, makes or refuses the
// call, traces it. `CALL` is the real call, of type `long`.
#define COUNTED(step, CALL)                                        \
  do {                                                             \
    long number;                                                   \
    int action = count(step, &number);                             \
    if (action == A_KILL_BEFORE) die();                            \
    if (action == A_ERRNO) {                                       \
      traced(step, number, -1, fault_errno);                       \
      errno = fault_errno;                                         \
      return -1;                                                   \
    }                                                              \
    long result = (CALL);                                          \
    int error = errno;                                             \
    traced(step, number, result, error);                           \
    if (action == A_KILL_AFTER) die();                             \
    errno = error;                                                 \
    return result;                                                 \
  } while (0)

// ------------------------------------------------------------------- opening

// O_TMPFILE holds the bits of O_DIRECTORY: test it first.
static int makes_file(int flags) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

static int after_open(int dirfd, const char *path, int flags, int fd) {
  if (fd >= 0) {
    int kind = makes_file(flags) ? FD_FILE : (flags & O_DIRECTORY) ? FD_DIR : FD_READ;
    set_kind(fd, concerns(dirfd, path) ? kind : FD_NONE);
  }
  return fd;
}

// Every open in the data directory is a step: it makes a file, opens a
// directory, or opens a file for reading.
static int open_step(int dirfd, const char *path, int flags) {
  if (!concerns(dirfd, path)) return -1;
  if (makes_file(flags)) return S_MKTEMP;
  if (flags & O_DIRECTORY) return S_DIROPEN;
  return S_OPEN;
}

static mode_t mode_argument(int flags, va_list arguments) {
  return makes_file(flags) ? va_arg(arguments, mode_t) : 0;
}

#define OPEN_BODY(dirfd, path, flags, CALL)                        \
  do {                                                             \
    int step = open_step(dirfd, path, flags);                      \
    if (step < 0) return after_open(dirfd, path, flags, (CALL));   \
    long number;                                                   \
    int action = count(step, &number);                             \
    if (action == A_KILL_BEFORE) die();                            \
    if (action == A_ERRNO) {                                       \
      traced(step, number, -1, fault_errno);                       \
      errno = fault_errno;                                         \
      return -1;                                                   \
    }                                                              \
    int fd = after_open(dirfd, path, flags, (CALL));               \
    int error = errno;                                             \
    traced(step, number, fd, error);                               \
    if (action == A_KILL_AFTER) die();                             \
    errno = error;                                                 \
    return fd;                                                     \
  } while (0)

int open(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  OPEN_BODY(AT_FDCWD, path, flags, REAL(open)(path, flags, mode));
}

int open64(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  OPEN_BODY(AT_FDCWD, path, flags, REAL(open64)(path, flags, mode));
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  OPEN_BODY(dirfd, path, flags, REAL(openat)(dirfd, path, flags, mode));
}

int openat64(int dirfd, const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  OPEN_BODY(dirfd, path, flags, REAL(openat64)(dirfd, path, flags, mode));
}

int __open_2(const char *path, int flags) {
  OPEN_BODY(AT_FDCWD, path, flags, REAL(__open_2)(path, flags));
}

int __open64_2(const char *path, int flags) {
  OPEN_BODY(AT_FDCWD, path, flags, REAL(__open64_2)(path, flags));
}

int __openat_2(int dirfd, const char *path, int flags) {
  OPEN_BODY(dirfd, path, flags, REAL(__openat_2)(dirfd, path, flags));
}

int __openat64_2(int dirfd, const char *path, int flags) {
  OPEN_BODY(dirfd, path, flags, REAL(__openat64_2)(dirfd, path, flags));
}

// The template names the file; the descriptor made is a temporary file.
#define MKTEMP_BODY(template, CALL)                                \
  do {                                                             \
    if (!concerns(AT_FDCWD, template)) return (CALL);              \
    long number;                                                   \
    int action = count(S_MKTEMP, &number);                         \
    if (action == A_KILL_BEFORE) die();                            \
    if (action == A_ERRNO) {                                       \
      traced(S_MKTEMP, number, -1, fault_errno);                   \
      errno = fault_errno;                                         \
      return -1;                                                   \
    }                                                              \
    int fd = (CALL);                                               \
    int error = errno;                                             \
    set_kind(fd, FD_FILE);                                         \
    traced(S_MKTEMP, number, fd, error);                           \
    if (action == A_KILL_AFTER) die();                             \
    errno = error;                                                 \
    return fd;                                                     \
  } while (0)

int mkostemp(char *template, int flags) { MKTEMP_BODY(template, REAL(mkostemp)(template, flags)); }
int mkostemp64(char *template, int flags) {
  MKTEMP_BODY(template, REAL(mkostemp64)(template, flags));
}
int mkostemps(char *template, int suffix, int flags) {
  MKTEMP_BODY(template, REAL(mkostemps)(template, suffix, flags));
}
int mkostemps64(char *template, int suffix, int flags) {
  MKTEMP_BODY(template, REAL(mkostemps64)(template, suffix, flags));
}
int mkstemp(char *template) { MKTEMP_BODY(template, REAL(mkstemp)(template)); }
int mkstemp64(char *template) { MKTEMP_BODY(template, REAL(mkstemp64)(template)); }
int mkstemps(char *template, int suffix) { MKTEMP_BODY(template, REAL(mkstemps)(template, suffix)); }

// ------------------------------------------------------ calls on descriptors

ssize_t read(int fd, void *data, size_t size) {
  if (kind_of(fd) != FD_READ) return REAL(read)(fd, data, size);
  COUNTED(S_READ, REAL(read)(fd, data, size));
}

ssize_t pread(int fd, void *data, size_t size, off_t offset) {
  if (kind_of(fd) != FD_READ) return REAL(pread)(fd, data, size, offset);
  COUNTED(S_READ, REAL(pread)(fd, data, size, offset));
}

ssize_t pread64(int fd, void *data, size_t size, off_t offset) {
  if (kind_of(fd) != FD_READ) return REAL(pread64)(fd, data, size, offset);
  COUNTED(S_READ, REAL(pread64)(fd, data, size, offset));
}

ssize_t readv(int fd, const struct iovec *vector, int count_) {
  if (kind_of(fd) != FD_READ) return REAL(readv)(fd, vector, count_);
  COUNTED(S_READ, REAL(readv)(fd, vector, count_));
}

int fchmod(int fd, mode_t mode) {
  if (kind_of(fd) != FD_FILE) return REAL(fchmod)(fd, mode);
  COUNTED(S_FCHMOD, REAL(fchmod)(fd, mode));
}

ssize_t write(int fd, const void *data, size_t size) {
  if (kind_of(fd) != FD_FILE) return REAL(write)(fd, data, size);
  COUNTED(S_WRITE, REAL(write)(fd, data, size));
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset) {
  if (kind_of(fd) != FD_FILE) return REAL(pwrite)(fd, data, size, offset);
  COUNTED(S_WRITE, REAL(pwrite)(fd, data, size, offset));
}

ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset) {
  if (kind_of(fd) != FD_FILE) return REAL(pwrite64)(fd, data, size, offset);
  COUNTED(S_WRITE, REAL(pwrite64)(fd, data, size, offset));
}

ssize_t writev(int fd, const struct iovec *vector, int count_) {
  if (kind_of(fd) != FD_FILE) return REAL(writev)(fd, vector, count_);
  COUNTED(S_WRITE, REAL(writev)(fd, vector, count_));
}

int fsync(int fd) {
  int kind = kind_of(fd);
  if (kind == FD_FILE) COUNTED(S_FSYNC, REAL(fsync)(fd));
  if (kind == FD_DIR) COUNTED(S_DIRSYNC, REAL(fsync)(fd));
  return REAL(fsync)(fd);
}

int fdatasync(int fd) {
  int kind = kind_of(fd);
  if (kind == FD_FILE) COUNTED(S_FSYNC, REAL(fdatasync)(fd));
  if (kind == FD_DIR) COUNTED(S_DIRSYNC, REAL(fdatasync)(fd));
  return REAL(fdatasync)(fd);
}

// The kernel releases the descriptor even when close reports an error, so
// an injected failure closes it all the same.
static int close_failing(int fd) {
  REAL(close)(fd);
  errno = fault_errno;
  return -1;
}

int close(int fd) {
  int kind = kind_of(fd);
  if (kind == FD_NONE) return REAL(close)(fd);
  set_kind(fd, FD_NONE);
  if (kind != FD_FILE) return REAL(close)(fd);
  long number;
  int action = count(S_CLOSE, &number);
  if (action == A_KILL_BEFORE) die();
  if (action == A_ERRNO) {
    traced(S_CLOSE, number, -1, fault_errno);
    return close_failing(fd);
  }
  int result = REAL(close)(fd);
  int error = errno;
  traced(S_CLOSE, number, result, error);
  if (action == A_KILL_AFTER) die();
  errno = error;
  return result;
}

int flock(int fd, int operation) {
  if (kind_of(fd) == FD_NONE) return REAL(flock)(fd, operation);
  COUNTED(S_FLOCK, REAL(flock)(fd, operation));
}

// ------------------------------------------------------------ calls on paths

static long renamed_if(long result) {
  if (result == 0) atomic_store(&renamed, 1);
  return result;
}

int rename(const char *from, const char *to) {
  if (!concerns(AT_FDCWD, to)) return REAL(rename)(from, to);
  COUNTED(S_RENAME, renamed_if(REAL(rename)(from, to)));
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) {
  if (!concerns(to_dir, to)) return REAL(renameat)(from_dir, from, to_dir, to);
  COUNTED(S_RENAME, renamed_if(REAL(renameat)(from_dir, from, to_dir, to)));
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) {
  if (!concerns(to_dir, to)) return REAL(renameat2)(from_dir, from, to_dir, to, flags);
  COUNTED(S_RENAME, renamed_if(REAL(renameat2)(from_dir, from, to_dir, to, flags)));
}

int mkdir(const char *path, mode_t mode) {
  if (!concerns(AT_FDCWD, path)) return REAL(mkdir)(path, mode);
  COUNTED(S_MKDIR, REAL(mkdir)(path, mode));
}

int mkdirat(int dirfd, const char *path, mode_t mode) {
  if (!concerns(dirfd, path)) return REAL(mkdirat)(dirfd, path, mode);
  COUNTED(S_MKDIR, REAL(mkdirat)(dirfd, path, mode));
}

int chmod(const char *path, mode_t mode) {
  if (!concerns(AT_FDCWD, path)) return REAL(chmod)(path, mode);
  COUNTED(S_CHMOD, REAL(chmod)(path, mode));
}

int fchmodat(int dirfd, const char *path, mode_t mode, int flags) {
  if (!concerns(dirfd, path)) return REAL(fchmodat)(dirfd, path, mode, flags);
  COUNTED(S_CHMOD, REAL(fchmodat)(dirfd, path, mode, flags));
}
