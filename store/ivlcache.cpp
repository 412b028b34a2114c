// The definition store extension ivlcache: the session's custom interval
// names with their data sets, and the definitions loaded from those data
// sets.
//
// The library exports one symbol, ivl_extension_create, which the host's
// extension loader calls. It answers an extension object whose new_instance
// makes a store instance; everything else is reached through the function
// tables of those objects (module/frame/host_services.h fixes the layouts).
//
// Inner working:
// - Names are UTF-16 and compared without regard to case (ASCII and Latin-1
//   letters fold to upper case). Registered entries are kept in the order of
//   registration; when two entries fit a name, the earlier one wins.
// - find matches a specification text, as the user wrote it, to a
//   registered name: first the whole text; then, when the multiplier is
//   above 0, a registered name followed by the multiplier in decimal, by the
//   multiplier, "." and the shift plus one, or (multiplier 1, shift 0) by
//   ".1". The key it answers is the registered name.
// - A definition belongs to a data set (library and member, compared
//   without regard to case): load keeps it under that pair, and get finds it
//   through the key's entry. It stays for the whole session; a second load of
//   the same data set replaces it for later gets.
// - A host bound with ivl_extension_bind_host (store/ivlcache_host.h) is
//   asked, with each load, which version of the data set the rows came from,
//   and before a get hands a definition out (once per request of the host)
//   whether that is still the data set's version; when it is not, get
//   answers that the definition is not loaded, so that the module reads the
//   data set again.
// - get hands out one hold per call; the definition's release gives one
//   back. Releasing the instance frees every definition that nobody holds;
//   one still held is freed by its last release.
//
// The store may throw internally (it uses the standard containers); no
// exception leaves an operation: each answers nonzero instead.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "module/frame/host_services.h"
#include "store/ivlcache_debug.h"
#include "store/ivlcache_host.h"

namespace ivlcache {
namespace {

using ivl::custom_definition;
using ivl::definition_lookup;
using ivl::entry_request;
using ivl::load_request;
using ivl::row_reader_fn;
using ivl::status_object;
using ivl::store_instance;
using text16 = std::u16string;

constexpr int32_t STORE_FAILED = ivl::STORE_FAILED;

void report(status_object* status, int32_t code) {
  if (status != nullptr && status->set_status != nullptr) status->set_status(status, code);
}

char16_t fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

text16 folded(const uint16_t* text, int32_t units) {
  text16 out;
  if (text == nullptr || units <= 0) return out;
  out.reserve(static_cast<size_t>(units));
  for (int32_t i = 0; i < units; ++i) out.push_back(fold(static_cast<char16_t>(text[i])));
  return out;
}

text16 as_text(const uint16_t* text, int32_t units) {
  if (text == nullptr || units <= 0) return text16();
  return text16(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(units));
}

// value >= 0 -> its decimal digits at out (room for 20) -> their number.
size_t write_decimal(int64_t value, char16_t* out) {
  char16_t digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 20);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

// A name folded to upper case for a look-up: in place for the names the
// module sends (at most 32 units), in a string for longer ones, so that the
// per-call operations allocate nothing.
class folded_name {
 public:
  folded_name(const uint16_t* text, int32_t units) {
    if (text == nullptr || units <= 0) return;
    const size_t n = static_cast<size_t>(units);
    char16_t* out = local_;
    if (n > sizeof local_ / sizeof local_[0]) {
      long_.resize(n);
      out = long_.data();
    }
    for (size_t i = 0; i < n; ++i) out[i] = fold(static_cast<char16_t>(text[i]));
    view_ = std::u16string_view(out, n);
  }
  folded_name(const folded_name&) = delete;
  folded_name& operator=(const folded_name&) = delete;
  std::u16string_view view() const { return view_; }

