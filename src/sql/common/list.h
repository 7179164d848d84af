// List<T>: a doubly linked list that owns its nodes, with one built-in
// cursor. Elements are held by value; what an element owns is released with
// its node (a RefPtr element releases its cell, a plain pointer element
// leaves its target alone).
//
// Walk: First(), then Current() and Next() in turn. RemoveCurrent() unlinks
// the cursor node but keeps it as the cursor, with its link to the next
// node, so the following Next() continues behind it; the node is freed by
// that cursor move, by First(), by Clear() or by the destructor.
#pragma once

#include <cassert>
#include <cstdint>

template <class T>
class List {
    struct Node {
        T value;
        Node* next;
        Node* prev;
    };

public:
    List() : head(nullptr), tail(nullptr), count(0), cursor(nullptr), removed(0) {}
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    virtual ~List() { Clear(); }

    void Append(const T& value) {
        Node* n = new Node{value, nullptr, tail};
        if (tail)
            tail->next = n;
        else
            head = n;
        tail = n;
        count++;
    }
    void Prepend(const T& value) {
        Node* n = new Node{value, head, nullptr};
        if (head)
            head->prev = n;
        else
            tail = n;
        head = n;
        count++;
    }
    // Moves every node of other behind this list's last node and deletes
    // other (a heap object).
    void Concatenate(List* other) {
        assert(other != this);
        if (other->head) {
            if (tail) {
                tail->next = other->head;
                other->head->prev = tail;
            } else {
                head = other->head;
            }
            tail = other->tail;
            count += other->count;
        }
        other->DropPending();
        other->head = other->tail = other->cursor = nullptr;
        other->count = 0;
        delete other;
    }
    void Clear() {
        DropPending();
        Node* n = head;
        while (n) {
            Node* next = n->next;
            delete n;
            n = next;
        }
        head = tail = cursor = nullptr;
        count = 0;
    }

    int First() {
        DropPending();
        cursor = head;
        return cursor != nullptr;
    }
    int Next() {
        if (!cursor) return 0;
        Node* next = cursor->next;
        DropPending();
        cursor = next;
        return cursor != nullptr;
    }
    int HasCurrent() const { return cursor != nullptr; }
    T* Current() const {
        assert(cursor);
        return &cursor->value;
    }
    // A RefPtr's copy assignment counts the new cell before releasing the old.
    void SetCurrent(const T& value) {
        assert(cursor);
        cursor->value = value;
    }
    void RemoveCurrent() {
        assert(cursor && !removed);
        Node* n = cursor;
        if (n->prev)
            n->prev->next = n->next;
        else
            head = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            tail = n->prev;
        n->prev = nullptr;  // n->next stays: Next() continues behind it
        count--;
        removed = 1;
    }
    int32_t Count() const { return count; }

private:
    // Frees the cursor node when RemoveCurrent unlinked it.
    void DropPending() {
        if (removed) {
            delete cursor;
            cursor = nullptr;
            removed = 0;
        }
    }

    Node* head;
    Node* tail;
    int32_t count;
    Node* cursor;
    int32_t removed;  // 1: cursor is unlinked and still to be freed
};

typedef List<int> intList;
