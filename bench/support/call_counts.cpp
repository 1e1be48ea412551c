// The counting hooks of call_counts.h. The program is linked with
// --wrap for each C function below, so calls of code linked into the
// program reach the __wrap_ function, which counts and calls __real_ (the C
// library's). The global operator new and delete are replaced, so the C++
// library's own allocations come here too; they allocate with malloc,
// which counts them.
#include "bench/support/call_counts.h"

#include <curl/curl.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Plain integers suffice here: each thread changes and reads its own copy alone. They start from a
// constant, so the malloc hook can touch them at a thread's very first allocation without running
// an initializer.
thread_local uint64_t t_allocations = 0;
// Mutexes, read locks and write locks all add to this one figure. Unlike the ThreadRecord counts
// it is not kept once the thread ends.
thread_local uint64_t t_locks = 0;

// One thread's waits and transfers. Kept, never freed, in the list of all
// of them, so that what a thread that has ended did still counts.
struct ThreadRecord {
  // Atomic because ProgramWaitCounts reads the counts from another thread while their owner may
  // still be adding to them.
  std::atomic<uint64_t> waits{0};
  std::atomic<uint64_t> transfers{0};
  std::atomic<uint64_t> fileCalls{0};
  // Set by the thread itself; its hooks go on counting, and it is the sum in ProgramWaitCounts
  // that passes the record over.
  std::atomic<bool> leftOut{false};
};

// Guards the list, not the counts inside the records: it is taken to add a record and to walk over
// them.
std::mutex g_recordsLock;
// A pointer that starts as null needs no constructor, so a file call made while other static
// objects are being built finds it usable. As the vector is never deleted, calls made during exit
// find it too.
std::vector<ThreadRecord*>* g_records = nullptr;  // under g_recordsLock
// Null until the thread first needs a record; from then on it points into memory that outlives the
// thread.
thread_local ThreadRecord* t_record = nullptr;

// Takes the list's lock once per thread, on its first use; later calls return the cached pointer,
// so hooks on different threads do not wait for each other here.
ThreadRecord& ThisThreadsRecord() {
  if (t_record == nullptr) {
    // This allocation runs the malloc hook while t_record is still null. That hook must therefore
    // count in t_allocations and never ask for the record, or it would come back here without end.
    t_record = new ThreadRecord;
    // This lock passes the mutex hook as well, so the call that creates a thread's record also
    // adds to that thread's own locks and allocations. A stretch measured for both should expect
    // this one-time share.
    std::lock_guard<std::mutex> lock(g_recordsLock);
    if (g_records == nullptr) g_records = new std::vector<ThreadRecord*>;
    g_records->push_back(t_record);
  }
  return *t_record;
}

// Most callers count before they wait, so a thread still blocked in poll has its wait in the sum
// already.
void CountWait() { ++ThisThreadsRecord().waits; }

// Counts a file call and passes its result on.
template <typename Result>
Result FileCall(Result result) {
  // The argument is evaluated first, so the real call has returned by the time it is counted: a
  // read that is still blocked is not in the figure yet. Failed calls count like successful ones,
  // since the result is not looked at.
  ++ThisThreadsRecord().fileCalls;
  return result;
}

// A wait for another thread with a time limit is one of ours when it ends
// by its time-out: nobody woke it, so it lasted what its caller asked.
int CountTimeOut(int result) {
  // The pthread calls return their error number instead of setting errno, so the result itself is
  // compared. Being woken (0) or failing in another way adds nothing.
  if (result == ETIMEDOUT) CountWait();
  return result;
}

// One figure for all threads: two threads inside curl_multi_poll and one inside curl_multi_wait
// make it 3.
std::atomic<int> g_inTransportPoll{0};

// Marks the calling thread as inside libcurl's poll for its lifetime.
class InTransportPoll {
 public:
  // The increment and decrement are tied to one object's life, and copying is ruled out because a
  // copy would decrement without having incremented.
  InTransportPoll() { ++g_inTransportPoll; }
  ~InTransportPoll() { --g_inTransportPoll; }
  InTransportPoll(const InTransportPoll&) = delete;
  InTransportPoll& operator=(const InTransportPoll&) = delete;
};

}  // namespace

