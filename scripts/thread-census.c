/* The thread census: preloaded into the test processes (scripts/test.sh --thread-census), it notes
 * every process that starts a thread, so that scripts/check-threaded-tests.py can tell which test
 * binaries must run under ThreadSanitizer.
 *
 * The first pthread_create of a process writes one file, <QV_THREAD_CENSUS_DIR>/<pid>, holding the
 * executable of the process and those of its ancestors, one a line, nearest first: a test runs scenarios
 * in child processes (forked, or the game program started), whose threads count for the test. It is
 * written at once rather than at exit, because a forked child ends with _exit. A forked child that starts
 * a thread writes a file of its own (the parent's note does not pass to it).
 *
 * Under AddressSanitizer the census sits before the sanitizer's runtime, and its call goes on to the
 * sanitizer's own pthread_create (ASAN_OPTIONS=verify_asan_link_order=0 lets the runtime accept that).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static pid_t g_notedPid;

/* Appends the executable of process `pid` and its parent's number to `out`; returns the parent's number, or
 * 0 when the process cannot be read. */
static pid_t AppendProcess(pid_t pid, char* out, size_t size) {
    char path[64];
    char exe[1024];
    snprintf(path, sizeof path, "/proc/%d/exe", (int)pid);
    ssize_t length = readlink(path, exe, sizeof exe - 1);
    if (length < 0) return 0;
    exe[length] = '\0';
    size_t used = strlen(out);
    snprintf(out + used, size - used, "%s\n", exe);

    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    char stat[1024];
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    ssize_t got = read(file, stat, sizeof stat - 1);
    close(file);
    if (got <= 0) return 0;
    stat[got] = '\0';
    /* "pid (name) state ppid ...": the name may hold spaces and brackets, so read after the last ')'. */
    const char* close_bracket = strrchr(stat, ')');
    if (!close_bracket) return 0;
    int parent = 0;
    char state = 0;
    if (sscanf(close_bracket + 1, " %c %d", &state, &parent) != 2) return 0;
    return (pid_t)parent;
}

static void Note(void) {
    pid_t self = getpid();
    if (__atomic_exchange_n(&g_notedPid, self, __ATOMIC_RELAXED) == self) return;
    const char* dir = getenv("QV_THREAD_CENSUS_DIR");
    if (!dir || !*dir) return;
    char chain[8192] = "";
    pid_t pid = self;
    for (int depth = 0; depth < 8 && pid > 1; ++depth) pid = AppendProcess(pid, chain, sizeof chain);
    char path[1024];
    snprintf(path, sizeof path, "%s/%d", dir, (int)self);
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return;
    ssize_t written = write(file, chain, strlen(chain));
    (void)written;
    close(file);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    static CreateFunction next;
    if (!next) next = (CreateFunction)dlsym(RTLD_NEXT, "pthread_create");
    Note();
    return next(thread, attributes, start, argument);
}
