// The reference host: one host session, the context record it hands the
// module, its service vectors and everything behind them.
//
// A Session builds a complete host context (directory, vector-use bytes,
// upper-case and character class tables for Latin-1, two allocators, text
// converters, the session object registry, status objects, options, the log,
// date services, data set access and the extension loader), loads the module
// with dlopen, calls mcn_main, follows the image information block to the
// vector builder and hands back the function vector. Destroying the session
// removes every registry entry (running its destructor), frees everything
// and unloads the libraries.
//
// Host operations are plain functions without a session argument: they act
// on the current session of the calling thread. A session becomes current on
// the thread that constructs it (until another one is constructed there or
// it is destroyed: the one current before it comes back when it is still
// alive); CurrentSession makes a session current for a stretch of calls on
// any thread. Sessions on different threads are independent: everything a
// host operation touches (allocators and their counters, the fault switch,
// the object registry, options, the log, the data set store) belongs to the
// session, and each session that loads the module while another live
// session holds its image gets a private copy of the image (the module
// keeps the context record of mcn_main in a process-wide variable, so one
// image serves one session). One session is used by one thread at a time.
//
// Every host operation first asks the fault switch (faults().trip with its
// name in the host service table). When the switch fires, the operation
// fails without doing anything else:
//   - operations that return a status return the armed status (and write
//     nothing through their out-pointers except where noted);
//   - host_new_status_object, host_get_option and host_alloc_memory answer
//     null; host_load_extension answers null and leaves the armed status in
//     the status object;
//   - host_make_date, host_compose_date, host_get_weekday and
//     host_get_time_of_day answer the ordinary missing value;
//   - host_upcase_text leaves the text as it is; host_write_log and
//     host_log_status write no line; host_drop_callback records nothing;
//   - host_free_memory cannot fail: the block is freed even when the switch
//     fires (a host that kept it would only leak it).
// Status object operations are switched under "status_set_status" (the code
// is not kept) and "status_get_status" (returns the armed status).
//
// The host's own status codes and their log messages: host/services/host_status.h.
//
// Host-side rules worth knowing:
//   - Session object handles are page << 16 | entry; handle 0 is never
//     given out. Removing an object runs its kind's destructor while the
//     object is still in its slot, then empties the slot, forgets every key
//     bound to the handle and lets the handle be given out again.
//   - Keys are compared byte for byte; the scope argument is recorded only.
//   - host_make_date normalises like days-from-civil: month 13 is January of
//     the next year, month 0 December of the previous one; day 0 is the last
//     day of the previous month and day 32 of January is 1 February.
//   - host_compose_date floors its three host numbers first; a NaN, an
//     infinity or a value beyond 2^40 answers the ordinary missing value.
//   - host_split_date floors a fractional day; NaN, infinities and days
//     whose year does not fit int32 give HOST_DATE_NOT_CONVERTIBLE with the
//     three outputs set to 0.
//   - The text converters work in Latin-1: text_to_wide widens each byte;
//     wide_to_text fails with HOST_CONVERSION_FAILED (writing nothing) when a
//     unit lies above 0xFF. Both stop where the buffer is full.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/services/fault_switch.h"
#include "module/frame/host_services.h"
#include "module/frame/module_entry.h"

namespace refhost {

class DataSetStore;

// The handle value the session passes to mcn_main.
inline constexpr uint32_t MODULE_HANDLE_VALUE = 0x00D7A001u;

struct LoadedModule {
  void* library = nullptr;  // dlopen handle
  mcn_main_fn main = nullptr;
  hqvercn1_fn version = nullptr;
  const ivl::image_information* image = nullptr;  // what mcn_main returned
  ivl::function_vector* vector = nullptr;         // what the vector builder returned
};

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The session host operations act on, on this thread (null when there is
  // none).
  static Session* current();

  ivl::host_context* context();

  // The folder holding libdorvalme.so and the extension libraries.
  void set_module_dir(std::string dir);
  const std::string& module_dir() const;

  // Loads libdorvalme.so from the module folder (once per session), calls
  // mcn_main with the context and the handle value, checks the eye-catcher
  // and magic number, follows the descriptor list and calls the vector
  // builder. Returns null (with a reason in last_error()) on any failure.
  // When another live session holds the image dlopen answers, the module
  // is loaded from a private in-memory copy of the file instead.
  const LoadedModule* load_module();
  // Whether the loaded module is such a private copy.
  bool module_is_private_copy() const;
  // Why the last module or extension load failed.
  const std::string& last_error() const;

  // Options (host_get_option).
  void set_option(const std::string& name, const std::string& value);
  void clear_option(const std::string& name);

  // The log: every line host_write_log and host_log_status wrote, in order.
  // A sink, when set, also receives each line as it is written.
  const std::vector<std::string>& log() const;
  void clear_log();
  void set_log_sink(std::function<void(const std::string&)> sink);
  // Whether lines are kept in log() (on unless turned off; a long-lived
  // session whose lines go to a sink need not keep them).
  void set_keep_log(bool keep);

  // Upper-casing through host_upcase_text instead of the table (the fourth
  // word of the encoding information).
  void set_upcase_through_host(bool on);

  // Allocators: which = 1 (context 0x28) or 2 (context 0x4C). The next
  // allocation on it answers null. Counters cover both allocators.
  void fail_next_allocation(int which);
  uint64_t allocation_count() const;
  uint64_t live_allocations() const;
  // Per allocator (which = 1 or 2): successful allocations, and every call of
  // alloc or free (failed ones included), for counting a stretch of calls.
  uint64_t allocation_count(int which) const;
  uint64_t allocator_calls(int which) const;

  // The session object registry (host record +0x90) and the number of
  // objects in it.
  ivl::session_registry* registry();
  size_t session_object_count() const;

  // Status objects not yet released.
  size_t live_status_objects() const;

  // Vector-use bytes: whether the module has called through vector v, and a
  // way to start counting afresh.
  bool vector_used(unsigned v) const;
  void clear_vector_use();

  // Every address host_drop_callback was given, in order.
  const std::vector<void*>& dropped_callbacks() const;

  // Extension libraries opened by host_load_extension so far.
  size_t extension_library_count() const;

  // Data set libraries: a name (case-insensitive) assigned to a folder.
  // WORK defaults to the current folder.
  DataSetStore& data_sets();

  // Make a host operation fail: see host/services/fault_switch.h.
  FaultSwitch& faults();

  struct Impl;
  Impl& impl();

 private:
  std::unique_ptr<Impl> impl_;
};

// Makes session (null: none) the calling thread's current session until the
// end of the scope, then puts back the one that was current before.
class CurrentSession {
 public:
  explicit CurrentSession(Session* session);
  ~CurrentSession();
  CurrentSession(const CurrentSession&) = delete;
  CurrentSession& operator=(const CurrentSession&) = delete;

 private:
  Session::Impl* previous_;
};

}  // namespace refhost