extern "C" {

// The linker binds the __real_ names by name alone and does not compare types, so each declaration
// has to match the C library's function exactly; a wrong parameter type would link and then pass
// bad arguments.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** block, size_t alignment, size_t size);
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
int __real_pthread_mutex_trylock(pthread_mutex_t* mutex);
int __real_pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until);
int __real_pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock,
                                   const timespec* until);
int __real_pthread_rwlock_rdlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_wrlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_tryrdlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_trywrlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const timespec* until);
int __real_pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const timespec* until);
int __real_pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock,
                                      const timespec* until);
int __real_pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock,
                                      const timespec* until);

void* __wrap_malloc(size_t size) {
  // Counted before the call, so a request that fails with null counts as well. The figure is the
  // number of requests, not of bytes or of blocks still held.
  ++t_allocations;
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  ++t_allocations;
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
  // One count per call, whether the block grows in place, moves or is new (a null block).
  ++t_allocations;
  return __real_realloc(block, size);
}
void* __wrap_aligned_alloc(size_t alignment, size_t size) {
  ++t_allocations;
  return __real_aligned_alloc(alignment, size);
}
int __wrap_posix_memalign(void** block, size_t alignment, size_t size) {
  ++t_allocations;
  return __real_posix_memalign(block, alignment, size);
}

// A lock counts when it is had.
static int Had(int result) {
  // A trylock that finds the lock taken returns EBUSY and adds nothing. Ten tries of which the
  // last succeeds make one lock. The result goes back unchanged, so callers see what the C library
  // said.
  if (result == 0) ++t_locks;
  return result;
}
int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
  // Counts in t_locks alone and never touches the thread's record, whose creation takes
  // g_recordsLock through this very hook.
  return Had(__real_pthread_mutex_lock(mutex));
}
int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex) {
  return Had(__real_pthread_mutex_trylock(mutex));
}
int __wrap_pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until) {
  // CountTimeOut passes the result on to Had, so a call adds to at most one of the two figures: a
  // lock when it returns 0, a wait when it returns ETIMEDOUT, nothing for another error.
  return Had(CountTimeOut(__real_pthread_mutex_timedlock(mutex, until)));
}
int __wrap_pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock,
                                   const timespec* until) {
  return Had(CountTimeOut(__real_pthread_mutex_clocklock(mutex, clock, until)));
}
int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  return Had(__real_pthread_rwlock_rdlock(lock));
}
int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  return Had(__real_pthread_rwlock_wrlock(lock));
}
int __wrap_pthread_rwlock_tryrdlock(pthread_rwlock_t* lock) {
  // A shared lock counts like an exclusive one: three readers that hold it at once are three
  // locks, each on its own thread's figure.
  return Had(__real_pthread_rwlock_tryrdlock(lock));
}
int __wrap_pthread_rwlock_trywrlock(pthread_rwlock_t* lock) {
  return Had(__real_pthread_rwlock_trywrlock(lock));
}
int __wrap_pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const timespec* until) {
  return Had(CountTimeOut(__real_pthread_rwlock_timedrdlock(lock, until)));
}
int __wrap_pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const timespec* until) {
  return Had(CountTimeOut(__real_pthread_rwlock_timedwrlock(lock, until)));
}
int __wrap_pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock,
                                      const timespec* until) {
  return Had(CountTimeOut(__real_pthread_rwlock_clockrdlock(lock, clock, until)));
}
int __wrap_pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock,
                                      const timespec* until) {
  return Had(CountTimeOut(__real_pthread_rwlock_clockwrlock(lock, clock, until)));
}

int __real_poll(pollfd* fds, nfds_t count, int timeoutMs);
int __real_ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask);
int __real_select(int count, fd_set* reads, fd_set* writes, fd_set* errors, timeval* timeout);
int __real_pselect(int count, fd_set* reads, fd_set* writes, fd_set* errors,
                   const timespec* timeout, const sigset_t* mask);
int __real_epoll_wait(int epoll, epoll_event* events, int most, int timeoutMs);
int __real_epoll_pwait(int epoll, epoll_event* events, int most, int timeoutMs,
                       const sigset_t* mask);
