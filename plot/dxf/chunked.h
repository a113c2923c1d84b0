// A list that grows in chunks of a fixed number of elements: growing never moves what is already in
// it (beyond the first chunk, which grows as a vector does, so that short lists stay small), and a
// list can be consumed front to back, each chunk's memory given back as soon as it has been visited.
// Drawings of hundreds of thousands of entities are read into it, and resolved while they are freed.
// A full chunk fills one slab of bulk memory (see memory/bulk.h), or with `kFresh` Heap a piece of the
// heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "memory/bulk.h"

namespace plot::dxf {

template <typename T, memory::Fresh kFresh = memory::Fresh::Slabs>
class ChunkedList {
  public:
    static constexpr std::size_t kChunk = std::max<std::size_t>(
        (kFresh == memory::Fresh::Slabs ? memory::kSlabBytes : memory::kHeapChunkBytes) / sizeof(T),
        1);

    template <typename List, typename Value>
    class Iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        Iterator() = default;
        Iterator(List* list, std::size_t index) : list_(list), index_(index) {}
        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

      private:
        List* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = Iterator<ChunkedList, T>;
    using const_iterator = Iterator<const ChunkedList, const T>;
    using value_type = T;

    ChunkedList() = default;
    ChunkedList(std::size_t count, const T& value) {
        for (std::size_t i = 0; i < count; ++i) {
            push_back(value);
        }
    }
    ChunkedList(std::initializer_list<T> values) {
        for (const T& value : values) {
            push_back(value);
        }
    }
    ChunkedList(std::vector<T>&& values) {  // NOLINT: takes a vector's elements, as a vector would
        for (T& value : values) {
            push_back(std::move(value));
        }
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const T& operator[](std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return chunks_.back().back(); }
    const T& back() const { return chunks_.back().back(); }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    void push_back(T&& value) { emplace_back(std::move(value)); }
    void push_back(const T& value) { emplace_back(value); }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (chunks_.empty() || chunks_.back().size() == kChunk) {
            chunks_.emplace_back();
            if (chunks_.size() > 1) {
                chunks_.back().reserve(kChunk);
            }
        } else if (chunks_.size() == 1 && chunks_[0].size() == chunks_[0].capacity()) {
            // Past the size of a heap chunk, the first chunk takes its whole slab at once: growing
            // further, each copy would be fresh memory again.
            const std::size_t doubled = 2 * chunks_[0].size();
            chunks_[0].reserve(doubled * sizeof(T) <= memory::kHeapChunkBytes ? doubled : kChunk);
        }
        T& added = chunks_.back().emplace_back(std::forward<Args>(args)...);
        ++size_;
        return added;
    }

    void clear() {
        chunks_.clear();
        size_ = 0;
    }

    // Calls visit(element) for every element in order and frees each chunk once its elements have been
    // visited. The list is empty afterwards, also when visit throws.
    template <typename Visit>
    void consume(Visit&& visit) {
        try {
            for (Chunk& chunk : chunks_) {
                for (T& element : chunk) {
                    visit(element);
                }
                Chunk().swap(chunk);
            }
        } catch (...) {
            clear();
            throw;
        }
        clear();
    }

  private:
    using Chunk = memory::BulkVector<T, kFresh>;
    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
};

}  // namespace plot::dxf
