// Loading libpulse.
#include "platform/host/sound_server/pulse_library.h"

#include <dlfcn.h>

#include "platform/host/sound_server/library_symbols.h"

namespace host {

namespace {

// Kept for the process: SDL loads the same library, and unloading it under
// SDL's feet would gain nothing.
const PulseLibrary* Load() {
  // RTLD_NOW resolves the library's own functions at once, so a broken installation fails here and
  // not at some later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
  void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  // Static because its address is handed out and used for the rest of the process.
  static PulseLibrary pa{};
  // Stops at the first function the library lacks; the pointers after it stay null.
  const bool bound =
      Bind(library, "pa_mainloop_new", pa.mainloop_new) &&
      Bind(library, "pa_mainloop_free", pa.mainloop_free) &&
      Bind(library, "pa_mainloop_get_api", pa.mainloop_get_api) &&
      Bind(library, "pa_mainloop_prepare", pa.mainloop_prepare) &&
      Bind(library, "pa_mainloop_poll", pa.mainloop_poll) &&
      Bind(library, "pa_mainloop_dispatch", pa.mainloop_dispatch) &&
      Bind(library, "pa_context_new", pa.context_new) &&
      Bind(library, "pa_context_unref", pa.context_unref) &&
      Bind(library, "pa_context_connect", pa.context_connect) &&
      Bind(library, "pa_context_disconnect", pa.context_disconnect) &&
      Bind(library, "pa_context_get_state", pa.context_get_state) &&
      Bind(library, "pa_context_errno", pa.context_errno) &&
      Bind(library, "pa_strerror", pa.strerror) &&
      Bind(library, "pa_context_get_server_info", pa.context_get_server_info) &&
      Bind(library, "pa_context_get_sink_info_by_name", pa.context_get_sink_info_by_name) &&
      Bind(library, "pa_context_get_sink_info_by_index", pa.context_get_sink_info_by_index) &&
      Bind(library, "pa_context_get_sink_input_info_list", pa.context_get_sink_input_info_list) &&
      Bind(library, "pa_context_get_client_info_list", pa.context_get_client_info_list) &&
      Bind(library, "pa_operation_get_state", pa.operation_get_state) &&
      Bind(library, "pa_operation_cancel", pa.operation_cancel) &&
      Bind(library, "pa_operation_unref", pa.operation_unref) &&
      Bind(library, "pa_proplist_gets", pa.proplist_gets);
  // All or nothing: callers test the table's pointer alone and then call any function in it
  // without a check.
  return bound ? &pa : nullptr;
}

}  // namespace

// The first call loads, and C++ makes other threads wait for it. A failure is kept too: once null,
// the answer stays null for the process, and no later call tries again.
const PulseLibrary* Pulse() {
  static const PulseLibrary* const loaded = Load();
  return loaded;
}

}  // namespace host
