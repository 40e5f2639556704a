// An owning pointer to one pool block: frees it when it goes out of scope,
// unless release() handed the block on.
//
//   OwnedPool<CHAR16> text(static_cast<CHAR16 *>(rt::Allocate(n)));
//   if (!text) return EFI_OUT_OF_RESOURCES;
//   ...                        // every early return frees the block
//   *Out = text.release();     // the caller owns it now
//
// Only for blocks from rt::Allocate/rt::AllocateZero (or AllocatePool); a
// record with members of its own to release keeps its own destroy function.
#pragma once
#include "image.h"

template <typename T> class OwnedPool {
public:
  OwnedPool() = default;
  explicit OwnedPool(T *Block) : Block_(Block) {}
  OwnedPool(const OwnedPool &) = delete;
  OwnedPool &operator=(const OwnedPool &) = delete;
  OwnedPool(OwnedPool &&Other) : Block_(Other.release()) {}
  OwnedPool &operator=(OwnedPool &&Other) {
    reset(Other.release());
    return *this;
  }
  ~OwnedPool() { rt::Free(Block_); }

  T *get() const { return Block_; }
  T *operator->() const { return Block_; }
  T &operator*() const { return *Block_; }
  T &operator[](UINTN Index) const { return Block_[Index]; }
  explicit operator bool() const { return Block_ != nullptr; }

  // Hands the block on: the caller owns it now.
  T *release() {
    T *b = Block_;
    Block_ = nullptr;
    return b;
  }
  // Frees the held block and holds Block instead.
  void reset(T *Block = nullptr) {
    if (Block == Block_) return;
    rt::Free(Block_);
    Block_ = Block;
  }

private:
  T *Block_ = nullptr;
};

// Allocates Count elements of T (uninitialised, or zeroed); empty on failure
// or when the size does not fit a UINTN.
template <typename T> OwnedPool<T> AllocateOwned(UINTN Count = 1) {
  if (Count > ~static_cast<UINTN>(0) / sizeof(T)) return OwnedPool<T>();
  return OwnedPool<T>(static_cast<T *>(rt::Allocate(Count * sizeof(T))));
}
template <typename T> OwnedPool<T> AllocateOwnedZero(UINTN Count = 1) {
  if (Count > ~static_cast<UINTN>(0) / sizeof(T)) return OwnedPool<T>();
  return OwnedPool<T>(static_cast<T *>(rt::AllocateZero(Count * sizeof(T))));
}
