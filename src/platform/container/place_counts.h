// Counts over places 0 .. n-1 (a Fenwick tree), and the order that
// inserting members one after the other at given offsets leaves, worked
// out from the offsets in O(k log k) instead of moving the members.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

// Sums of a prefix of the places, and the place of the k-th unit.
class AlPlaceCounts {
public:
    explicit AlPlaceCounts(size_t n = 0) : t_(n + 1, 0) {}
    void Reset(size_t n) { t_.assign(n + 1, 0); }
    // Every place counts 1.
    void Fill(size_t n) {
        t_.resize(n + 1);
        for (size_t i = 1; i <= n; ++i) t_[i] = int64_t(i & (~i + 1));
    }
    void add(size_t i, int64_t v) {
        for (++i; i < t_.size(); i += i & (~i + 1)) t_[i] += v;
    }
    // The sum over places [0, i).
    int64_t below(size_t i) const {
        int64_t s = 0;
        for (; i > 0; i -= i & (~i + 1)) s += t_[i];
        return s;
    }
    // The place of the k-th unit (k from 1).
    size_t kth(int64_t k) const {
        size_t at = 0;
        for (size_t step = std::bit_floor(t_.size()); step > 0; step >>= 1)
            if (at + step < t_.size() && t_[at + step] < k) {
                at += step;
                k -= t_[at];
            }
        return at;
    }

private:
    std::vector<int64_t> t_;
};

// A set of places 0 .. n-1: a bit a place, and for each k the counts of
// its blocks of 2^k words, so that adding a place bumps one count a level
// and counting those below one sums at most one a level, O(log(n / 64))
// either way, with no loop whose end depends on the place.
class AlPlaceSet {
public:
    void Reset(size_t n) {
        bits_.assign((n + 63) / 64, 0);
        const size_t words = bits_.size();
        levels_ = 0;
        while ((size_t{1} << levels_) <= words) levels_++;
        size_t total = 0;
        for (int k = 0; k < levels_; k++) {
            base_[k] = total;
            total += (words >> k) + 1;
        }
        counts_.assign(total, 0);
    }
    void add(size_t i) {
        const size_t w = i / 64;
        bits_[w] |= uint64_t{1} << (i % 64);
        for (int k = 0; k < levels_; k++) counts_[base_[k] + (w >> k)]++;
    }
    // The places of the set below i.
    int64_t below(size_t i) const {
        const size_t w = i / 64;
        const uint64_t low = (uint64_t{1} << (i % 64)) - 1;
        int64_t s = w < bits_.size() ? std::popcount(bits_[w] & low) : 0;
        // the words below w: the block of 2^k words ending at w's bits
        // above k, for each k that is a bit of w
        for (int k = 0; k < levels_; k++) {
            const size_t at = w >> k;
            s += int64_t((at & 1) != 0 ? counts_[base_[k] + at - 1] : 0);
        }
        return s;
    }

private:
    std::vector<uint64_t> bits_;
    std::vector<int64_t> counts_;  // level k's counts from base_[k]
    size_t base_[64] = {};
    int levels_ = 0;
};

// The places, among k members, of members inserted one after the other at
// the given offsets (each among the members then present), the `stored`
// members present before first, in their order: order[i] is the member
// (0 .. stored - 1 the stored ones, then the inserted ones in the order
// they came) at place i.
inline void al_insertion_order(int32_t stored, const int32_t* offsets, int32_t inserted, std::vector<int32_t>& order) {
    const int32_t k = stored + inserted;
    if (inserted <= 64) {
        // few: as they were inserted
        order.resize(size_t(stored));
        for (int32_t i = 0; i < stored; ++i) order[size_t(i)] = i;
        for (int32_t j = 0; j < inserted; ++j) order.insert(order.begin() + offsets[j], stored + j);
        return;
    }
    // many: the last one keeps its place, an earlier one takes the free
    // place its offset names among those the later ones left; the stored
    // members fill what is left, in their order
    AlPlaceCounts free_places;
    free_places.Fill(size_t(k > 0 ? k : 0));
    std::vector<int32_t> placed(size_t(k), -1);
    for (int32_t j = inserted; j-- > 0;) {
        const size_t at = free_places.kth(offsets[j] + 1);
        placed[at] = stored + j;
        free_places.add(at, -1);
    }
    for (int32_t i = 0, next = 0; i < stored; ++i) {
        while (placed[size_t(next)] >= 0) ++next;
        placed[size_t(next)] = i;
    }
    order.swap(placed);
}