 private:
  char16_t local_[64];
  text16 long_;
  std::u16string_view view_;
};

// ---------------------------------------------------------------------------
// Definitions.
// ---------------------------------------------------------------------------
void free_definition(ivlcache_definition* d) {
  delete[] d->base.begin;
  delete[] d->base.end;
  delete[] d->base.season;
  delete d;
}

int32_t release_definition(custom_definition* definition) {
  auto* d = reinterpret_cast<ivlcache_definition*>(definition);
  if (d == nullptr || d->holds <= 0) return STORE_FAILED;  // no hold to give back
  --d->holds;
  if (d->holds == 0 && d->kept == 0) free_definition(d);
  return 0;
}

// The store no longer keeps d; it lives on while somebody holds it.
void drop_definition(ivlcache_definition* d) {
  d->kept = 0;
  if (d->holds == 0) free_definition(d);
}

ivlcache_definition* new_definition(int32_t capacity, int32_t flags) {
  auto* d = new ivlcache_definition{};
  d->base.release = &release_definition;
  d->kept = 1;
  const size_t n = static_cast<size_t>(capacity);
  const double missing = std::bit_cast<double>(0xFFFFD10000000000ull);
  try {
    d->base.begin = new double[n > 0 ? n : 1];
    std::fill_n(d->base.begin, n, missing);
    if (flags & ivl::LOAD_HAS_END) {
      d->base.end = new double[n > 0 ? n : 1];
      std::fill_n(d->base.end, n, missing);
    }
    if (flags & ivl::LOAD_HAS_SEASON) {
      d->base.season = new double[n > 0 ? n : 1];
      std::fill_n(d->base.season, n, missing);
    }
  } catch (...) {
    free_definition(d);
    throw;
  }
  return d;
}

// ---------------------------------------------------------------------------
// The store instance.
// ---------------------------------------------------------------------------
struct Loaded;

struct Entry {
  text16 name;  // as registered (upper case from the module)
  text16 library;
  text16 member;
  text16 folded_name;
  text16 folded_data_set;  // library "." member, folded
  // The definition loaded for the data set, once there is one (the node of
  // the loaded map, which stays where it is), so that get needs no look-up.
  Loaded* loaded = nullptr;
};

// The host that says which version of a data set is current; null when
// none is bound.
std::atomic<const host_table*> g_host_table{nullptr};

struct Loaded {
  ivlcache_definition* definition = nullptr;
  uint64_t version = 0;          // the data set's version the rows came from
  uint64_t checked_request = 0;  // the host's request the version was last confirmed in
  text16 format;  // BEGIN's format name as the load request gave it
  int32_t format_width = 0;
  int32_t format_width2 = 0;
};

struct StoreData {
  status_object* status = nullptr;
  std::deque<Entry> entries;        // deque: texts stay where find pointed
  std::map<text16, Loaded> loaded;  // by folded library "." member

  ~StoreData() {
    for (auto& [key, item] : loaded) drop_definition(item.definition);
  }

  // The last name asked with its multiplier and shift (-2: asked by
  // lookup_name or get) and the answer, so that the same question again
  // (the module asks it several times per call) is one comparison.
  struct Asked {
    uint16_t units[64];
    int32_t length = -1;
    int32_t multiplier = 0, shift = 0;
    const Entry* entry = nullptr;
  };
  // Exact names in [0, 3) (the parser asks for a name with and without its
  // multiplier), find's matches in [3].
  static constexpr int EXACT_SLOTS = 3;
  mutable Asked asked[EXACT_SLOTS + 1];
  mutable int next_exact = 0;

  template <typename Answer>
  const Entry* remembered(int first, int slots, const uint16_t* text, int32_t units,
                          int32_t multiplier, int32_t shift, Answer answer) const {
    for (int k = first; k < first + slots; ++k) {
      const Asked& a = asked[k];
      if (units == a.length && multiplier == a.multiplier && shift == a.shift &&
          (units == 0 || std::memcmp(text, a.units, static_cast<size_t>(units) * 2) == 0))
        return a.entry;
    }
    const Entry* e = answer();
    Asked& a = asked[slots == 1 ? first : first + next_exact];
    if (slots > 1) next_exact = (next_exact + 1) % slots;
    if (units >= 0 && static_cast<size_t>(units) <= sizeof a.units / sizeof a.units[0] &&
        (text != nullptr || units == 0)) {
      if (units > 0) std::memcpy(a.units, text, static_cast<size_t>(units) * 2);
      a.length = units;
      a.multiplier = multiplier;
      a.shift = shift;
      a.entry = e;
    }
    return e;
  }
  void forget_asked() {
    for (Asked& a : asked) a.length = -1;
  }

  const Entry* exact_units(const uint16_t* text, int32_t units) const {
    return remembered(0, EXACT_SLOTS, text, units, -2, -2, [&] {
      const folded_name name(text, units);
      return exact(name.view());
    });
  }

  const Entry* exact(std::u16string_view name) const {
    for (const Entry& e : entries)
      if (e.folded_name == name) return &e;
    return nullptr;
  }

