// SPDX-License-Identifier: MIT
#pragma once
// A sequence that grows at the back and lets go at the front, in a ring of
// slots: once it has held its most it takes no more memory. A list of
// blocks (std::deque) keeps taking new blocks and giving old ones back
// around whatever else was allocated meanwhile, and the process grows for
// as long again as the sequence took to fill.

#include <compare>
#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace kv6240 {

template <typename T>
class SlidingBuffer {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const_iterator(const SlidingBuffer* buffer, std::size_t index) : buffer_(buffer), index_(index) {}
    reference operator*() const { return (*buffer_)[index_]; }
    pointer operator->() const { return &(*buffer_)[index_]; }
    reference operator[](difference_type n) const { return *(*this + n); }
    const_iterator& operator++() { ++index_; return *this; }
    const_iterator operator++(int) { auto old = *this; ++index_; return old; }
    const_iterator& operator--() { --index_; return *this; }
    const_iterator operator--(int) { auto old = *this; --index_; return old; }
    const_iterator& operator+=(difference_type n) { index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n); return *this; }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

   private:
    const SlidingBuffer* buffer_ = nullptr;
    std::size_t index_ = 0;
  };

  // The ring doubles as it fills, but not past `limit` while the items fit.
  explicit SlidingBuffer(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
  T& operator[](std::size_t i) { return slots_[(head_ + i) % slots_.size()]; }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

  void push_back(T item) {
    if (size_ == slots_.size()) grow();
    (*this)[size_] = std::move(item);
    ++size_;
  }
  void pop_back() {
    (*this)[size_ - 1] = T();
    --size_;
  }
  // Lets go of the first n items; what each held is freed now.
  void drop_front(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) (*this)[i] = T();
    head_ = slots_.empty() ? 0 : (head_ + n) % slots_.size();
    size_ -= n;
  }

 private:
  void grow() {
    std::size_t room = slots_.empty() ? 16 : 2 * slots_.size();
    if (room > limit_ && size_ < limit_) room = limit_;
    std::vector<T> bigger(room);
    for (std::size_t i = 0; i < size_; ++i) bigger[i] = std::move((*this)[i]);
    slots_ = std::move(bigger);
    head_ = 0;
  }

  std::size_t limit_;
  std::vector<T> slots_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kv6240
