// libpipewire, loaded at run time as libpulse is: the program runs where it
// is not installed, and asks no graph then. Only the calls the graph's
// questions make; the rest of PipeWire's API is inline in its headers.
#pragma once

#include <pipewire/context.h>
#include <pipewire/core.h>
#include <pipewire/impl-module.h>
#include <pipewire/main-loop.h>
#include <pipewire/pipewire.h>
#include <pipewire/proxy.h>

namespace host {

struct PipeWireLibrary {
  decltype(&pw_init) init;
  decltype(&pw_main_loop_new) main_loop_new;
  decltype(&pw_main_loop_get_loop) main_loop_get_loop;
  decltype(&pw_main_loop_destroy) main_loop_destroy;
  decltype(&pw_context_new) context_new;
  decltype(&pw_context_destroy) context_destroy;
  decltype(&pw_context_load_module) context_load_module;
  decltype(&pw_context_connect) context_connect;
  decltype(&pw_core_disconnect) core_disconnect;
  decltype(&pw_proxy_add_object_listener) proxy_add_object_listener;
  decltype(&pw_proxy_destroy) proxy_destroy;
};

// The library, loaded and initialised once for the process; none where it
// cannot be.
const PipeWireLibrary* PipeWire();

}  // namespace host