  // The rules of find: the whole name, then a registered name followed by
  // the multiplier text, by multiplier "." shift+1, or by ".1".
  const Entry* match(std::u16string_view name, int32_t multiplier, int32_t shift) const {
    if (const Entry* e = exact(name)) return e;
    if (multiplier <= 0) return nullptr;
    char16_t times[24];
    const size_t times_length = write_decimal(multiplier, times);
    // multiplier "." shift+1; none for a negative shift (shift indexes start
    // at 1).
    char16_t times_shift[48];
    size_t times_shift_length = 0;
    if (shift >= 0) {
      std::copy_n(times, times_length, times_shift);
      times_shift[times_length] = u'.';
      times_shift_length =
          times_length + 1 +
          write_decimal(static_cast<int64_t>(shift) + 1, times_shift + times_length + 1);
    }
    const std::u16string_view by_times(times, times_length);
    const std::u16string_view by_times_shift(times_shift, times_shift_length);
    const bool plain = multiplier == 1 && shift == 0;
    for (const Entry& e : entries) {
      const text16& n = e.folded_name;
      if (n.empty() || n.size() > name.size() || name.substr(0, n.size()) != n) continue;
      const std::u16string_view rest = name.substr(n.size());
      if (rest == by_times || (times_shift_length > 0 && rest == by_times_shift) ||
          (plain && rest == u".1")) {
        return &e;
      }
    }
    return nullptr;
  }
};

struct Store {
  store_instance base;  // must stay first
  StoreData* data;
};

StoreData& data_of(store_instance* self) { return *reinterpret_cast<Store*>(self)->data; }

template <typename Body>
int32_t guarded(status_object* status, Body body) {
  try {
    return body();
  } catch (...) {
    report(status, STORE_FAILED);
    return STORE_FAILED;
  }
}

int32_t store_load(store_instance* self, load_request* request, row_reader_fn reader,
                   void* reader_context, status_object* status) {
  StoreData& data = data_of(self);
  if (status == nullptr) status = data.status;
  return guarded(status, [&]() -> int32_t {
    if (request == nullptr || reader == nullptr || request->row_capacity < 0 ||
        request->member_length <= 0 || request->member == nullptr || request->library_length < 0 ||
        (request->library_length > 0 && request->library == nullptr)) {
      report(status, STORE_FAILED);
      return STORE_FAILED;
    }
    const text16 key = folded(request->library, request->library_length) + u"." +
                       folded(request->member, request->member_length);
    ivlcache_definition* d = new_definition(request->row_capacity, request->flags);
    const int32_t answer = reader(reader_context, request, &d->base);
    if (answer != 0 || d->base.row_count < 0 || d->base.row_count > request->row_capacity) {
      free_definition(d);
      report(status, answer != 0 ? answer : STORE_FAILED);
      return STORE_FAILED;
    }
    Loaded item;
    item.definition = d;
    item.format = as_text(request->format, request->format_length);
    item.format_width = request->format_width;
    item.format_width2 = request->format_width2;
    if (const host_table* g_host = g_host_table.load(std::memory_order_acquire)) {
      item.version = g_host->opened_version(request->library, request->library_length,
                                            request->member, request->member_length);
      item.checked_request = g_host->request();
    }
    auto found = data.loaded.find(key);
    if (found != data.loaded.end()) {
      drop_definition(found->second.definition);
      found->second = std::move(item);
    } else {
      try {
        found = data.loaded.emplace(key, std::move(item)).first;
      } catch (...) {
        free_definition(d);
        throw;
      }
    }
    for (Entry& e : data.entries)
      if (e.folded_data_set == key) e.loaded = &found->second;
    return 0;
  });
}

int32_t store_get(store_instance* self, const uint16_t* key, int32_t key_length,
                  custom_definition** out_definition) {
  StoreData& data = data_of(self);
  return guarded(data.status, [&]() -> int32_t {
    if (out_definition == nullptr) return STORE_FAILED;
    *out_definition = nullptr;
    // The key find answered points at the entry's own name.
    const Entry* e = nullptr;
    for (const Entry& candidate : data.entries)
      if (key != nullptr && reinterpret_cast<const uint16_t*>(candidate.name.data()) == key &&
          static_cast<int32_t>(candidate.name.size()) == key_length) {
        e = &candidate;
        break;
      }
    if (e == nullptr) e = data.exact_units(key, key_length);
    if (e == nullptr || e->loaded == nullptr) return 0;
    Loaded& item = *e->loaded;
    if (const host_table* g_host = g_host_table.load(std::memory_order_acquire)) {
      const uint64_t request = g_host->request();
      if (request == 0 || request != item.checked_request) {
        const uint64_t now = g_host->data_set_version(
            reinterpret_cast<const uint16_t*>(e->library.data()),
            static_cast<int32_t>(e->library.size()),
            reinterpret_cast<const uint16_t*>(e->member.data()),
            static_cast<int32_t>(e->member.size()));
        // Another version (or one the host cannot name): not loaded.
        if (item.version == 0 || now != item.version) return 0;
        item.checked_request = request;
      }
    }
    ++item.definition->holds;
    *out_definition = &item.definition->base;
    return 0;
  });
}

int32_t store_register(store_instance* self, const entry_request* request) {
  StoreData& data = data_of(self);
  return guarded(data.status, [&]() -> int32_t {
    if (request == nullptr || request->name == nullptr || request->name_length <= 0 ||
        request->member == nullptr || request->member_length <= 0 || request->library_length < 0 ||
        (request->library_length > 0 && request->library == nullptr)) {
      report(data.status, STORE_FAILED);
      return STORE_FAILED;
    }
    Entry e;
    e.name = as_text(request->name, request->name_length);
    e.library = as_text(request->library, request->library_length);
    e.member = as_text(request->member, request->member_length);
    e.folded_name = folded(request->name, request->name_length);
    e.folded_data_set = folded(request->library, request->library_length) + u"." +
                        folded(request->member, request->member_length);
    if (auto found = data.loaded.find(e.folded_data_set); found != data.loaded.end())
      e.loaded = &found->second;
    data.entries.push_back(std::move(e));
    data.forget_asked();  // a name unknown so far may be known now
    return 0;
  });
}

int32_t store_find(store_instance* self, const uint16_t* name, int32_t length, int32_t multiplier,
                   int32_t shift, definition_lookup* lookup, void*, void*) {
  StoreData& data = data_of(self);
  return guarded(data.status, [&]() -> int32_t {
    if (lookup == nullptr) return STORE_FAILED;
    lookup->key_length = 0;
    const Entry* e = data.remembered(StoreData::EXACT_SLOTS, 1, name, length, multiplier, shift, [&] {
      const folded_name query(name, length);
      return data.match(query.view(), multiplier, shift);
    });
    if (e == nullptr) return 0;
    lookup->key = reinterpret_cast<const uint16_t*>(e->name.data());
    lookup->key_length = static_cast<int32_t>(e->name.size());
    lookup->library = reinterpret_cast<const uint16_t*>(e->library.data());
    lookup->library_length = static_cast<int32_t>(e->library.size());
    lookup->member = reinterpret_cast<const uint16_t*>(e->member.data());
    lookup->member_length = static_cast<int32_t>(e->member.size());
    return 0;
  });
}

int32_t store_lookup_name(store_instance* self, const uint16_t* name, int32_t length, void*) {
  StoreData& data = data_of(self);
  return guarded(data.status, [&]() -> int32_t {
    if (length <= 0) return 1;
    return data.exact_units(name, length) != nullptr ? 0 : 1;
  });
}

void store_release(store_instance* self) {
  Store* store = reinterpret_cast<Store*>(self);
  delete store->data;
  delete store;
}

const ivl::store_table STORE_TABLE = {
    nullptr,    nullptr,         &store_load, nullptr,
    &store_get, &store_register, &store_find, &store_lookup_name,
};

// ---------------------------------------------------------------------------
// The extension object.
// ---------------------------------------------------------------------------
store_instance* new_instance(void* extension, status_object* status) {
  (void)extension;
  Store* store = new (std::nothrow) Store{};
  StoreData* data = store != nullptr ? new (std::nothrow) StoreData{} : nullptr;
  if (data == nullptr) {
    delete store;
    report(status, ivl::HOST_NO_MEMORY);
    return nullptr;
  }
  data->status = status;
  store->base.release = &store_release;
  store->base.table = &STORE_TABLE;
  store->data = data;
  return &store->base;
}

void release_extension(ivl::extension_object* self) { delete self; }

const ivl::extension_table EXTENSION_TABLE = {nullptr, &new_instance};

}  // namespace
}  // namespace ivlcache

extern "C" __attribute__((visibility("default"))) void ivl_extension_bind_host(
    const ivlcache::host_table* host) {
  ivlcache::g_host_table.store(host, std::memory_order_release);
}

extern "C" __attribute__((visibility("default"))) void* ivl_extension_create(
    ivl::status_object* status) {
  auto* extension = new (std::nothrow) ivl::extension_object{};
  if (extension == nullptr) {
    ivlcache::report(status, ivl::HOST_NO_MEMORY);
    return nullptr;
  }
  extension->release = &ivlcache::release_extension;
  extension->table = &ivlcache::EXTENSION_TABLE;
  return extension;
}
