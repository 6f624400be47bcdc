#ifndef NUVE_SHELL_GTK_GOBJECT_PTR_H_
#define NUVE_SHELL_GTK_GOBJECT_PTR_H_

#include <glib-object.h>

#include <utility>

namespace nuve::shell::gtk {

// Holds one strong reference to a GObject. Copying adds a reference.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  GObjectPtr(const GObjectPtr& other) : ptr_(other.ptr_) {
    if (ptr_) g_object_ref(ptr_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : ptr_(other.ptr_) {
    other.ptr_ = nullptr;
  }
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  // Adopts a reference the caller owns (a `transfer full` result).
  static GObjectPtr take(T* object) { return GObjectPtr(object); }
  // Adopts a newly created object that may carry a floating reference
  // (widgets): the floating reference becomes ours.
  static GObjectPtr take_floating(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr(object);
  }
  // Adds a reference to an object someone else owns (`transfer none`).
  static GObjectPtr share(T* object) {
    if (object) g_object_ref(object);
    return GObjectPtr(object);
  }

  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  void reset() {
    if (T* old = std::exchange(ptr_, nullptr)) g_object_unref(old);
  }
  // Gives up the reference without dropping it.
  T* release() { return std::exchange(ptr_, nullptr); }

 private:
  explicit GObjectPtr(T* object) : ptr_(object) {}
  T* ptr_ = nullptr;
};

// Holds one reference to a reference-counted boxed type (WebKitUserScript,
// WebKitScriptMessageReply, GBytes...), released with `Unref`.
template <class T, T* (*Ref)(T*), void (*Unref)(T*)>
class BoxedPtr {
 public:
  BoxedPtr() = default;
  BoxedPtr(const BoxedPtr& other)
      : ptr_(other.ptr_ ? Ref(other.ptr_) : nullptr) {}
  BoxedPtr(BoxedPtr&& other) noexcept : ptr_(other.ptr_) {
    other.ptr_ = nullptr;
  }
  BoxedPtr& operator=(BoxedPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~BoxedPtr() { reset(); }

  static BoxedPtr take(T* value) { return BoxedPtr(value); }
  static BoxedPtr share(T* value) {
    return BoxedPtr(value ? Ref(value) : nullptr);
  }

  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  void reset() {
    if (T* old = std::exchange(ptr_, nullptr)) Unref(old);
  }
  T* release() { return std::exchange(ptr_, nullptr); }

 private:
  explicit BoxedPtr(T* value) : ptr_(value) {}
  T* ptr_ = nullptr;
};

using BytesPtr = BoxedPtr<GBytes, &g_bytes_ref, &g_bytes_unref>;

// Frees a g_malloc'ed string.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_GOBJECT_PTR_H_
