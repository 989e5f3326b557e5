// A library loaded at run time: its functions bound by name.
#pragma once

#include <dlfcn.h>

namespace host {

// One function of a library dlopen gave: false where it lacks it.
template <typename Function>
bool Bind(void* library, const char* name, Function& into) {
  into = reinterpret_cast<Function>(dlsym(library, name));
  return into != nullptr;
}

}  // namespace host