int __real_nanosleep(const timespec* wanted, timespec* left);
int __real_clock_nanosleep(clockid_t clock, int flags, const timespec* wanted, timespec* left);
int __real_usleep(useconds_t microseconds);
unsigned int __real_sleep(unsigned int seconds);
int __real_sched_yield();
int __real_pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                  const timespec* until);
int __real_pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                  clockid_t clock, const timespec* until);
int __real_sem_timedwait(sem_t* semaphore, const timespec* until);
int __real_sem_clockwait(sem_t* semaphore, clockid_t clock, const timespec* until);
CURLMcode __real_curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count,
                                 int timeoutMs, int* ready);
CURLMcode __real_curl_multi_wait(CURLM* multi, curl_waitfd* extra, unsigned int count,
                                 int timeoutMs, int* ready);
CURLMcode __real_curl_multi_add_handle(CURLM* multi, CURL* easy);
CURLcode __real_curl_easy_perform(CURL* easy);

int __wrap_poll(pollfd* fds, nfds_t count, int timeoutMs) {
  // Counted whatever the time limit and the outcome: a poll with a limit of 0, or one whose
  // descriptors are ready at once, is a wait too. The timed waits for another thread further down
  // count differently, by their time-out alone.
  CountWait();
  return __real_poll(fds, count, timeoutMs);
}
int __wrap_ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  CountWait();
  return __real_ppoll(fds, count, timeout, mask);
}
int __wrap_select(int count, fd_set* reads, fd_set* writes, fd_set* errors, timeval* timeout) {
  CountWait();
  return __real_select(count, reads, writes, errors, timeout);
}
int __wrap_pselect(int count, fd_set* reads, fd_set* writes, fd_set* errors,
                   const timespec* timeout, const sigset_t* mask) {
  CountWait();
  return __real_pselect(count, reads, writes, errors, timeout, mask);
}
int __wrap_epoll_wait(int epoll, epoll_event* events, int most, int timeoutMs) {
  // The number of events returned does not matter: one call that brings 64 events is one wait, 64
  // calls that bring one each are 64.
  CountWait();
  return __real_epoll_wait(epoll, events, most, timeoutMs);
}
int __wrap_epoll_pwait(int epoll, epoll_event* events, int most, int timeoutMs,
                       const sigset_t* mask) {
  CountWait();
  return __real_epoll_pwait(epoll, events, most, timeoutMs, mask);
}
int __wrap_nanosleep(const timespec* wanted, timespec* left) {
  // The sleep hooks count calls, not time: a loop that sleeps 50 times for 10 microseconds makes
  // 50 waits, one sleep of a second makes one.
  CountWait();
  return __real_nanosleep(wanted, left);
}
int __wrap_clock_nanosleep(clockid_t clock, int flags, const timespec* wanted, timespec* left) {
  CountWait();
  return __real_clock_nanosleep(clock, flags, wanted, left);
}
int __wrap_usleep(useconds_t microseconds) {
  CountWait();
  return __real_usleep(microseconds);
}
unsigned int __wrap_sleep(unsigned int seconds) {
  CountWait();
  return __real_sleep(seconds);
}
// A yield gives the CPU up to whoever else may run: a thread that yields
// while it waits for another spins, however short each turn.
int __wrap_sched_yield() {
  CountWait();
  return __real_sched_yield();
}
int __wrap_pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                  const timespec* until) {
  // A wait ended by a signal costs nothing here, so a loop woken in time shows 0 and one that
  // checks every 10 ms and finds nothing for a second shows about 100. The mutex is taken back
  // inside the C library, not through the mutex hook, and adds no lock.
  return CountTimeOut(__real_pthread_cond_timedwait(condition, mutex, until));
}
int __wrap_pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                  clockid_t clock, const timespec* until) {
  return CountTimeOut(__real_pthread_cond_clockwait(condition, mutex, clock, until));
}
// The semaphore's calls tell a time-out by errno.
int __wrap_sem_timedwait(sem_t* semaphore, const timespec* until) {
  const int result = __real_sem_timedwait(semaphore, until);
  // errno means something only after a failure, so the result is tested first; otherwise an
  // ETIMEDOUT left by an earlier call could count for a semaphore that was had. An interrupted
  // wait (EINTR) is not a time-out and does not count.
  if (result != 0 && errno == ETIMEDOUT) CountWait();
  return result;
}
int __wrap_sem_clockwait(sem_t* semaphore, clockid_t clock, const timespec* until) {
  const int result = __real_sem_clockwait(semaphore, clock, until);
  if (result != 0 && errno == ETIMEDOUT) CountWait();
  return result;
}
CURLMcode __wrap_curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count,
                                 int timeoutMs, int* ready) {
  // The object lives until the real call has returned, so the thread is marked for exactly the
  // length of the poll. The hook itself adds no wait.
  const InTransportPoll in;
  return __real_curl_multi_poll(multi, extra, count, timeoutMs, ready);
}
CURLMcode __wrap_curl_multi_wait(CURLM* multi, curl_waitfd* extra, unsigned int count,
                                 int timeoutMs, int* ready) {
  const InTransportPoll in;
  return __real_curl_multi_wait(multi, extra, count, timeoutMs, ready);
}

