// Shared pieces of the reader and writer tests: a context per test, fixture
// files, and a compact rendering of a tree to compare against.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "xml/xml.h"

#include "xml/trace_capture.h"

namespace xt {

inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ZELK_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// How often part occurs in text.
inline int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// One context for each test, deleted with everything in it.
class XmlIo : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = xmlCreateContext();
        ASSERT_NE(ctx, nullptr);
        error[0] = 'x';
        error[1] = 0;
    }
    void TearDown() override { DeleteContext(ctx); }

    xmlNode* read(const std::string& text) {
        return xmlReadFromBuffer(text.data(), static_cast<int32_t>(text.size()), ctx, error);
    }

    xmlContext* ctx = nullptr;
    char error[XML_ERROR_BUFFER];
};

// A run rendered as e.g. E(R a=1 [D(x) P(t)]) D(y): E element, D data, P
// processing instruction, T DOCTYPE; attributes in list order.
inline std::string render(const xmlNode* node) {
    std::string out;
    for (; node; node = node->right) {
        if (!out.empty()) out += ' ';
        switch (node->kind) {
        case XML_KIND_DATA: out += "D(" + std::string(node->text ? node->text : "<null>") + ")"; break;
        case XML_KIND_PI: out += "P(" + std::string(node->text) + ")"; break;
        default: {
            out += node->kind == XML_KIND_DTD ? "T(" : "E(";
            out += node->text;
            for (const xmlAttribute* a = node->attr; a; a = a->next) out += std::string(" ") + a->name + "=" + a->value;
            if (node->fchild) out += " [" + render(node->fchild) + "]";
            out += ")";
        }
        }
    }
    return out;
}

// Writes the run into memory; the bytes, or "<result N>" on failure.
inline std::string written(xmlNode* first, int indent, xmlNode* last = nullptr) {
    static char area[1 << 20];
    int32_t n = xmlWriteToMemory(area, sizeof area, first, last, indent);
    if (n < 0) return "<result " + std::to_string(n) + ">";
    return std::string(area, static_cast<size_t>(n));
}

}  // namespace xt
