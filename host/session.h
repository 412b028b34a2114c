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
// on the current session, which is the one most recently constructed and not
// yet destroyed. One session at a time per process is the supported use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/fault_switch.h"
#include "module/frame/host_services.h"
#include "module/frame/module_entry.h"

namespace refhost {

class DataSetStore;

struct LoadedModule {
  void* library = nullptr;                        // dlopen handle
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

  // The session host operations act on (null when there is none).
  static Session* current();

  ivl::host_context* context();

  // The folder holding libdorvalme.so and the extension libraries.
  void set_module_dir(std::string dir);
  const std::string& module_dir() const;

  // Loads libdorvalme.so from the module folder (once per session), calls
  // mcn_main with the context and the handle value, checks the eye-catcher
  // and magic number, follows the descriptor list and calls the vector
  // builder. Returns null (with a reason in last_error()) on any failure.
  const LoadedModule* load_module();
  const std::string& last_error() const;

  // Options (host_get_option).
  void set_option(const std::string& name, const std::string& value);
  void clear_option(const std::string& name);

  // The log: every line host_write_log and host_log_status wrote, in order.
  // A sink, when set, also receives each line as it is written.
  const std::vector<std::string>& log() const;
  void clear_log();
  void set_log_sink(std::function<void(const std::string&)> sink);

  // Upper-casing through host_upcase_text instead of the table (the fourth
  // word of the encoding information).
  void set_upcase_through_host(bool on);

  // Allocators: which = 1 (context 0x28) or 2 (context 0x4C). The next
  // allocation on it answers null. Counters cover both allocators.
  void fail_next_allocation(int which);
  uint64_t allocation_count() const;
  uint64_t live_allocations() const;

  // Data set libraries: a name (case-insensitive) assigned to a folder.
  // WORK defaults to the current folder.
  DataSetStore& data_sets();

  // Make a host operation fail: see host/fault_switch.h.
  FaultSwitch& faults();

  struct Impl;
  Impl& impl();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace refhost