CURLMcode __wrap_curl_multi_add_handle(CURLM* multi, CURL* easy) {
  // A transfer counts when its handle is handed to the multi handle, before it is known whether
  // that succeeds. A handle removed and added again for the next request counts again.
  ++ThisThreadsRecord().transfers;
  return __real_curl_multi_add_handle(multi, easy);
}
CURLcode __wrap_curl_easy_perform(CURL* easy) {
  // The blocking way to run a transfer: each call is one, so a handle reused for five requests
  // gives five.
  ++ThisThreadsRecord().transfers;
  return __real_curl_easy_perform(easy);
}

// The file calls. open, openat and fcntl take their last argument only
// for some of their requests; it is passed on as it came.
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_openat(int folder, const char* path, int flags, ...);
int __real_openat64(int folder, const char* path, int flags, ...);
int __real_creat(const char* path, mode_t mode);
int __real_close(int fd);
ssize_t __real_read(int fd, void* buffer, size_t size);
ssize_t __real_pread(int fd, void* buffer, size_t size, off_t at);
ssize_t __real_pread64(int fd, void* buffer, size_t size, off_t at);
ssize_t __real_readv(int fd, const iovec* pieces, int count);
ssize_t __real_write(int fd, const void* buffer, size_t size);
ssize_t __real_pwrite(int fd, const void* buffer, size_t size, off_t at);
ssize_t __real_pwrite64(int fd, const void* buffer, size_t size, off_t at);
ssize_t __real_writev(int fd, const iovec* pieces, int count);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_fstat(int fd, struct stat* status);
int __real_fstat64(int fd, struct stat* status);
int __real_stat(const char* path, struct stat* status);
int __real_stat64(const char* path, struct stat* status);
int __real_lstat(const char* path, struct stat* status);
int __real_lstat64(const char* path, struct stat* status);
int __real_fstatat(int folder, const char* path, struct stat* status, int flags);
int __real_fstatat64(int folder, const char* path, struct stat* status, int flags);
int __real_access(const char* path, int mode);
off_t __real_lseek(int fd, off_t at, int whence);
off_t __real_lseek64(int fd, off_t at, int whence);
int __real_ftruncate(int fd, off_t size);
int __real_ftruncate64(int fd, off_t size);
int __real_fchmod(int fd, mode_t mode);
int __real_chmod(const char* path, mode_t mode);
int __real_rename(const char* from, const char* to);
int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);
int __real_link(const char* from, const char* to);
int __real_unlink(const char* path);
int __real_unlinkat(int folder, const char* path, int flags);
int __real_remove(const char* path);
int __real_mkdir(const char* path, mode_t mode);
int __real_rmdir(const char* path);
int __real_flock(int fd, int operation);
int __real_fcntl(int fd, int request, ...);
int __real_fcntl64(int fd, int request, ...);
DIR* __real_opendir(const char* path);
dirent* __real_readdir(DIR* folder);
dirent64* __real_readdir64(DIR* folder);
int __real_closedir(DIR* folder);
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_fopen64(const char* path, const char* mode);
FILE* __real_fdopen(int fd, const char* mode);
int __real_fclose(FILE* file);
size_t __real_fread(void* buffer, size_t size, size_t count, FILE* file);
size_t __real_fwrite(const void* buffer, size_t size, size_t count, FILE* file);
int __real_fflush(FILE* file);
int __real_fseek(FILE* file, long at, int whence);
int __real_fseeko(FILE* file, off_t at, int whence);

