// Test helpers for the XML tree tests: a context per test, a trace hook
// that collects its lines, and a compact text form of a tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "xml/trace_capture.h"
#include "xml/xml.h"

namespace xt {

// The shape of a run: elements as name(children), data as 'text',
// processing instructions as ?text, DOCTYPE as !name(children).
inline std::string shape(const xmlNode* first) {
    std::string s;
    for (const xmlNode* n = first; n; n = n->right) {
        if (!s.empty()) s += ' ';
        switch (n->kind) {
        case XML_KIND_DATA: s += "'" + std::string(n->text) + "'"; continue;
        case XML_KIND_PI: s += "?" + std::string(n->text); continue;
        case XML_KIND_DTD: s += "!"; break;
        default: break;
        }
        s += n->text;
        if (n->fchild) s += "(" + shape(n->fchild) + ")";
    }
    return s;
}

// Checks the links of a run and its subtrees: left/right mirror each
// other, children point at their parent, lchild is the last child.
inline bool links_sound(const xmlNode* first, const xmlNode* parent) {
    const xmlNode* prev = nullptr;
    for (const xmlNode* n = first; n; prev = n, n = n->right) {
        if (n->left != prev || n->parent != parent) return false;
        if (n->fchild && (n->fchild->left || !links_sound(n->fchild, n))) return false;
        const xmlNode* l = n->fchild;
        while (l && l->right) l = l->right;
        if (l != n->lchild) return false;
    }
    return !parent || (parent->lchild == prev);
}

// A fresh context per test, the trace hook collecting.
class Context : public ::testing::Test {
protected:
    xmlContext* ctx = nullptr;
    void SetUp() override {
        ctx = xmlCreateContext();
        ASSERT_NE(ctx, nullptr);
        traced().clear();
        xmlSetTraceHook(collect_trace);
    }
    void TearDown() override {
        xmlSetTraceHook(nullptr);
        DeleteContext(ctx);
    }
    // An element with children given as names; a name starting with '\''
    // makes a data node.
    xmlNode* element(xmlNode* parent, const char* name, std::initializer_list<const char*> children = {}) {
        xmlNode* e = xmlNewElement(parent, ctx, name);
        for (const char* c : children) {
            if (c[0] == '\'') xmlNewData(e, ctx, c + 1);
            else xmlNewElement(e, ctx, c);
        }
        return e;
    }
};

}  // namespace xt
