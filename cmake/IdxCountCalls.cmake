# Counts the allocations, locks, waits, transfers and file calls of a
# program's threads (bench/support/call_counts.h): the global operator new
# is replaced and the C allocator, the pthread locks and timed waits, the C
# library's waits, yields and file calls and libcurl's polls and transfers
# are wrapped at link time, in that program alone; the libraries' objects
# stay as they are built for production.
function(idx_count_calls target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/bench/support/call_counts.cpp)
  set(wrapped malloc calloc realloc aligned_alloc posix_memalign
      pthread_mutex_lock pthread_mutex_trylock pthread_mutex_timedlock pthread_mutex_clocklock
      pthread_rwlock_rdlock pthread_rwlock_wrlock pthread_rwlock_tryrdlock
      pthread_rwlock_trywrlock pthread_rwlock_timedrdlock pthread_rwlock_timedwrlock
      pthread_rwlock_clockrdlock pthread_rwlock_clockwrlock
      pthread_cond_timedwait pthread_cond_clockwait sem_timedwait sem_clockwait
      poll ppoll select pselect epoll_wait epoll_pwait nanosleep clock_nanosleep usleep sleep
      sched_yield
      curl_multi_poll curl_multi_wait curl_multi_add_handle curl_easy_perform
      open open64 openat openat64 creat close read pread pread64 readv write pwrite pwrite64
      writev fsync fdatasync fstat fstat64 stat stat64 lstat lstat64 fstatat fstatat64 access
      lseek lseek64 ftruncate ftruncate64 fchmod chmod rename renameat link unlink unlinkat
      remove mkdir rmdir flock fcntl fcntl64 opendir readdir readdir64 closedir
      fopen fopen64 fdopen fclose fread fwrite fflush fseek fseeko)
  list(TRANSFORM wrapped PREPEND "LINKER:--wrap=")
  target_link_options(${target} PRIVATE ${wrapped})
endfunction()