// The mode open and openat take when they make a file.
#define IDX_OPEN_MODE(flags)                                    \
  mode_t mode = 0;                                              \
  if (((flags) & (O_CREAT | O_TMPFILE)) != 0) {                 \
    va_list rest;                                               \
    va_start(rest, flags);                                      \
    mode = static_cast<mode_t>(va_arg(rest, unsigned int));     \
    va_end(rest);                                               \
  }

int __wrap_open(const char* path, int flags, ...) {
  // The mode has to be fetched inside the variadic function itself, hence a macro. Without a bit
  // of O_CREAT or O_TMPFILE in the flags no argument is read, as the caller may have passed none,
  // and mode stays 0: O_RDONLY passes 0 on, O_WRONLY | O_CREAT with 0644 passes 0644.
  IDX_OPEN_MODE(flags)
  return FileCall(__real_open(path, flags, mode));
}
int __wrap_open64(const char* path, int flags, ...) {
  IDX_OPEN_MODE(flags)
  return FileCall(__real_open64(path, flags, mode));
}
int __wrap_openat(int folder, const char* path, int flags, ...) {
  IDX_OPEN_MODE(flags)
  return FileCall(__real_openat(folder, path, flags, mode));
}
int __wrap_openat64(int folder, const char* path, int flags, ...) {
  IDX_OPEN_MODE(flags)
  return FileCall(__real_openat64(folder, path, flags, mode));
}
#undef IDX_OPEN_MODE
int __wrap_creat(const char* path, mode_t mode) { return FileCall(__real_creat(path, mode)); }
// Opening and closing are separate calls: open, one read and close of a file make three.
int __wrap_close(int fd) { return FileCall(__real_close(fd)); }
ssize_t __wrap_read(int fd, void* buffer, size_t size) {
  // Counts the call, not its bytes: 1 MB read in blocks of 4096 is 256 calls, and the read that
  // returns 0 at the end of the file is one more.
  return FileCall(__real_read(fd, buffer, size));
}
ssize_t __wrap_pread(int fd, void* buffer, size_t size, off_t at) {
  return FileCall(__real_pread(fd, buffer, size, at));
}
ssize_t __wrap_pread64(int fd, void* buffer, size_t size, off_t at) {
  return FileCall(__real_pread64(fd, buffer, size, at));
}
ssize_t __wrap_readv(int fd, const iovec* pieces, int count) {
  return FileCall(__real_readv(fd, pieces, count));
}
ssize_t __wrap_write(int fd, const void* buffer, size_t size) {
  return FileCall(__real_write(fd, buffer, size));
}
ssize_t __wrap_pwrite(int fd, const void* buffer, size_t size, off_t at) {
  return FileCall(__real_pwrite(fd, buffer, size, at));
}
ssize_t __wrap_pwrite64(int fd, const void* buffer, size_t size, off_t at) {
  return FileCall(__real_pwrite64(fd, buffer, size, at));
}
ssize_t __wrap_writev(int fd, const iovec* pieces, int count) {
  // Several pieces in one call are one file call, so gathering eight small writes into a writev
  // lowers the figure from 8 to 1.
  return FileCall(__real_writev(fd, pieces, count));
}
// A sync weighs the same as any other file call in the sum, though it may take far longer; the
// figure tells how often the kernel is asked, not how long it takes.
int __wrap_fsync(int fd) { return FileCall(__real_fsync(fd)); }
int __wrap_fdatasync(int fd) { return FileCall(__real_fdatasync(fd)); }
int __wrap_fstat(int fd, struct stat* status) { return FileCall(__real_fstat(fd, status)); }
int __wrap_fstat64(int fd, struct stat* status) { return FileCall(__real_fstat64(fd, status)); }
int __wrap_stat(const char* path, struct stat* status) {
  return FileCall(__real_stat(path, status));
}
int __wrap_stat64(const char* path, struct stat* status) {
  return FileCall(__real_stat64(path, status));
}
int __wrap_lstat(const char* path, struct stat* status) {
  return FileCall(__real_lstat(path, status));
}
int __wrap_lstat64(const char* path, struct stat* status) {
  return FileCall(__real_lstat64(path, status));
}
int __wrap_fstatat(int folder, const char* path, struct stat* status, int flags) {
  return FileCall(__real_fstatat(folder, path, status, flags));
}
int __wrap_fstatat64(int folder, const char* path, struct stat* status, int flags) {
  return FileCall(__real_fstatat64(folder, path, status, flags));
}
int __wrap_access(const char* path, int mode) { return FileCall(__real_access(path, mode)); }
// Counts although it moves no data, so a seek followed by a read is two calls where a pread is
// one.
off_t __wrap_lseek(int fd, off_t at, int whence) { return FileCall(__real_lseek(fd, at, whence)); }
off_t __wrap_lseek64(int fd, off_t at, int whence) {
  return FileCall(__real_lseek64(fd, at, whence));
}
int __wrap_ftruncate(int fd, off_t size) { return FileCall(__real_ftruncate(fd, size)); }
int __wrap_ftruncate64(int fd, off_t size) { return FileCall(__real_ftruncate64(fd, size)); }
int __wrap_fchmod(int fd, mode_t mode) { return FileCall(__real_fchmod(fd, mode)); }
int __wrap_chmod(const char* path, mode_t mode) { return FileCall(__real_chmod(path, mode)); }
int __wrap_rename(const char* from, const char* to) { return FileCall(__real_rename(from, to)); }
int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  return FileCall(__real_renameat(fromFolder, from, toFolder, to));
}
int __wrap_link(const char* from, const char* to) { return FileCall(__real_link(from, to)); }
int __wrap_unlink(const char* path) { return FileCall(__real_unlink(path)); }
int __wrap_unlinkat(int folder, const char* path, int flags) {
  return FileCall(__real_unlinkat(folder, path, flags));
}
// One count, even though the C library may try more than one system call inside to remove a file
// or a folder.
int __wrap_remove(const char* path) { return FileCall(__real_remove(path)); }
int __wrap_mkdir(const char* path, mode_t mode) { return FileCall(__real_mkdir(path, mode)); }
int __wrap_rmdir(const char* path) { return FileCall(__real_rmdir(path)); }
// A lock on a file is a file call here: it adds neither to t_locks nor, when it blocks, to the
// waits. The same holds for locks taken through fcntl.
int __wrap_flock(int fd, int operation) { return FileCall(__real_flock(fd, operation)); }
// fcntl's argument, an integer or a pointer as the request says, passed on
// in the register it came in.
#define IDX_FCNTL_ARGUMENT(last)            \
  va_list rest;                             \
  va_start(rest, last);                     \
  void* argument = va_arg(rest, void*);     \
  va_end(rest);
