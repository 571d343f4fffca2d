/* Preloaded beside libfaketime into the program the promise bench runs. libfaketime 0.9.10 speeds
 * the clocks, sleeps and poll waits, but passes pthread_cond_clockwait (which
 * std::condition_variable::wait_for uses) its deadline on the faked clock unchanged: the kernel
 * compares it with the real clock, which lags the faked one more with every second of the run, so
 * the wait lasts far longer than asked, a hang in effect. This converts the time left until the
 * deadline to real time and waits for that. The rate is read from FAKETIME ("+0 x60"). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

typedef int (*clockwait_fn)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);

static double FakedRate(void)
{
    const char* setting = getenv("FAKETIME");
    const char* times = setting ? strchr(setting, 'x') : NULL;
    const double rate = times ? strtod(times + 1, NULL) : 1.0;
    return rate > 0 ? rate : 1.0;
}

static long long Nanoseconds(const struct timespec* t)
{
    return (long long)t->tv_sec * 1000000000LL + t->tv_nsec;
}

int pthread_cond_clockwait(
    pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock, const struct timespec* abstime)
{
    static clockwait_fn next;
    if (!next)
        next = (clockwait_fn)dlsym(RTLD_NEXT, "pthread_cond_clockwait");
    struct timespec faked;
    struct timespec real;
    /* clock_gettime resolves to libfaketime's, the system call goes past it. */
    if (clock_gettime(clock, &faked) != 0 || syscall(SYS_clock_gettime, clock, &real) != 0)
        return next(cond, mutex, clock, abstime);
    long long left = Nanoseconds(abstime) - Nanoseconds(&faked);
    if (left < 0)
        left = 0;
    const long long deadline = Nanoseconds(&real) + (long long)((double)left / FakedRate());
    struct timespec converted;
    converted.tv_sec = (time_t)(deadline / 1000000000LL);
    converted.tv_nsec = (long)(deadline % 1000000000LL);
    return next(cond, mutex, clock, &converted);
}
