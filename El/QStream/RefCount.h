// Intrusive reference counting shared by file buffers and pages.
#pragma once

#include <atomic>
#include <utility>

// Counts start at 0; the first Ref takes ownership. The last Release destroys the object.
// Counts change atomically, so an object may be shared between threads.
class RefCount
{
public:
  RefCount() = default;
  RefCount(const RefCount&) = delete;
  RefCount& operator=(const RefCount&) = delete;
  virtual ~RefCount() = default;

  int AddRef() const { return _count.fetch_add(1, std::memory_order_relaxed) + 1; }
  int Release() const
  {
    int left = _count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  int RefCounter() const { return _count.load(std::memory_order_relaxed); }

private:
  mutable std::atomic<int> _count{0};
};

// Owning pointer to a RefCount object.
template <class T>
class Ref
{
public:
  Ref() = default;
  Ref(T* p) : _p(p) { if (_p) _p->AddRef(); }
  Ref(const Ref& o) : _p(o._p) { if (_p) _p->AddRef(); }
  Ref(Ref&& o) noexcept : _p(o._p) { o._p = nullptr; }
  template <class U>
  Ref(const Ref<U>& o) : _p(o.GetRef()) { if (_p) _p->AddRef(); }
  ~Ref() { if (_p) _p->Release(); }

  Ref& operator=(const Ref& o) { Ref(o).Swap(*this); return *this; }
  Ref& operator=(Ref&& o) noexcept { Ref(std::move(o)).Swap(*this); return *this; }
  Ref& operator=(T* p) { Ref(p).Swap(*this); return *this; }

  void Swap(Ref& o) noexcept { std::swap(_p, o._p); }
  void Free() { Ref().Swap(*this); }

  T* GetRef() const { return _p; }
  T* operator->() const { return _p; }
  T& operator*() const { return *_p; }
  bool IsNull() const { return _p == nullptr; }
  bool NotNull() const { return _p != nullptr; }
  explicit operator bool() const { return _p != nullptr; }

private:
  T* _p = nullptr;
};
