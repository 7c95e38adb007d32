// An object built in static storage on first use and never destroyed. The
// library's unload may run after the static destructors (a process that ends
// with the library loaded), and must still find the objects it uses whole.
#pragma once

#include <new>
#include <utility>

namespace kfx {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T* get() { return reinterpret_cast<T*>(storage_); }
  T& operator*() { return *get(); }
  T* operator->() { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace kfx
