// SPDX-License-Identifier: GPL-3.0-or-later
// One level of cells: an AVL tree of entries keyed by cell, each entry
// holding one bin. Insertion, rebalancing and the pre-order listing follow
// fixed rules, because learning meets the cells of a level in listing order
// and that order decides ties. Entries live in an arena and keep their
// addresses until the dictionary is destroyed.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/failure.h"

struct Bin;

template <class Key>
struct DictEntry {
  DictEntry* left = nullptr;
  DictEntry* right = nullptr;
  Bin* bin = nullptr;
  Key cell;
  int16_t balance = 0;  // height of right subtree minus height of left

  explicit DictEntry(const Key& key) : cell(key) {}
};

// Chunked storage: stable addresses, entries reachable by creation index.
template <class T>
class Arena {
 public:
  static constexpr uint32_t kChunkBits = 12;
  static constexpr uint32_t kChunkSize = 1u << kChunkBits;

  template <class... Args>
  T* emplace(Args&&... args) {
    if (size_ == std::numeric_limits<uint32_t>::max()) fail("a level holds more cells than a 32-bit index can reach");
    if ((size_ & (kChunkSize - 1)) == 0 && size_ / kChunkSize == chunks_.size()) {
      std::unique_ptr<Slot[], ChunkDeleter> chunk(static_cast<Slot*>(::operator new(sizeof(Slot) * kChunkSize)));
      chunks_.push_back(std::move(chunk));
    }
    Slot* slot = &chunks_[size_ >> kChunkBits][size_ & (kChunkSize - 1)];
    T* item = new (slot) T(std::forward<Args>(args)...);
    ++size_;
    return item;
  }

  T& operator[](uint32_t index) { return *reinterpret_cast<T*>(&chunks_[index >> kChunkBits][index & (kChunkSize - 1)]); }
  const T& operator[](uint32_t index) const {
    return *reinterpret_cast<const T*>(&chunks_[index >> kChunkBits][index & (kChunkSize - 1)]);
  }
  uint32_t size() const { return size_; }

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  Arena(Arena&& other) noexcept : chunks_(std::move(other.chunks_)), size_(other.size_) { other.size_ = 0; }
  Arena& operator=(Arena&& other) noexcept {
    if (this != &other) {
      destroy_all();
      chunks_ = std::move(other.chunks_);
      size_ = other.size_;
      other.size_ = 0;
    }
    return *this;
  }
  ~Arena() { destroy_all(); }

 private:
  struct Slot {
    alignas(T) unsigned char bytes[sizeof(T)];
  };
  struct ChunkDeleter {
    void operator()(Slot* chunk) const { ::operator delete(chunk); }
  };

  void destroy_all() {
    for (uint32_t i = 0; i < size_; ++i) (*this)[i].~T();
    chunks_.clear();
    size_ = 0;
  }

  std::vector<std::unique_ptr<Slot[], ChunkDeleter>> chunks_;
  uint32_t size_ = 0;
};

