// Placing a run of siblings: PlaceList completes the run, checks the
// placement mode's target, lets a run operation (cut or copy) produce the
// run to place and links it in at the place the mode names.
#include <cassert>

#include "xml/xml_node_internal.h"

namespace {

// The target rule of a mode: present for 1-3 and 5-6, element-like for 5
// and 6, absent for 4.
bool target_fits(int mode, const xmlNode* target) {
    switch (mode) {
    case XML_PLACE_LEFT:
    case XML_PLACE_RIGHT:
    case XML_PLACE_AFTER_LAST: return target != nullptr;
    case XML_PLACE_DETACH: return target == nullptr;
    case XML_PLACE_FIRST_CHILD:
    case XML_PLACE_LAST_CHILD: return target && xml_is_element(target);
    default: return false;
    }
}

xmlNode* new_parent(int mode, xmlNode* target) {
    switch (mode) {
    case XML_PLACE_LEFT:
    case XML_PLACE_RIGHT:
    case XML_PLACE_AFTER_LAST: return target->parent;
    case XML_PLACE_FIRST_CHILD:
    case XML_PLACE_LAST_CHILD: return target;
    default: return nullptr;
    }
}

// Links the run first..last (outer links clear) behind anchor, a child of
// parent or top-level.
void link_after(xmlNode* first, xmlNode* last, xmlNode* anchor, xmlNode* parent) {
    xmlNode* right = anchor->right;
    first->left = anchor;
    anchor->right = first;
    last->right = right;
    if (right) right->left = last;
    else if (parent) parent->lchild = last;
}

void link_before(xmlNode* first, xmlNode* last, xmlNode* anchor, xmlNode* parent) {
    xmlNode* left = anchor->left;
    last->right = anchor;
    anchor->left = last;
    first->left = left;
    if (left) left->right = first;
    else if (parent) parent->fchild = first;
}

// Links the run as the only, first or last children of parent.
void link_child(xmlNode* first, xmlNode* last, xmlNode* parent, bool at_front) {
    if (!parent->fchild) {
        parent->fchild = first;
        parent->lchild = last;
    } else if (at_front) {
        link_before(first, last, parent->fchild, parent);
    } else {
        link_after(first, last, parent->lchild, parent);
    }
}

}  // namespace

int CutList(xmlNode** first, xmlNode** last, xmlNode* parent, void* /*unused*/) {
    assert(*first);
    xmlNode* f = *first;
    xmlNode* l = xml_run_last(f, *last);
    xmlNode* old_parent = f->parent;
    xmlNode* left = f->left;
    xmlNode* right = l->right;
    if (left) left->right = right;
    else if (old_parent) old_parent->fchild = right;
    if (right) right->left = left;
    else if (old_parent) old_parent->lchild = left;
    f->left = nullptr;
    l->right = nullptr;
    for (xmlNode* n = f; n; n = n->right) n->parent = parent;
    *last = l;
    return 1;
}

xmlNode* PlaceList(xmlNode* first, xmlNode* last, int mode, xmlRunOp op, void* extra, xmlNode* target) {
    if (!xml_run_first(&first, last)) return nullptr;
    if (!target_fits(mode, target)) return nullptr;
    xmlNode* parent = new_parent(mode, target);
    if (op(&first, &last, parent, extra) <= 0) return nullptr;
    assert(first && last && !first->left && !last->right);
    switch (mode) {
    case XML_PLACE_LEFT: link_before(first, last, target, parent); break;
    case XML_PLACE_RIGHT: link_after(first, last, target, parent); break;
    case XML_PLACE_AFTER_LAST: {
        xmlNode* anchor = parent ? parent->lchild : target;
        if (!parent) while (anchor->right) anchor = anchor->right;
        link_after(first, last, anchor, parent);
        break;
    }
    case XML_PLACE_FIRST_CHILD: link_child(first, last, target, true); break;
    case XML_PLACE_LAST_CHILD: link_child(first, last, target, false); break;
    default: break;  // detached: a top-level run of its own
    }
    return first;
}

xmlNode* MoveListUnchecked(xmlNode* first, xmlNode* last, int mode, xmlNode* target) {
    return PlaceList(first, last, mode, CutList, nullptr, target);
}
