/* The heap of the programs (linked into the executables, not into the core).

   They allocate through jemalloc. A search makes a few hundred bytes of records per file,
   and on a large tree that is tens of megabytes of fresh memory in a few tenths of a
   second; in four-kilobyte pages every page costs a fault of its own, which in a virtual
   machine takes microseconds. jemalloc reads this setting before its first allocation and
   backs its arenas with transparent huge pages where the system allows them on request
   ("madvise"), so the same memory takes a few hundred faults instead of thousands.

   A search runs a handful of threads (the walk, its readers, the cache's storing thread),
   and by default jemalloc gives each of them an arena of its own, four for each processor.
   On huge pages every arena holds a few megabytes that are mostly empty, and what one
   thread frees stays in its arena: two arenas serve these threads, their per-thread caches
   taking most allocations without a lock. */

const char* malloc_conf = "thp:always,metadata_thp:auto,narenas:2";
