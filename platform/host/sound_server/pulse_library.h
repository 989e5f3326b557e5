// libpulse, loaded at run time: the program runs where it is not installed,
// and asks no server then. Only the calls the introspection makes.
#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>

namespace host {

struct PulseLibrary {
  decltype(&pa_mainloop_new) mainloop_new;
  decltype(&pa_mainloop_free) mainloop_free;
  decltype(&pa_mainloop_get_api) mainloop_get_api;
  decltype(&pa_mainloop_prepare) mainloop_prepare;
  decltype(&pa_mainloop_poll) mainloop_poll;
  decltype(&pa_mainloop_dispatch) mainloop_dispatch;
  decltype(&pa_context_new) context_new;
  decltype(&pa_context_unref) context_unref;
  decltype(&pa_context_connect) context_connect;
  decltype(&pa_context_disconnect) context_disconnect;
  decltype(&pa_context_get_state) context_get_state;
  decltype(&pa_context_errno) context_errno;
  decltype(&pa_strerror) strerror;
  decltype(&pa_context_get_server_info) context_get_server_info;
  decltype(&pa_context_get_sink_info_by_name) context_get_sink_info_by_name;
  decltype(&pa_context_get_sink_info_by_index) context_get_sink_info_by_index;
  decltype(&pa_context_get_sink_input_info_list) context_get_sink_input_info_list;
  decltype(&pa_context_get_client_info_list) context_get_client_info_list;
  decltype(&pa_operation_get_state) operation_get_state;
  decltype(&pa_operation_cancel) operation_cancel;
  decltype(&pa_operation_unref) operation_unref;
  decltype(&pa_proplist_gets) proplist_gets;
};

// The library, loaded once for the process; none where it cannot be.
const PulseLibrary* Pulse();

}  // namespace host
