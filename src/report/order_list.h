// A sorted sequence of row numbers kept in blocks: O(log n) search and a short memmove per
// insert, rank and positional access through block sizes. The report keeps its rows in this
// order; the comparison is passed in by the caller and must be a strict total order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tkv {

class OrderList {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void clear() {
        std::vector<std::vector<uint32_t>>().swap(blocks_);
        std::vector<size_t>().swap(starts_);
        size_ = 0;
        startsValid_ = true;
    }

    // Replaces the contents with `sorted` (already in order).
    void assign(const std::vector<uint32_t>& sorted) {
        clear();
        for (size_t i = 0; i < sorted.size(); i += fillSize) {
            const size_t end = std::min(sorted.size(), i + fillSize);
            blocks_.emplace_back(sorted.begin() + static_cast<ptrdiff_t>(i),
                                 sorted.begin() + static_cast<ptrdiff_t>(end));
        }
        size_ = sorted.size();
        startsValid_ = false;
    }

    // Inserts `value` after every element not greater than it.
    template <typename Less> void insert(uint32_t value, Less less) {
        ++size_;
        startsValid_ = false;
        if (blocks_.empty()) {
            blocks_.push_back({value});
            return;
        }
        // The first block whose last element is greater than the value takes it.
        auto block = std::upper_bound(
            blocks_.begin(), blocks_.end(), value,
            [&](uint32_t v, const std::vector<uint32_t>& b) { return less(v, b.back()); });
        if (block == blocks_.end()) --block;
        block->insert(std::upper_bound(block->begin(), block->end(), value, less), value);
        if (block->size() >= maxBlock) {
            std::vector<uint32_t> upper(block->begin() + maxBlock / 2, block->end());
            block->resize(maxBlock / 2);
            blocks_.insert(block + 1, std::move(upper));
        }
    }

    uint32_t at(size_t index) const {
        const size_t b = blockOf(index);
        return blocks_[b][index - starts_[b]];
    }
    uint32_t front() const { return blocks_.front().front(); }
    uint32_t back() const { return blocks_.back().back(); }

    // Position of the element equal to `value` under `less` (the first not less than it).
    template <typename Less> size_t lowerBound(uint32_t value, Less less) const {
        return partitionPoint([&](uint32_t v) { return less(v, value); });
    }

    // The number of leading elements for which `pred` holds (pred: true, then false).
    template <typename Pred> size_t partitionPoint(Pred pred) const {
        ensureStarts();
        auto block =
            std::partition_point(blocks_.begin(), blocks_.end(),
                                 [&](const std::vector<uint32_t>& b) { return pred(b.back()); });
        if (block == blocks_.end()) return size_;
        const auto b = static_cast<size_t>(block - blocks_.begin());
        return starts_[b] +
               static_cast<size_t>(std::partition_point(block->begin(), block->end(), pred) -
                                   block->begin());
    }

    template <typename F> void forEach(F f) const {
        for (const auto& b : blocks_)
            for (uint32_t v : b)
                f(v);
    }

    size_t blockCount() const { return blocks_.size(); }

private:
    static constexpr size_t maxBlock = 1024;
    static constexpr size_t fillSize = 768;

    void ensureStarts() const {
        if (startsValid_) return;
        starts_.resize(blocks_.size());
        size_t at = 0;
        for (size_t b = 0; b < blocks_.size(); ++b) {
            starts_[b] = at;
            at += blocks_[b].size();
        }
        startsValid_ = true;
    }
    size_t blockOf(size_t index) const {
        ensureStarts();
        return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), index) -
                                   starts_.begin()) -
               1;
    }

    std::vector<std::vector<uint32_t>> blocks_;
    mutable std::vector<size_t> starts_;
    mutable bool startsValid_ = true;
    size_t size_ = 0;
};

} // namespace tkv