// Inserts key under *slot unless an equal key is there; found receives the
// entry that holds the key afterwards, a new one made in arena with a copy
// of the key. Returns 1 when the subtree grew.
template <class Key>
int insert_or_find(DictEntry<Key>** slot, const Key& key, DictEntry<Key>*& found, Arena<DictEntry<Key>>& arena) {
  using Entry = DictEntry<Key>;
  if (*slot == nullptr) {
    *slot = found = arena.emplace(key);
    return 1;
  }
  Entry* node = *slot;
  const int c = compare(key, node->cell);
  if (c == 0) {
    found = node;
    return 0;
  }
  if (c < 0) {
    if (insert_or_find(&node->left, key, found, arena) == 0) return 0;
    if (node->balance != -1) {
      --node->balance;
      return node->balance == -1 ? 1 : 0;
    }
    Entry* l = node->left;
    if (l->balance == -1) {  // single right rotation
      node->left = l->right;
      l->right = node;
      node->balance = 0;
      l->balance = 0;
      *slot = l;
      return 0;
    }
    Entry* lr = l->right;  // double rotation
    node->balance = lr->balance == -1 ? 1 : 0;
    l->balance = lr->balance == 1 ? -1 : 0;
    l->right = lr->left;
    lr->left = l;
    node->left = lr->right;
    lr->right = node;
    lr->balance = 0;
    *slot = lr;
    return 0;
  }
  if (insert_or_find(&node->right, key, found, arena) == 0) return 0;
  if (node->balance != 1) {
    ++node->balance;
    return node->balance == 1 ? 1 : 0;
  }
  Entry* r = node->right;
  if (r->balance == 1) {  // single left rotation
    node->right = r->left;
    r->left = node;
    node->balance = 0;
    r->balance = 0;
    *slot = r;
    return 0;
  }
  Entry* rl = r->left;  // double rotation
  node->balance = rl->balance == 1 ? -1 : 0;
  r->balance = rl->balance == -1 ? 1 : 0;
  r->left = rl->right;
  rl->right = r;
  node->right = rl->left;
  rl->left = node;
  rl->balance = 0;
  *slot = rl;
  return 0;
}

template <class Key>
DictEntry<Key>* find(DictEntry<Key>* root, const Key& key) {
  while (root != nullptr) {
    const int c = compare(key, root->cell);
    if (c == 0) return root;
    root = c > 0 ? root->right : root->left;
  }
  return nullptr;
}

// Appends entry and its descendants in pre-order: recursion into left
// subtrees, right links followed in the loop. A tree larger than capacity
// is an internal fault.
template <class Key>
void flatten(DictEntry<Key>* entry, DictEntry<Key>** array, int32_t& count, int32_t capacity) {
  while (entry != nullptr) {
    if (count >= capacity) fail_internal("Uh-Oh\n");
    array[count++] = entry;
    if (entry->left != nullptr) flatten(entry->left, array, count, capacity);
    entry = entry->right;
  }
}

template <class Key>
class Dictionary {
 public:
  using Entry = DictEntry<Key>;

  Dictionary() = default;
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  // The moved-from dictionary is left empty, not with a root in an arena
  // it no longer owns.
  Dictionary(Dictionary&& other) noexcept : root_(other.root_), arena_(std::move(other.arena_)) { other.root_ = nullptr; }
  Dictionary& operator=(Dictionary&& other) noexcept {
    if (this != &other) {
      arena_ = std::move(other.arena_);
      root_ = other.root_;
      other.root_ = nullptr;
    }
    return *this;
  }

  // The entry for key; a new one (created here, with a copy of the key) has
  // no bin yet.
  Entry* insert_or_find(const Key& key) {
    Entry* found = nullptr;
    ::insert_or_find(&root_, key, found, arena_);
    return found;
  }
  Entry* find(const Key& key) const { return ::find(root_, key); }

  // The whole dictionary in pre-order; expected_count is the number of
  // entries its builder counted.
  std::vector<Entry*> list(int32_t expected_count) const {
    std::vector<Entry*> listing(static_cast<std::size_t>(expected_count));
    int32_t count = 0;
    if (root_ != nullptr) flatten(root_, listing.data(), count, expected_count);
    if (count != expected_count) fail_internal("Uh-Oh\n");
    return listing;
  }

  Entry* root() const { return root_; }
  uint32_t size() const { return arena_.size(); }
  const Entry& entry(uint32_t index) const { return arena_[index]; }

 private:
  Entry* root_ = nullptr;
  Arena<Entry> arena_;
};

// Gives back every entry's hold on its bin; the dictionary is then empty of
// holds and is freed with its arena when it goes out of scope.
template <class Dict, class Release>
void release_entry_bins(const Dict& dict, Release release) {
  for (uint32_t i = 0; i < dict.size(); ++i) {
    Bin* bin = dict.entry(i).bin;
    if (bin != nullptr) release(bin);
  }
}
