// Status objects: see status_objects.h.
#include "host/services/status_objects.h"

#include "host/services/host_status.h"
#include "host/services/session_impl.h"

namespace refhost {

namespace {

// The cast relies on the ivl object being the first member of HostStatusObject. Only the address
// is looked up in the session's set, so null or a foreign pointer yields null without being read
// through.
HostStatusObject* own_status_object(Session::Impl& m, ivl::status_object* self) {
  auto* object = reinterpret_cast<HostStatusObject*>(self);
  return m.status_objects.count(object) != 0 ? object : nullptr;
}

void status_release(ivl::status_object* self) {
  Session::Impl& m = current_impl();
  HostStatusObject* object = own_status_object(m, self);
  if (object == nullptr) host_abort("release of a status object this session does not hold");
  // Erased before the delete, so the set never holds a freed address.
  m.status_objects.erase(object);
  delete object;
}

void status_set_status(ivl::status_object* self, int32_t code) {
  Session::Impl& m = current_impl();
  // With no return value to carry the fault, the new code is dropped and the object keeps its
  // earlier one, 0 if none was set.
  if (m.faults.trip("status_set_status")) return;
  HostStatusObject* object = own_status_object(m, self);
  if (object == nullptr) host_abort("set_status on a status object this session does not hold");
  object->code = code;
}

int32_t status_get_status(ivl::status_object* self, int32_t* out_code) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("status_get_status")) return *fault;
  HostStatusObject* object = own_status_object(m, self);
  // An object the session does not hold is answered with an error here, where release and
  // set_status abort.
  if (object == nullptr || out_code == nullptr) return HOST_BAD_ARGUMENT;
  *out_code = object->code;
  return 0;
}

}  // namespace

void leave_status(ivl::status_object* status, int32_t code) {
  if (status != nullptr && status->marker == ivl::STATUS_MARKER && status->set_status != nullptr) {
    // Goes through the object's own pointer, since another maker's object need not be a
    // HostStatusObject.
    status->set_status(status, code);
  }
}

namespace ops {

ivl::status_object* host_new_status_object(int32_t a, int32_t b) {
  Session::Impl& m = current_impl();
  if (m.faults.trip("host_new_status_object")) return nullptr;
  auto* object = new HostStatusObject{};
  object->object.release = &status_release;
  object->object.set_status = &status_set_status;
  object->object.marker = ivl::STATUS_MARKER;
  object->object.get_status = &status_get_status;
  // Without this entry the object's own operations would refuse it.
  m.status_objects.insert(object);
  return &object->object;
}

}  // namespace ops
}  // namespace refhost