int __wrap_fcntl(int fd, int request, ...) {
  IDX_FCNTL_ARGUMENT(request)
  return FileCall(__real_fcntl(fd, request, argument));
}
int __wrap_fcntl64(int fd, int request, ...) {
  IDX_FCNTL_ARGUMENT(request)
  return FileCall(__real_fcntl64(fd, request, argument));
}
#undef IDX_FCNTL_ARGUMENT
DIR* __wrap_opendir(const char* path) { return FileCall(__real_opendir(path)); }
// Each entry counts, and so does the null that ends the listing: a folder of three files, listed
// with its . and .. entries, makes six calls.
dirent* __wrap_readdir(DIR* folder) { return FileCall(__real_readdir(folder)); }
dirent64* __wrap_readdir64(DIR* folder) { return FileCall(__real_readdir64(folder)); }
int __wrap_closedir(DIR* folder) { return FileCall(__real_closedir(folder)); }
// The C library's buffered file calls: each asks the kernel for the file's
// bytes or hands them over at most once.
FILE* __wrap_fopen(const char* path, const char* mode) {
  return FileCall(__real_fopen(path, mode));
}
FILE* __wrap_fopen64(const char* path, const char* mode) {
  return FileCall(__real_fopen64(path, mode));
}
FILE* __wrap_fdopen(int fd, const char* mode) { return FileCall(__real_fdopen(fd, mode)); }
// What fclose still has to write goes out inside the C library; the call is counted once, whether
// or not bytes were left in the buffer.
int __wrap_fclose(FILE* file) { return FileCall(__real_fclose(file)); }
size_t __wrap_fread(void* buffer, size_t size, size_t count, FILE* file) {
  return FileCall(__real_fread(buffer, size, count, file));
}
size_t __wrap_fwrite(const void* buffer, size_t size, size_t count, FILE* file) {
  // Counts also when the bytes just go to the buffer, so 100 small fwrite calls are 100 here even
  // if the kernel sees a single write. The figure is an upper bound on the kernel's share for
  // these calls.
  return FileCall(__real_fwrite(buffer, size, count, file));
}
int __wrap_fflush(FILE* file) { return FileCall(__real_fflush(file)); }
int __wrap_fseek(FILE* file, long at, int whence) {
  return FileCall(__real_fseek(file, at, whence));
}
int __wrap_fseeko(FILE* file, off_t at, int whence) {
  return FileCall(__real_fseeko(file, at, whence));
}

}  // extern "C"

