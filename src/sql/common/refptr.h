// RefPtr<T>: a shared reference to a heap object through a counted cell
// {count, object}. Copies share the cell; the object (a class with a virtual
// destructor) is deleted when the last holder releases it.
#pragma once

#include <cassert>
#include <cstdint>

template <class T>
class RefPtr {
public:
    RefPtr() : cell(nullptr) {}
    // A new cell {1, object}; none for a NULL object. When the cell cannot
    // be allocated the object is deleted and the exception goes on.
    explicit RefPtr(T* object) : cell(nullptr) {
        if (!object) return;
        try {
            cell = new Cell{1, object};
        } catch (...) {
            delete object;
            throw;
        }
    }
    RefPtr(const RefPtr& other) : cell(other.cell) { AddRef(); }
    ~RefPtr() { Release(); }

    // Counts the source first, so assigning a cell to itself is safe.
    RefPtr& operator=(const RefPtr& source) {
        Cell* c = source.cell;
        if (c) c->count++;
        Release();
        cell = c;
        return *this;
    }

    // Drops this holder's count; the last one deletes the object and the
    // cell. The RefPtr is none afterwards.
    void Release() {
        if (!cell) return;
        assert(cell->count > 0);
        if (--cell->count == 0) Destroy(cell);
        cell = nullptr;
    }
    void AddRef() {
        if (cell) cell->count++;
    }

    T* Get() const { return cell ? cell->object : nullptr; }
    T* operator->() const {
        assert(cell);
        return cell->object;
    }
    T& operator*() const { return *operator->(); }
    // Replaces the object inside the cell: every holder sees the new one.
    // The old object is not deleted; it stays the caller's.
    void SetObject(T* object) {
        assert(cell);
        cell->object = object;
    }
    // Holders of the cell, 0 for none.
    int32_t Count() const { return cell ? cell->count : 0; }
    bool IsNone() const { return cell == nullptr; }
    bool SameCell(const RefPtr& other) const { return cell == other.cell; }

private:
    struct Cell {
        int32_t count;
        T* object;
    };
    // Out of line: inlined, the delete makes the compiler suspect every later
    // use of another holder's cell.
    __attribute__((noinline)) static void Destroy(Cell* c) {
        delete c->object;
        delete c;
    }

    Cell* cell;
};
