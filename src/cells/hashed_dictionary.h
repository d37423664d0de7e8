// A Dictionary with a hash index beside its AVL tree. Lookups that do not
// change the tree (find, and the "already there?" half of insert_or_find)
// are answered by the index; only new keys walk down the AVL path, so the
// tree's shape and its listing are exactly those of the plain dictionary.
#pragma once

#include <cstdint>
#include <vector>

#include "cells/dictionary.h"

template <class Key>
class HashedDictionary {
 public:
  using Entry = DictEntry<Key>;

  Entry* insert_or_find(const Key& key) {
    const uint64_t h = hash(key);
    uint32_t* slot = probe(key, h);
    if (*slot != 0) return &tree_.entry(*slot - 1);
    Entry* created = tree_.insert_or_find(key);
    *slot = tree_.size();
    if (2 * static_cast<uint64_t>(tree_.size()) > slots_.size()) grow();
    return created;
  }

  Entry* find(const Key& key) {
    if (slots_.empty()) return nullptr;
    const uint32_t index = *probe(key, hash(key));
    return index == 0 ? nullptr : &tree_.entry(index - 1);
  }

  std::vector<Entry*> list(int32_t expected_count) const { return tree_.list(expected_count); }
  Entry* root() const { return tree_.root(); }
  uint32_t size() const { return tree_.size(); }
  Entry& entry(uint32_t index) const { return tree_.entry(index); }
  std::size_t index_bytes() const { return slots_.size() * sizeof(uint32_t); }

 private:
  // The slot that holds key, or the empty slot where it belongs.
  uint32_t* probe(const Key& key, uint64_t h) {
    if (slots_.empty()) slots_.assign(16, 0);
    const uint64_t mask = slots_.size() - 1;
    for (uint64_t i = h & mask;; i = (i + 1) & mask) {
      uint32_t& slot = slots_[i];
      if (slot == 0 || equal(tree_.entry(slot - 1).cell, key)) return &slot;
    }
  }

  void grow() {
    std::vector<uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const uint64_t mask = slots_.size() - 1;
    for (uint32_t index : old) {
      if (index == 0) continue;
      uint64_t i = hash(tree_.entry(index - 1).cell) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = index;
    }
  }

  Dictionary<Key> tree_;
  std::vector<uint32_t> slots_;  // entry index + 1; 0 for an empty slot
};
