// Loading libpipewire.
#include "platform/host/sound_server/pipewire_library.h"

#include <dlfcn.h>

#include "platform/host/sound_server/library_symbols.h"

namespace host {

namespace {

// Kept for the process: SDL's PipeWire driver loads the same library.
const PipeWireLibrary* Load() {
  void* library = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static PipeWireLibrary pw{};
  const bool bound = Bind(library, "pw_init", pw.init) &&
                     Bind(library, "pw_main_loop_new", pw.main_loop_new) &&
                     Bind(library, "pw_main_loop_get_loop", pw.main_loop_get_loop) &&
                     Bind(library, "pw_main_loop_destroy", pw.main_loop_destroy) &&
                     Bind(library, "pw_context_new", pw.context_new) &&
                     Bind(library, "pw_context_destroy", pw.context_destroy) &&
                     Bind(library, "pw_context_load_module", pw.context_load_module) &&
                     Bind(library, "pw_context_connect", pw.context_connect) &&
                     Bind(library, "pw_core_disconnect", pw.core_disconnect) &&
                     Bind(library, "pw_proxy_add_object_listener", pw.proxy_add_object_listener) &&
                     Bind(library, "pw_proxy_destroy", pw.proxy_destroy);
  if (!bound) return nullptr;
  // Once for the process, as SDL's driver does too; it may be called again.
  pw.init(nullptr, nullptr);
  return &pw;
}

}  // namespace

const PipeWireLibrary* PipeWire() {
  static const PipeWireLibrary* const loaded = Load();
  return loaded;
}

}  // namespace host
