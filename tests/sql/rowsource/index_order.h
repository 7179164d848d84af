// The model of a sort's order: rows inserted one after the other into a
// sorted array by the sorted index's binary search (low 0, high the count,
// the middle (low + high) / 2; an equal row met ends the search and the new
// row goes ahead of it). The array is an implicit treap, so that the search
// reads the row at a place and the insertion puts one there in O(log n):
// models of many rows stay quick.
#pragma once

#include <cstdint>
#include <vector>

namespace rx {

// rows in the order the index gives them; cmp(a, b) is -1, 0 or 1.
template <class T, class Cmp>
std::vector<T> InIndexOrder(const std::vector<T>& rows, Cmp cmp) {
    struct Node {
        int32_t row, left = -1, right = -1, size = 1;
        uint32_t priority;
    };
    std::vector<Node> nodes;
    nodes.reserve(rows.size());
    uint32_t seed = 2463534242u;
    auto size = [&](int32_t t) { return t < 0 ? 0 : nodes[size_t(t)].size; };
    auto update = [&](int32_t t) { nodes[size_t(t)].size = 1 + size(nodes[size_t(t)].left) + size(nodes[size_t(t)].right); };
    // t split into its first k nodes (a) and the rest (b)
    auto split = [&](auto& self, int32_t t, int32_t k, int32_t& a, int32_t& b) -> void {
        if (t < 0) {
            a = b = -1;
            return;
        }
        Node& n = nodes[size_t(t)];
        if (size(n.left) < k) {
            self(self, n.right, k - size(n.left) - 1, nodes[size_t(t)].right, b);
            a = t;
        } else {
            self(self, n.left, k, a, nodes[size_t(t)].left);
            b = t;
        }
        update(t);
    };
    auto merge = [&](auto& self, int32_t a, int32_t b) -> int32_t {
        if (a < 0) return b;
        if (b < 0) return a;
        if (nodes[size_t(a)].priority > nodes[size_t(b)].priority) {
            nodes[size_t(a)].right = self(self, nodes[size_t(a)].right, b);
            update(a);
            return a;
        }
        nodes[size_t(b)].left = self(self, a, nodes[size_t(b)].left);
        update(b);
        return b;
    };
    auto at = [&](int32_t t, int32_t k) {
        for (;;) {
            const Node& n = nodes[size_t(t)];
            if (k < size(n.left)) t = n.left;
            else if (k == size(n.left)) return n.row;
            else k -= size(n.left) + 1, t = n.right;
        }
    };
    int32_t root = -1;
    for (int32_t i = 0; i < int32_t(rows.size()); i++) {
        int32_t low = 0, high = i, middle = high / 2;
        while (low < high) {
            const int c = cmp(rows[size_t(i)], rows[size_t(at(root, middle))]);
            if (c == 0) break;
            if (c < 0) high = middle;
            else low = middle + 1;
            middle = (low + high) / 2;
        }
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        nodes.push_back(Node{i, -1, -1, 1, seed});
        int32_t a, b;
        split(split, root, middle, a, b);
        root = merge(merge, merge(merge, a, i), b);
    }
    std::vector<T> out;
    out.reserve(rows.size());
    std::vector<int32_t> stack;
    for (int32_t t = root; t >= 0 || !stack.empty();) {
        if (t >= 0) {
            stack.push_back(t);
            t = nodes[size_t(t)].left;
        } else {
            t = stack.back();
            stack.pop_back();
            out.push_back(rows[size_t(nodes[size_t(t)].row)]);
            t = nodes[size_t(t)].right;
        }
    }
    return out;
}

}  // namespace rx