namespace {

void* Allocate(size_t size) {
  // malloc may return null for a size of 0, but operator new has to return a block, so 0 is raised
  // to 1. No count is made here: the malloc call passes the hook, and counting again would double
  // it.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateAligned(size_t size, std::align_val_t alignment) {
  void* block = nullptr;
  const size_t align = static_cast<size_t>(alignment);
  // posix_memalign refuses an alignment below the size of a pointer, while C++ allows one: with
  // 8-byte pointers a request for 4 becomes 8, and 64 stays 64. It reports failure by its return
  // value, hence the test against 0.
  if (posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align,
                     size == 0 ? 1 : size) != 0) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  // Calls malloc directly, since Allocate throws, and an exception leaving a noexcept function
  // would end the program; a failure is handed back as null.
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t alignment) {
  // The nothrow forms for aligned types are not replaced; the C++ library's versions call these,
  // so they are counted as well.
  return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
// Every form of new above takes its block from malloc or posix_memalign, and free releases both.
// The forms of new and delete have to be changed together, or a block would go back to the wrong
// allocator. Freeing is not counted.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
// The alignment is not needed to give the block back, because posix_memalign's blocks go to plain
// free.
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { std::free(block); }

CallCounts ThreadCallCounts() {
  CallCounts counts;
  // Running totals of the calling thread since it started. A stretch is measured by taking them
  // before and after on the same thread and subtracting, as CallCountsHooked does below.
  counts.allocations = t_allocations;
  counts.locks = t_locks;
  return counts;
}

WaitCounts ProgramWaitCounts() {
  WaitCounts counts;
  // Keeps the list from growing while it is walked. It does not stop the other threads from
  // counting, so the sums are not one instant's picture; they are exact when the measured threads
  // are at rest.
  std::lock_guard<std::mutex> lock(g_recordsLock);
  // No thread has made a record yet, so there is nothing to add up.
  if (g_records == nullptr) return counts;
  for (const ThreadRecord* record : *g_records) {
    // Passes over the whole record, including what the thread did before it asked to be left out,
    // so a thread that asks halfway through a measurement makes the sum drop.
    if (record->leftOut) continue;
    counts.waits += record->waits;
    counts.transfers += record->transfers;
    counts.fileCalls += record->fileCalls;
  }
  return counts;
}

// Has to be called on the thread that is to be left out, best before it does anything counted. It
// makes the record if there is none, and no function here takes the mark back.
void LeaveThreadOutOfWaitCounts() { ThisThreadsRecord().leftOut = true; }

// A momentary value: a thread may enter or leave its poll before the caller looks at the result.
int ThreadsInTransportPoll() { return g_inTransportPoll; }

bool CallCountsHooked() {
  // A mutex taken and a block allocated by this file's own calls show
  // whether the link put the hooks in place.
  const CallCounts before = ThreadCallCounts();
  {
    std::mutex mutex;
    // Nobody else can know this local mutex, so it is had at once, and the lock counter must move
    // if the call goes through the hook.
    std::lock_guard<std::mutex> lock(mutex);
  }
  // A compiler may drop a new and delete pair whose block is not used; the volatile pointer makes
  // it keep both.
  int* volatile block = new int(0);
  delete block;
  const CallCounts after = ThreadCallCounts() - before;
  // Both must have moved, as each hook is bound on its own. At least 1 is asked, not exactly 1, so
  // that an extra allocation or lock in between does no harm.
  return after.allocations >= 1 && after.locks >= 1;
}
