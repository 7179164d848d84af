// The evaluation tree of a condition's token program: the range is split
// at its first operator outside parentheses, weakest binding first.
#include <cstdlib>

#include "dbsbase/err/dbs_errno.h"
#include "dbs/role/dbs_role.h"
#include "platform/log/log.h"

namespace {

// Operator groups in the order they are tried.
struct op_range {
    // Token codes, both ends included. A range therefore also takes in every code numbered between
    // its ends.
    int32_t low, high;
};
// A group tried earlier ends up nearer the root: "a or b and c" splits at the or, and "b and c"
// becomes its right operand.
const op_range op_groups[] = {{YY_T_OR, YY_T_OR},       {YY_T_AND, YY_T_AND},       {YY_T_GT, YY_T_EQ},
                              {YY_T_MINUS, YY_T_PLUS}, {YY_T_CONCAT, YY_T_CONCAT}, {YY_T_BACKSLASH, YY_T_TIMES}};

// True when the parenthesis at first closes at last.
bool encloses(const YyToken* first, const YyToken* last) {
    // Matching end tokens are not enough: in "(a) and (b)" the depth is back at 0 at the first
    // closing parenthesis, which is not last, so nothing may be stripped.
    if (first >= last || first->code != YY_T_LPAREN || last->code != YY_T_RPAREN) return false;
    int depth = 0;
    for (const YyToken* t = first; t <= last; ++t) {
        if (t->code == YY_T_LPAREN) ++depth;
        else if (t->code == YY_T_RPAREN && --depth == 0) return t == last;
    }
    return false;
}

// Each group scans the whole range again, so a weaker operator further right wins over a stronger
// one further left. Null means that no listed operator stands outside parentheses.
const YyToken* find_split(const YyToken* first, const YyToken* last) {
    for (const op_range& g : op_groups) {
        int depth = 0;
        for (const YyToken* t = first; t <= last; ++t) {
            if (t->code == YY_T_LPAREN) ++depth;
            else if (t->code == YY_T_RPAREN) --depth;
            else if (depth == 0 && t->code >= g.low && t->code <= g.high) return t;
        }
    }
    return nullptr;
}

int side(dbs_role_operand* o, const YyToken* first, const YyToken* last, const char* which) {
    // The operator has nothing on this side, as on the right of "a and". There is no token to
    // name, so the message shows 0.
    if (first > last) {
        log_mesg(__FILE__, __LINE__, "handle_operands", 0, "%s [%d]", which, 0);
        dbs_errno = DBS_E_BAD_TOKEN;
        return -1;
    }
    if (first == last) {
        switch (first->code) {
            // Only the pointer is taken, so the token program must outlive the tree.
            case YY_T_TEXT: o->kind = DBS_OPND_TEXT; o->text = first->v.text; return 0;
            case YY_T_NAME: o->kind = DBS_OPND_NAME; o->text = first->v.text; return 0;
            case YY_T_LONG: o->kind = DBS_OPND_LONG; o->integer = first->v.integer; return 0;
            case YY_T_DOUBLE: o->kind = DBS_OPND_DOUBLE; o->dbl = first->v.dbl; return 0;
            default:
                log_mesg(__FILE__, __LINE__, "handle_operands", 0, "%s [%d]", which, static_cast<int>(first->code));
                dbs_errno = DBS_E_BAD_TOKEN;
                return -1;
        }
    }
    o->kind = DBS_OPND_NODE;
    o->node = dbs_role_operands(first, last);
    if (o->node) return 0;
    // A dbs_errno already set is taken as reported by a deeper level, which avoids a second
    // message for the same error.
    if (!dbs_errno) {  // a range without an operator where an operand belongs
        log_mesg(__FILE__, __LINE__, "handle_operands", 0, "%s [%d]", which, static_cast<int>(first->code));
        dbs_errno = DBS_E_BAD_TOKEN;
    }
    return -1;
}

}  // namespace

int handle_operands(dbs_role_node* node, const YyToken* first, const YyToken* split, const YyToken* last) {
    if (side(&node->left, first, split - 1, "Invalid token1") != 0) return -1;
    return side(&node->right, split + 1, last, "Invalid token3");
}

// Returns null without setting dbs_errno for an empty range or one without an operator, so a
// condition of a single operand has no tree. Other failures set it.
dbs_role_node* dbs_role_operands(const YyToken* first, const YyToken* last) {
    if (!first || !last || first > last) return nullptr;
    while (encloses(first, last)) ++first, --last;
    const YyToken* split = find_split(first, last);
    if (!split) return nullptr;
    dbs_role_node* node = static_cast<dbs_role_node*>(calloc(1, sizeof(dbs_role_node)));
    if (!node) {
        dbs_errno = DBS_E_MEMORY;
        return nullptr;
    }
    node->op = split->code;  // or and and are 0x122 and 0x10f
    if (handle_operands(node, first, split, last) != 0) {
        // Works on a half-built node: calloc left the unfilled side zero, and a failed subtree is
        // a null pointer, which dbs_role_tree_free accepts.
        dbs_role_tree_free(node);
        return nullptr;
    }
    return node;
}

void dbs_role_tree_free(dbs_role_node* node) {
    if (!node) return;
    if (node->left.kind == DBS_OPND_NODE) dbs_role_tree_free(node->left.node);
    if (node->right.kind == DBS_OPND_NODE) dbs_role_tree_free(node->right.node);
    free(node);
}
